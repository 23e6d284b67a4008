// Backup and restore, and change, through the built program over the file
// store: export writes every FRU it can read (an unreadable one flagged),
// import restores into an existing store only FRUs whose records differ,
// after checking every container first; diff compares records as the
// library reads them, member by member.
#include "fru_health.h"
#include "tool_fixture.h"

#include <sys/stat.h>

#include <functional>

#include "chassis_snapshot.h"

using nlohmann::json;
using tool_test::runProgram;
using tool_test::ToolRun;

namespace {

/* Every file under a folder: its bytes and its modification time. */
using FileStates = std::map<std::string, std::pair<std::string, long long>>;

// The keys are full paths, so a file added or removed makes two results differ just as a changed
// one does. The modification time, in nanoseconds, also betrays an image that was rewritten with
// the very same bytes.
FileStates fileStates(const std::string& dir) {
    FileStates all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        if (!entry.is_regular_file()) continue;
        struct stat info {};
        stat(entry.path().c_str(), &info);
        all[entry.path().string()] = {tool_test::slurp(entry.path().string()),
                                      info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return all;
}

class ToolBackupTest : public tool_test::ToolProgramTest {
protected:
    void SetUp() override {
        initProgram();
        // A fatal assertion inside initProgram() returns from that function alone, so the failure
        // has to be asked for here before going on.
        if (HasFatalFailure()) return;
        // This event is what sets 8:1:0 apart from the same FRU in a newly made store. The counts
        // in the restore test rest on it: 46 FRUs, of which 45 are unchanged and 1 is restored.
        ASSERT_EQ(program({"add", "8:1:0", "power-event", "--word", "0xBEEF", "--byte", "2"}).status, EXIT_DONE);
    }
    // The list has to hold every name the tests pass to at(), or its file outlives the run and
    // meets the next one. The error_code overload keeps a failed removal from throwing out of a
    // destructor.
    ~ToolBackupTest() override {
        std::error_code ec;
        for (const char* name : {"copy", "export", "again", "some", "bad", "missing"})
            std::filesystem::remove_all(at(name), ec);
    }
    // Gives a path beside the store, not in it, so that exports and copies do not show up in
    // fileStates(store()).
    std::string at(const std::string& name) const { return store() + "." + name; }
    // Runs a command on a store other than the fixture's; args is a copy because --store is
    // appended to it.
    ToolRun on(const std::string& dir, std::vector<std::string> args) const {
        args.push_back("--store");
        args.push_back(dir);
        return runProgram(args);
    }
    /* Damages one image as an operator's slip would: one byte. */
    void damage(const std::string& image) const {
        // in together with out opens the existing image without emptying it, so one byte at offset
        // 200 is replaced and the size stays as it was. The stream closes at the end of the
        // function, before a command reads the image.
        std::fstream file(store() + "/" + image, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(200);
        file.put('\xff');
    }
};

TEST_F(ToolBackupTest, RestoreWritesOnlyWhatDiffersAndTwiceChangesNothing) {
    ToolRun exported = program({"export", "-o", at("export")});
    ASSERT_EQ(exported.status, EXIT_DONE) << exported.err;
    EXPECT_EQ(exported.out, "exported 46 FRUs of " + store() + " to " + at("export") + "\n");
    // The copy starts as a new store without the event added in SetUp, so exactly one FRU differs
    // from the export.
    ASSERT_EQ(on(at("copy"), {"init"}).status, EXIT_DONE);

    // The dry run comes first and the real import follows with the same counts. Had the dry run
    // written 8:1:0, the import would find 46 unchanged and nothing to restore.
    ToolRun dry = on(at("copy"), {"import", at("export"), "--dry-run"});
    EXPECT_EQ(dry.status, EXIT_DONE) << dry.err;
    EXPECT_EQ(dry.out, "would restore 8:1:0 (/chassis/cp/ex1/sb1)\ndry run: " + at("copy") +
                           ": 45 unchanged, 1 would be restored\n");
    ToolRun restored = on(at("copy"), {"import", at("export")});
    ASSERT_EQ(restored.status, EXIT_DONE) << restored.err;
    EXPECT_EQ(restored.out, "restored 8:1:0 (/chassis/cp/ex1/sb1)\nimported into " + at("copy") +
                                ": 45 unchanged, 1 restored\n");
    ToolRun same = runProgram({"diff", store(), at("copy")});
    EXPECT_EQ(same.status, EXIT_DONE) << same.out << same.err;
    EXPECT_EQ(same.out, "no differences\n");

    // Taken after the first import, so the second is judged against a store that already matches
    // the export. Because the states include modification times, an import that rewrote equal
    // bytes would fail here too.
    const FileStates before = fileStates(at("copy"));
    ToolRun again = on(at("copy"), {"import", at("export"), "--json"});
    ASSERT_EQ(again.status, EXIT_DONE) << again.err;
    EXPECT_EQ(again.json()["unchanged"], 46);
    EXPECT_EQ(again.json()["restored"], json::array());
    EXPECT_TRUE(fileStates(at("copy")) == before) << "the second import wrote an image";
}

TEST_F(ToolBackupTest, ExportAndImportRefuseWhatWouldLoseData) {
    ASSERT_EQ(program({"export", "8:1:0", "-o", at("export")}).status, EXIT_DONE);
    const std::string first = tool_test::slurp(at("export"));
    // Changes the FRU between the two exports, so that their contents must differ. That gives both
    // later checks their meaning: the refused export left the old bytes, and --force really
    // replaced them.
    program({"add", "8:1:0", "power-event", "--word", "5"});
    ToolRun over = program({"export", "8:1:0", "-o", at("export")});
    EXPECT_EQ(over.status, EXIT_FAILED);
    EXPECT_EQ(over.err, "orvane: " + at("export") + " exists; orvane export --force replaces it\n");
    EXPECT_EQ(tool_test::slurp(at("export")), first);
    EXPECT_EQ(program({"export", "8:1:0", "-o", at("export"), "--force"}).status, EXIT_DONE);
    EXPECT_NE(tool_test::slurp(at("export")), first);

    // An import does not make the store it is pointed at: a mistyped directory has to fail and
    // must not appear on disk, as the last check confirms.
    ToolRun typo = on(at("missing"), {"import", at("export")});
    EXPECT_EQ(typo.status, EXIT_FAILED);
    EXPECT_NE(typo.err.find("no store at " + at("missing")), std::string::npos) << typo.err;
    EXPECT_FALSE(std::filesystem::exists(at("missing")));
}

TEST_F(ToolBackupTest, SomeFrusAloneAndAnotherBoardOnlyWhenForced) {
    ASSERT_EQ(program({"export", "8:1:0", "/chassis/cp/ex0/sb0", "-o", at("some")}).status, EXIT_DONE);
    json file = json::parse(tool_test::slurp(at("some")));
    ASSERT_EQ(file["frus"].size(), 2u);
    // 8:0:0 comes first although it was named second and by its path: the file follows neither the
    // order of the arguments nor their spelling.
    EXPECT_EQ(file["frus"][0]["name"], "8:0:0");

    /* another board in slot 8:1:0: a manufacturing record of its own */
    QELD_DOOR = store().c_str();
    // Both FRUs move on from the export, so an import has something to write for each; otherwise
    // one left unchanged would prove nothing.
    program({"add", "8:1:0", "power-event", "--word", "1"});
    program({"add", "8:0:0", "power-event", "--word", "1"});
    qeld::Container other = stored(qeld::address(8, 1, 0));
    // Flipping one bit guarantees a value different from the exported one, whatever it was. It is
    // in section 0, the write-protected one, and the container is stored through the library, not
    // by a command of the program.
    other.sections[0].segments[0].packets[0].payload[7] ^= 1;
    qeld::putContainer(qeld::address(8, 1, 0), other);
    const FileStates before = fileStates(store());

    /* the other board is left as it stands, with why; the rest is restored */
    ToolRun partly = program({"import", at("some")});
    // A partial restore still counts as failed, so a script notices the FRU left behind even
    // though another was written.
    EXPECT_EQ(partly.status, EXIT_FAILED);
    EXPECT_NE(partly.err.find("orvane: not restored: 8:1:0 (/chassis/cp/ex1/sb1): it is another board than the one "
                              "in place"),
              std::string::npos)
        << partly.err;
    EXPECT_EQ(partly.out, "restored 8:0:0 (/chassis/cp/ex0/sb0)\nimported into " + store() +
                              ": 0 unchanged, 1 restored, 1 not restored\n");
    // The refused FRU is compared as a whole container, so its newer event must be there as well
    // as its own manufacturing record. The next check is the counterpart: something in the store
    // did change.
    EXPECT_TRUE(qeld_test::sameContent(stored(qeld::address(8, 1, 0)), other)) << "the FRU left was written";
    EXPECT_FALSE(fileStates(store()) == before) << "the FRU that could be restored was not";

    // Naming a FRU limits the import to it. 8:0:0 was restored just before, so it counts as
    // unchanged, and 8:1:0 is neither counted nor reported as refused.
    ToolRun one = program({"import", at("some"), "8:0:0"});
    ASSERT_EQ(one.status, EXIT_DONE) << one.err;
    EXPECT_EQ(one.out, "imported into " + store() + ": 1 unchanged, 0 restored\n");
    ToolRun forced = program({"import", at("some"), "--force"});
    ASSERT_EQ(forced.status, EXIT_DONE) << forced.err;
    EXPECT_EQ(forced.out, "restored 8:1:0 (/chassis/cp/ex1/sb1)\nimported into " + store() + ": 1 unchanged, 1 restored\n");
    // Even when forced, the import replaces the records but not section 0: the payload with the
    // flipped bit is still in place, not the one from the export.
    EXPECT_EQ(stored(qeld::address(8, 1, 0)).sections[0].segments[0].packets[0].payload,
              other.sections[0].segments[0].packets[0].payload)
        << "the write-protected section is never written";
}

/* A crafted export: a valid one with one FRU changed, its checksum made
 * right again so that only the content is at fault. */
std::string crafted(const json& document, const std::function<void(json&)>& change) {
    // Works on a copy, so each case starts from the same valid document. The change is handed the
    // FRU list alone, and the checksum is taken from that list afterwards; in the other order the
    // file would be refused for its checksum before its content was looked at.
    json copy = document;
    change(copy["frus"]);
    copy["checksum"] = exportChecksum(copy["frus"]);
    return copy.dump();
}

/* A file at fault as a whole is refused whole; a FRU at fault is left, named
 * with why, and nothing of it written (the other FRU here is unchanged). */
TEST_F(ToolBackupTest, ACraftedExportOrFruIsRefusedWithNothingOfItWritten) {
    ASSERT_EQ(program({"export", "8:0:0", "8:1:0", "-o", at("export")}).status, EXIT_DONE);
    const json valid = json::parse(tool_test::slurp(at("export")));
    // Index 1 is 8:1:0, the second FRU of the file, and its section 1 is the writable one.
    auto writable = [](json& frus) -> json& { return frus[1]["sections"][1]; };
    // Finds the first packet whose tag, in hex, begins with tagStart; rfind at position 0 is a
    // test for a prefix.
    auto packetOf = [&](json& frus, const char* tagStart) -> json& {
        for (json& segment : writable(frus)["segments"])
            for (json& packet : segment["packets"])
                if (packet["tag"].get<std::string>().rfind(tagStart, 0) == 0) return packet;
        // Reached if no packet matches. The callers then index this array with a string key, for
        // which nlohmann::json throws, so a sample without the packet stops the test instead of
        // leaving a case unchanged.
        return frus;
    };
    struct Case {
        const char* what;
        std::string text;
        const char* says;
        int diffStatus; /* what diff makes of it: it reads (different), or not (failed) */
    };
    // The outer object looks like an export, but its list holds 100000 nested arrays. A reader
    // that recursed without a limit could run out of stack here; a message and an exit status are
    // expected instead.
    const std::string deep = "{\"format\": \"orvane-export\", \"frus\": " + std::string(100000, '[') +
                             std::string(100000, ']') + "}";
    const std::string whole = tool_test::slurp(at("export"));
    auto segments = [&](json& f) -> json& { return writable(f)["segments"]; };
    // Where a fault is caught decides the diff status. A length of 0xFFFFFFFF still fits 0 to
    // 4294967295, so the file reads and just the FRU is refused; 4294967296, -1 and 1.5 do not, so
    // the whole file is. Likewise payload "00" is one readable byte where the tag F000A0 announces
    // 32, while "ABC" is no whole number of bytes.
    const Case cases[] = {
        {"kind 30", crafted(valid, [](json& f) { f[1]["name"] = "30:0:0"; }), "not well formed", EXIT_FAILED},
        {"foreign address", crafted(valid, [](json& f) { f[1]["name"] = "8:12:0"; }), "not restored: 8:12:0 (/chassis/cp/ex12/sb12): the store holds no FRU",
         EXIT_DIFFERENT},
        {"no sections", crafted(valid, [](json& f) { f[1]["sections"] = json::array(); }), "it has no sections",
         EXIT_DIFFERENT},
        {"huge segment", crafted(valid, [&](json& f) { segments(f)[0]["length"] = 0xFFFFFFFFu; }),
         "has length 4294967295", EXIT_DIFFERENT},
        {"empty segment", crafted(valid, [&](json& f) { segments(f)[0]["length"] = 0; }), "has length 0",
         EXIT_DIFFERENT},
        {"packets past the segment's end", crafted(valid, [&](json& f) { segments(f)[0]["length"] = 40; }),
         "bytes of packets in its 40", EXIT_DIFFERENT},
        {"tiny temperature", crafted(valid, [&](json& f) { packetOf(f, "F000A0")["payload"] = "00"; }),
         "announces 32 payload bytes but holds 1", EXIT_DIFFERENT},
        {"a tag that is no tag", crafted(valid, [&](json& f) { packetOf(f, "F000A0")["tag"] = "FFFFFFFFFFFFFFFF"; }),
         "has a tag that is no tag", EXIT_DIFFERENT},
        {"a segment twice", crafted(valid, [&](json& f) { segments(f).push_back(segments(f)[0]); }),
         "appears more than once in the section", EXIT_DIFFERENT},
        {"300 copies of a segment",
         crafted(valid, [&](json& f) {
             // A value and not a reference, since appending to the array may move its elements.
             // With 299 copies added there are at least 300 segments, and the message expected is
             // the one about the limit of 64, although the copies repeat a name as well.
             const json first = segments(f)[0];
             for (int i = 0; i < 299; ++i) segments(f).push_back(first);
         }),
         "segments (at most 64)", EXIT_DIFFERENT},
        {"a one-letter segment name", crafted(valid, [&](json& f) { segments(f)[0]["name"] = "F"; }),
         "a name that is not two printable characters", EXIT_DIFFERENT},
        {"descriptor -1", crafted(valid, [&](json& f) { segments(f)[0]["descriptor"] = -1; }),
         "a segment descriptor of -1, which is no number from 0 to 4294967295", EXIT_FAILED},
        {"offset 1.5", crafted(valid, [&](json& f) { segments(f)[0]["offset"] = 1.5; }),
         "a segment offset of 1.5", EXIT_FAILED},
        {"length 2^32", crafted(valid, [&](json& f) { segments(f)[0]["length"] = 4294967296ull; }),
         "a segment length of 4294967296", EXIT_FAILED},
        {"odd payload", crafted(valid, [&](json& f) { packetOf(f, "F000A0")["payload"] = "ABC"; }), "not well formed",
         EXIT_FAILED},
        {"truncated", whole.substr(0, whole.size() / 2), "is not an orvane export", EXIT_FAILED},
        {"duplicate", crafted(valid, [](json& f) { f[0] = f[1]; }), "holds FRU 8:1:0 more than once", EXIT_FAILED},
        {"deep nesting", deep, "nested deeper than an export is", EXIT_FAILED},
    };
    program({"add", "8:1:0", "power-event", "--word", "9"}); /* so that a restore would write */
    const FileStates before = fileStates(store());
    for (const Case& c : cases) {
        // The stream is a temporary that closes at the end of this statement, so the text is in
        // the file before the import starts.
        std::ofstream(at("bad"), std::ios::trunc) << c.text;
        ToolRun import = program({"import", at("bad")});
        EXPECT_EQ(import.status, EXIT_FAILED) << c.what << ": " << import.err;
        EXPECT_NE(import.err.find(c.says), std::string::npos) << c.what << ": " << import.err;
        EXPECT_EQ(runProgram({"diff", at("bad"), store()}).status, c.diffStatus) << c.what;
        // Checked inside the loop, so the case that wrote is named. It also covers 8:0:0, which
        // matches the export and has no reason to be touched.
        EXPECT_TRUE(fileStates(store()) == before) << c.what << " wrote";
    }
    EXPECT_EQ(program({"ls"}).status, EXIT_DONE);
}

TEST_F(ToolBackupTest, DiffSaysPerEntryAndMemberWhatChangedAndAMigrationIsNone) {
    ASSERT_EQ(program({"export", "-o", at("export")}).status, EXIT_DONE);
    // Runs between the export and the diff. Whatever it rearranges in the images must not be
    // reported, because diff compares records and not bytes.
    ASSERT_EQ(program({"maintain"}).status, EXIT_DONE);
    ToolRun none = runProgram({"diff", at("export"), store()});
    EXPECT_EQ(none.status, EXIT_DONE) << none.out;
    EXPECT_EQ(none.out, "no differences\n");

    // Entries are numbered from 0, so the count before the add is the index of the new one while
    // the ring has room. Its word 0xF00D is 61453, which read as seconds is 17 h 4 min 13 s, the
    // time in the expected text.
    const size_t events = program({"show", "8:1:0", "--json"}).json()["records"]["Power_EventsR"]["entries"].size();
    program({"add", "8:1:0", "power-event", "--word", "0xF00D", "--byte", "3"});
    program({"set", "8:1:0", "temperature", "--instance", "2", "--byte1", "9"});
    ToolRun text = runProgram({"diff", at("export"), store()});
    EXPECT_EQ(text.status, EXIT_DIFFERENT);
    const std::string entry = std::to_string(events);
    EXPECT_EQ(text.out, "8:1:0  /chassis/cp/ex1/sb1  changed\n"
                        "  Power_EventsR  changed\n"
                        "    entry " + entry + " eventWord: (only in b) 61453 (0x0000F00D) 1970-01-01T17:04:13Z\n"
                        "    entry " + entry + " eventByte: (only in b) 3 (0x03)\n"
                        "  Temperature_HistoryR instance 2  changed\n"
                        "    historyByte1: 22 (0x16) -> 9 (0x09)\n");
    json changes = runProgram({"diff", at("export"), store(), "--json"}).json();
    ASSERT_EQ(changes["differences"].size(), 1u);
    EXPECT_EQ(changes["differences"][0]["records"][1]["members"][0],
              (json{{"member", "historyByte1"}, {"a", 22}, {"b", 9}, {"aText", "22 (0x16)"}, {"bText", "9 (0x09)"}}));
}

TEST_F(ToolBackupTest, ADamagedFruIsExportedFlaggedAndEverySurfaceNamesIt) {
    ASSERT_EQ(program({"export", "-o", at("export")}).status, EXIT_DONE);
    damage("k09-00-00_ex0-io0.eeprom");

    // Damage to one FRU does not spoil the export of another: 8:0:0 alone succeeds, while the
    // export of the whole store below writes its file, flags 9:0:0 and still exits as failed.
    ToolRun one = program({"export", "8:0:0", "-o", at("some")});
    EXPECT_EQ(one.status, EXIT_DONE) << one.err;
    ToolRun all = program({"export", "-o", at("again")});
    EXPECT_EQ(all.status, EXIT_FAILED);
    EXPECT_EQ(all.out, "exported 46 FRUs of " + store() + " to " + at("again") + " (1 unreadable, flagged)\n");
    EXPECT_NE(all.err.find("9:0:0 (/chassis/cp/ex0/io0) is unreadable: FRU_BAD_DATA: "), std::string::npos) << all.err;
    json file = json::parse(tool_test::slurp(at("again")));
    size_t whole = 0;
    for (const json& fru : file["frus"]) {
        if (!fru.contains("unreadable")) {
            ++whole;
            continue;
        }
        EXPECT_EQ(fru["name"], "9:0:0");
        EXPECT_EQ(fru["unreadable"]["code"], "FRU_BAD_DATA");
    }
    EXPECT_EQ(whole, 45u);

    // The export made before the damage is side a, so the one difference is that 9:0:0 can no
    // longer be read in b. It is reported as unreadable, not as changed or missing.
    ToolRun diff = runProgram({"diff", at("export"), store(), "--json"});
    EXPECT_EQ(diff.status, EXIT_DIFFERENT);
    ASSERT_EQ(diff.json()["differences"].size(), 1u) << diff.out;
    EXPECT_EQ(diff.json()["differences"][0]["change"], "unreadable");
    EXPECT_EQ(diff.json()["differences"][0]["unreadableInB"]["result"], "FRU_BAD_DATA");

    /* the same words on every surface */
    const std::string words = "unreadable: FRU_BAD_DATA: the EEPROM content is corrupt (bad section header or CRC); " +
                              nextStep(Remedy::RewriteImage);
    EXPECT_NE(program({"ls"}).err.find("is " + words), std::string::npos);
    EXPECT_NE(program({"show", "9:0:0"}).err.find("it is " + words), std::string::npos);
    json listed;
    // Kept in a variable because the result of program() is a temporary; looping straight over a
    // part of it would read an object that is already gone.
    const json listing = program({"ls", "--json"}).json();
    for (const json& fru : listing["frus"])
        if (fru["name"] == "9:0:0") listed = fru;
    EXPECT_EQ(listed["present"], true);
    EXPECT_EQ(listed["health"], "unreadable");
    EXPECT_EQ(listed["error"], "FRU_BAD_DATA");
    EXPECT_EQ(listed["next"], nextStep(Remedy::RewriteImage));
}

} // namespace
