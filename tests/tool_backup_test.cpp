// Backup and restore, and change: export writes a chassis (or some FRUs) to
// one checksummed file, import puts it back byte for byte and refuses other
// boards unless forced, diff compares stores and exports record by record.
#include "tool_fixture.h"

using nlohmann::json;
using tool_test::runTool;
using tool_test::ToolRun;

namespace {

// Each test starts from the sample store with one more power event on 8:1:0, so that an export or
// import has to carry a record init alone did not write. Everything a test makes outside the store
// gets its name from at() and is removed by the destructor.
class ToolBackupTest : public tool_test::ToolStoreTest {
protected:
    void SetUp() override {
        initSample();
        tool({"add", "8:1:0", "power-event", "--word", "0xBEEF", "--byte", "2"});
    }
    // Gives a sibling of the store directory, not an entry in it: a store /tmp/s and the name copy
    // give /tmp/s.copy. The exports and copies thus never lie among the containers being exported
    // or compared.
    std::string at(const std::string& name) const { return store() + "." + name; }
    // Cleans up after a failed ASSERT too. The error_code overload keeps a failed removal from
    // throwing out of a destructor, and a name the test did not create is no error. A test that
    // creates a file under a new name has to add that name to this list.
    ~ToolBackupTest() override {
        for (const char* name : {"copy", "other", "export", "again", "some", "bad"}) {
            std::error_code ec;
            std::filesystem::remove_all(at(name), ec);
        }
    }
    /* Every container of a store, as the export holds them. */
    std::map<unsigned, json> contents(const std::string& dir) const {
        std::map<unsigned, json> all;
        for (const auto& entry : [&] {
                 ToolRun ls = runTool({"ls", "--read-only", "--json", "--store", dir});
                 return ls.json()["frus"];
             }())
            all[entry["kind"].get<unsigned>() << 24 | entry["index1"].get<unsigned>() << 16 |
                entry["index2"].get<unsigned>() << 8] = entry;
        return all;
    }
};

TEST_F(ToolBackupTest, TheRoundTripIsByteIdentical) {
    ToolRun exported = tool({"export", "-o", at("export")});
    ASSERT_EQ(exported.status, EXIT_DONE) << exported.err;
    EXPECT_EQ(exported.out, "exported 46 FRUs of " + store() + " to " + at("export") + "\n");
    ToolRun imported = runTool({"import", at("export"), "--store", at("copy")});
    ASSERT_EQ(imported.status, EXIT_DONE) << imported.err;
    EXPECT_EQ(imported.out, "imported 46 FRUs into " + at("copy") + " (0 replaced, 46 new)\n");

    ASSERT_EQ(runTool({"export", "--store", at("copy"), "-o", at("again")}).status, EXIT_DONE);
    // The second export comes from another directory, so the bytes can agree only if the file
    // holds neither the store's path nor anything else that varies from run to run.
    EXPECT_EQ(tool_test::slurp(at("again")), tool_test::slurp(at("export")));
    auto original = tool_test::storedContainers();
    ToolRun same = runTool({"diff", store(), at("copy")});
    EXPECT_EQ(same.status, EXIT_DONE) << same.out << same.err;
    EXPECT_EQ(same.out, "no differences\n");
    runTool({"ls", "--read-only", "--store", at("copy")});
    EXPECT_TRUE(tool_test::sameStore(tool_test::storedContainers(), original));
    EXPECT_FALSE(std::filesystem::exists(at("copy") + "/.orvane-state")) << "import copied the state folder";
    EXPECT_EQ(tool_test::slurp(at("export")).find("orvane-state"), std::string::npos);
}

TEST_F(ToolBackupTest, SomeFrusAreExportedAndImportedAloneWithOtherBoardsRefusedUnlessForced) {
    ASSERT_EQ(tool({"export", "8:1:0", "/chassis/cp/ex0/sb0", "-o", at("some")}).status, EXIT_DONE);
    json file = json::parse(tool_test::slurp(at("some")));
    ASSERT_EQ(file["frus"].size(), 2u);
    // The FRUs were asked for as 8:1:0 and then 8:0:0, the latter by its path. The file has 8:0:0
    // first, so the order of the arguments does not decide the order of the entries.
    EXPECT_EQ(file["frus"][0]["name"], "8:0:0");

    /* another board in slot 8:1:0: a manufacturing record of its own */
    tool({"add", "8:1:0", "power-event", "--word", "1"});
    qeld::Container other = stored(qeld::address(8, 1, 0));
    // The remainder keeps the index inside the payload whatever its length: 200 % 64 is byte 8 of
    // a 64-byte payload. Flipping one bit makes the byte differ from its old value for certain.
    // The payload must not be empty, or the remainder would divide by zero.
    other.sections[0].segments[0].packets[0].payload[200 % other.sections[0].segments[0].packets[0].payload.size()] ^= 1;
    qeld::putContainer(qeld::address(8, 1, 0), other);
    // Taken after the board is altered, so that the comparison below shows that the refused import
    // left the altered board in place.
    auto before = tool_test::storedContainers();

    ToolRun refused = tool({"import", at("some")});
    EXPECT_EQ(refused.status, EXIT_FAILED);
    // The count covers only boards that differ: 8:0:0 is in the export as well, but its board is
    // unchanged and it is not named.
    EXPECT_EQ(refused.err, "orvane: 1 FRUs of " + store() +
                               " are other boards than the export's (8:1:0); orvane import --force replaces them\n");
    EXPECT_TRUE(tool_test::sameStore(tool_test::storedContainers(), before));

    ToolRun forced = tool({"import", at("some"), "--force"});
    ASSERT_EQ(forced.status, EXIT_DONE) << forced.err;
    // Both FRUs count as replaced, since both addresses were already in the store; that 8:0:0 held
    // the same board makes no difference.
    EXPECT_EQ(forced.out, "imported 2 FRUs into " + store() + " (2 replaced, 0 new)\n");
    auto after = tool_test::storedContainers();
    EXPECT_EQ(after.size(), 46u);
    for (const auto& fru : before)
        if (fru.first != qeld::address(8, 1, 0) && fru.first != qeld::address(8, 0, 0)) {
            EXPECT_TRUE(qeld_test::sameContent(after[fru.first], fru.second)) << std::hex << fru.first;
        }
    // Of the 46 FRUs, 46 - 2 = 44 are missing from the export. A total of exactly 44 also means
    // that the two imported FRUs now equal the export, with the altered byte and the later power
    // event gone.
    EXPECT_EQ(runTool({"diff", at("some"), store(), "--json"}).json()["differences"].size(), 44u)
        << "only the 44 FRUs the export lacks differ";
}

TEST_F(ToolBackupTest, ADamagedOrForeignFileIsRefused) {
    ASSERT_EQ(tool({"export", "8:1:0", "-o", at("bad")}).status, EXIT_DONE);
    std::string text = tool_test::slurp(at("bad"));
    // The searched text is 12 characters long, so adding 12 to its position gives the first
    // character of the payload's value.
    std::string::size_type payload = text.find("\"payload\": \"") + 12;
    // Either branch changes the character and puts a digit in its place, so the file remains
    // readable JSON and only the checksum can tell that it was altered.
    text[payload] = text[payload] == '0' ? '1' : '0';
    // The temporary stream is closed at the end of the statement, so the whole text is on disk
    // before import opens the file.
    std::ofstream(at("bad")) << text;
    ToolRun damaged = tool({"import", at("bad")});
    EXPECT_EQ(damaged.status, EXIT_FAILED);
    EXPECT_EQ(damaged.err, "orvane: " + at("bad") + " fails its checksum: it is damaged\n");

    std::ofstream(at("bad")) << "{\"frus\": []}";
    EXPECT_EQ(tool({"import", at("bad")}).err, "orvane: " + at("bad") + " is not an orvane export\n");
    // Unreadable input is a failure, not a difference: scripts can tell EXIT_FAILED from the
    // EXIT_DIFFERENT of two stores that were compared.
    EXPECT_EQ(runTool({"diff", at("bad"), store()}).status, EXIT_FAILED);
    EXPECT_EQ(runTool({"diff", at("missing"), store()}).err,
              "orvane: cannot read " + at("missing") + ": No such file or directory\n");
    EXPECT_EQ(tool({"export", "-o", store() + "/absent/file"}).err,
              "orvane: cannot write " + store() + "/absent/file: No such file or directory\n");
}

TEST_F(ToolBackupTest, DiffNamesEachChangedRecordInTextAndJson) {
    ASSERT_EQ(tool({"export", "-o", at("export")}).status, EXIT_DONE);
    tool({"add", "8:1:0", "power-event", "--word", "0xF00D"});
    tool({"set", "8:1:0", "temperature", "--instance", "2", "--byte1", "9"});
    // Two records of one FRU are changed and another FRU is removed, so the report has to show
    // both kinds of difference.
    qeld::eraseContainer(qeld::address(14, 1, 7));

    ToolRun text = runTool({"diff", at("export"), store()});
    EXPECT_EQ(text.status, EXIT_DIFFERENT);
    // The first argument is a and the second b. The erased 14:1:7 exists only in the export, hence
    // "only in a" for the FRU and for its record.
    EXPECT_EQ(text.out, "8:1:0  /chassis/cp/ex1/sb1  changed\n"
                        "  Power_EventsR  changed\n"
                        "  Temperature_HistoryR instance 2  changed\n"
                        "14:1:7  /chassis/cp/ex1/sb1/p0/b1/d3  only in a\n"
                        "  ManR  only in a\n");
    json changes = runTool({"diff", at("export"), store(), "--json"}).json();
    EXPECT_FALSE(changes["same"].get<bool>());
    ASSERT_EQ(changes["differences"].size(), 2u);
    EXPECT_EQ(changes["differences"][1]["change"], "only in a");
    EXPECT_EQ(changes["differences"][0]["records"][1], (json{{"record", "Temperature_HistoryR"}, {"instance", 2},
                                                             {"change", "changed"}}));

    /* a migration moves records but changes none */
    ASSERT_EQ(tool({"init", "--force"}).status, EXIT_DONE);
    ASSERT_EQ(tool({"export", "-o", at("again")}).status, EXIT_DONE);
    // Run without --read-only, ls may lay out and migrate the store. It has to come after the
    // export, which holds the state before that.
    tool({"ls"});
    json migrated = runTool({"diff", at("again"), store(), "--json"}).json();
    // Laying out may add records, which show as "only in b". A record that was changed or lost on
    // the way would carry another word and fail here.
    for (const json& fru : migrated["differences"])
        for (const json& record : fru["records"]) EXPECT_EQ(record["change"], "only in b") << fru["fru"]["name"];
}

} // namespace
