// The operator tool's commands on the sample chassis, run in-process: what
// they print and what they store.
#include "tool_fixture.h"

#include <set>

#include "container_builders.h"

using nlohmann::json;
using tool_test::storedContainers;
using tool_test::storedPacket;
using tool_test::ToolRun;

namespace {

/* Sample FRUs: system board 0 keeps an outdated "FD", system board 1 has
 * recorded history, fan tray 0 starts with an empty writable section. */
constexpr unsigned kOutdatedBoard = qeld::address(8, 0, 0);
constexpr unsigned kHistoryBoard = qeld::address(8, 1, 0);
constexpr unsigned kEmptyFanTray = qeld::address(1, 0, 0);
// This address keeps its power events in segment "FE", where the system boards have them in "PE"
// once migrated.
constexpr unsigned kSecondCenterplane = qeld::address(0, 1, 0);

// Reads four bytes, most significant first, so 01 02 03 04 gives 0x01020304. Each shifted byte is
// widened to uint32_t first, because a byte of 0x80 or more moved up 24 bits would not fit a
// signed int. The caller must make sure that at + 3 is inside the vector.
uint32_t be32(const std::vector<uint8_t>& bytes, size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
}

class ToolCommandsTest : public tool_test::ToolStoreTest {
protected:
    // The sample is laid down ahead of each test, so a test may change the store without regard to
    // the others.
    void SetUp() override { initSample(); }

    // A failed status is recorded but does not stop the helper, which still parses whatever was
    // printed. The ring tests compare this decoded view with the stored bytes.
    json showJson(const std::string& fru) {
        ToolRun show = tool({"show", fru, "--json"});
        EXPECT_EQ(show.status, EXIT_DONE) << show.err;
        return show.json();
    }

    // Entries are listed oldest first, so the last one is the newest.
    json newestPowerEvent(const std::string& fru) { return showJson(fru)["records"]["Power_EventsR"]["entries"].back(); }
};

TEST_F(ToolCommandsTest, LsListsEverySampleFruPresent) {
    ToolRun ls = tool({"ls", "--json"});
    ASSERT_EQ(ls.status, EXIT_DONE) << ls.err;
    json frus = ls.json()["frus"];
    // One row is expected for each container in the store, so an FRU that is dropped or listed
    // twice changes the count.
    EXPECT_EQ(frus.size(), qeld::containerAddresses().size());
    std::set<int> kinds;
    for (const json& fru : frus) {
        EXPECT_TRUE(fru["present"].get<bool>()) << fru.dump();
        kinds.insert(fru["kind"].get<int>());
    }
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2, 4, 8, 9, 13, 14}));

    ToolRun text = tool({"ls"});
    EXPECT_TRUE(tool_test::matches(text.out, "/chassis/cp/ex3/sb3 +8 +3 +0 +present +healthy\n")) << text.out;
}

TEST_F(ToolCommandsTest, InitRefusesAPopulatedStoreUnlessForced) {
    auto sample = storedContainers();
    // The added event makes the store differ from the sample. Without it, an init that reported a
    // refusal but rewrote the sample anyway would go unnoticed.
    ASSERT_EQ(tool({"add", "8:1:0", "power-event", "--word", "1"}).status, EXIT_DONE);
    auto changed = storedContainers();

    ToolRun refused = tool({"init"});
    EXPECT_EQ(refused.status, EXIT_FAILED);
    EXPECT_NE(refused.err.find("--force"), std::string::npos) << refused.err;
    EXPECT_TRUE(tool_test::sameStore(storedContainers(), changed));

    // Forcing discards the added event and brings back exactly the containers of the first
    // snapshot.
    ASSERT_EQ(tool({"init", "--force"}).status, EXIT_DONE);
    EXPECT_TRUE(tool_test::sameStore(storedContainers(), sample));
}

TEST_F(ToolCommandsTest, ShowCarriesTheRecordsOfAnOutdatedFdThroughMigration) {
    /* system board 2's power event ring has wrapped, board 0's has not */
    for (unsigned kind8Index : {0u, 2u}) {
        unsigned address = qeld::address(8, uint8_t(kind8Index), 0);
        std::string fru = "8:" + std::to_string(kind8Index) + ":0";
        qeld::Container before = stored(address);
        // The power event ring is 254 bytes: a 4-byte header and 50 slots of 5 bytes. The
        // installation ring is 1099 bytes: the same header and 5 slots of 219 bytes.
        const qeld::Packet* events = storedPacket(before, "FD", 248, 1, 254);
        const qeld::Packet* installs = storedPacket(before, "FD", 248, 1, 1099);
        ASSERT_TRUE(events && installs) << qeld_test::describe(before);
        const std::vector<uint8_t> old = events->payload;

        json records = showJson(fru)["records"];
        json entries = records["Power_EventsR"]["entries"];
        // Header byte 2 holds the number of entries in use.
        ASSERT_EQ(entries.size(), old[2]) << fru;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Header byte 0 is the slot of the oldest entry, and the modulo carries the walk past
            // the last slot back to the first. With the oldest in slot 48, entry 3 is in slot 51 %
            // 50 = 1, at byte 4 + 5 * 1 = 9.
            size_t slot = 4 + 5 * ((old[0] + i) % 50);
            EXPECT_EQ(entries[i]["eventWord"].get<uint32_t>(), be32(old, slot)) << fru << " entry " << i;
            EXPECT_EQ(entries[i]["eventByte"].get<int>(), old[slot + 4]) << fru << " entry " << i;
        }
        EXPECT_EQ(records["InstallationR"]["entries"].size(), installs->payload[2]) << fru;
        EXPECT_EQ(records["ECO_CurrentR"]["status"], "ok") << fru;
        EXPECT_EQ(records["ManR"]["record"]["manBlock1"]["text"], "System board, 4 processor sockets, 32 DIMM slots");
        // show must read the outdated segment as it stands. Only the maintain call below may
        // rewrite it.
        EXPECT_TRUE(qeld_test::sameContent(stored(address), before)) << "show migrated " << fru;

        ASSERT_EQ(tool({"maintain", fru}).status, EXIT_DONE);
        json migrated = showJson(fru)["records"];
        for (const char* record : {"ManR", "InstallationR", "Power_EventsR", "Soft_ErrorsR", "ECO_CurrentR"})
            EXPECT_EQ(migrated[record], records[record]) << fru << " " << record;
        qeld::Container after = stored(address);
        // After maintain the ring is looked up in "PE" instead of "FD". The payload must be the
        // same byte for byte, so a wrapped ring keeps its slot order and header and is not
        // repacked from slot 0.
        const qeld::Packet* moved = storedPacket(after, "PE", 248, 1, 254);
        ASSERT_NE(moved, nullptr) << qeld_test::describe(after);
        EXPECT_EQ(moved->payload, old) << fru;
    }
}

TEST_F(ToolCommandsTest, AddAppendsAPowerEventThatShowAndTheStoreHold) {
    size_t before = showJson("8:1:0")["records"]["Power_EventsR"]["entries"].size();
    ToolRun add = tool({"add", "8:1:0", "power-event", "--word", "0x01020304", "--byte", "7"});
    ASSERT_EQ(add.status, EXIT_DONE) << add.err;

    json entries = showJson("8:1:0")["records"]["Power_EventsR"]["entries"];
    // The count grows by one only while the ring has a free slot. If the sample gave this board 50
    // events, the new entry could not raise it.
    ASSERT_EQ(entries.size(), before + 1);
    EXPECT_EQ(entries.back()["eventWord"], 0x01020304u);
    EXPECT_EQ(entries.back()["eventByte"], 7);

    qeld::Container board = stored(kHistoryBoard);
    const qeld::Packet* events = storedPacket(board, "PE", 248, 1, 254);
    ASSERT_NE(events, nullptr);
    // Header byte 1 is the slot of the newest entry, so the check goes straight to the bytes just
    // written: the word, most significant byte first, and then the event byte.
    size_t slot = 4 + 5 * events->payload[1];
    EXPECT_EQ(std::vector<uint8_t>(events->payload.begin() + slot, events->payload.begin() + slot + 5),
              (std::vector<uint8_t>{0x01, 0x02, 0x03, 0x04, 0x07}));
}

TEST_F(ToolCommandsTest, ReplaceLastRewritesTheNewestEntryKeepingMembersNotGiven) {
    // A known newest entry is added first, so that the word left out of the replacement has a
    // definite value, 100, to keep.
    ASSERT_EQ(tool({"add", "8:1:0", "power-event", "--word", "100", "--byte", "1"}).status, EXIT_DONE);
    size_t count = showJson("8:1:0")["records"]["Power_EventsR"]["entries"].size();

    ToolRun replace = tool({"add", "8:1:0", "power-event", "--replace-last", "--byte", "9"});
    ASSERT_EQ(replace.status, EXIT_DONE) << replace.err;
    json entries = showJson("8:1:0")["records"]["Power_EventsR"]["entries"];
    EXPECT_EQ(entries.size(), count);
    EXPECT_EQ(entries.back()["eventWord"], 100);
    EXPECT_EQ(entries.back()["eventByte"], 9);
}

TEST_F(ToolCommandsTest, ReplaceLastOnAnEmptyRingFailsAndWritesNothing) {
    // Without this step the fan tray has no ring at all, and the test would not reach the case of
    // a ring that exists with no entries.
    ASSERT_EQ(tool({"maintain", "1:0:0"}).status, EXIT_DONE); /* the fan tray's empty section laid out */
    qeld::Container before = stored(kEmptyFanTray);
    ToolRun replace = tool({"add", "1:0:0", "soft-error", "--replace-last", "--word", "5"});
    EXPECT_EQ(replace.status, EXIT_FAILED);
    // rfind with position 0 tests for a prefix: the library's code must open the message.
    EXPECT_EQ(replace.err.rfind("FRU_NO_SUCH_ENTRY: ", 0), 0u) << replace.err;
    EXPECT_NE(replace.err.find("no entry to replace"), std::string::npos) << replace.err;
    EXPECT_TRUE(qeld_test::sameContent(stored(kEmptyFanTray), before));
}

TEST_F(ToolCommandsTest, AddInstallTakesTextAndHexBlocks) {
    // The FRU is named by its path here and read back as 8:1:0. A plain block value is stored as
    // text, while the "hex:" prefix gives raw bytes.
    ToolRun add = tool({"add", "/chassis/cp/ex1/sb1", "install", "--word1", "1700000000", "--block1",
                        "Replaced after fan fault", "--block4", "hex:A1B2"});
    ASSERT_EQ(add.status, EXIT_DONE) << add.err;
    json newest = showJson("8:1:0")["records"]["InstallationR"]["entries"].back();
    EXPECT_EQ(newest["installWord1"], 1700000000u);
    EXPECT_EQ(newest["installBlock1"]["text"], "Replaced after fan fault");
    EXPECT_EQ(newest["installBlock4"]["hex"], "A1B2");
    // The bytes A1 B2 have no text form, so the text member is null and only the hex can be relied
    // on.
    EXPECT_TRUE(newest["installBlock4"]["text"].is_null());
    // A member not given to a new entry is zero. That differs from --replace-last, which keeps the
    // old value.
    EXPECT_EQ(newest["installShort1"], 0);
}

TEST_F(ToolCommandsTest, SetPowerSummaryChangesOnlyTheMembersGiven) {
    json before = showJson("2:1:0")["records"]["Power_SummaryR"]["record"];
    ASSERT_EQ(tool({"set", "2:1:0", "power-summary", "--word3", "77"}).status, EXIT_DONE);
    json after = showJson("2:1:0")["records"]["Power_SummaryR"]["record"];
    // The expected record is the old one with a single member changed, so any other member that
    // set disturbs makes the comparison fail.
    json expected = before;
    expected["summaryWord3"] = 77;
    EXPECT_EQ(after, expected);
}

TEST_F(ToolCommandsTest, AddAndSetRetryTheirWholeChangeOnceAfterAStaleCache) {
    // Both commands change something already stored and make one payload update per attempt, which
    // lets the call counts below be read as numbers of attempts.
    const std::vector<std::vector<std::string>> commands = {
        {"set", "2:1:0", "power-summary", "--word3", "77"},
        {"add", "2:1:0", "power-event", "--replace-last", "--word", "78"},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0]);
        qeld::resetCalls();
        // Only the first payload update fails. The second call is the retry, and it must bring the
        // command to success.
        qeld::injectFault(qeld::Op::UpdatePayload, 1, QELD_SI_CACHE_IS_HOSED);
        ToolRun once = tool(command);
        EXPECT_EQ(once.status, EXIT_DONE) << once.err;
        EXPECT_EQ(2u, qeld::calls(qeld::Op::UpdatePayload));

        qeld::resetCalls();
        // The last argument makes the fault persist, so the retry fails as well. A count of 2 then
        // shows that the tool gives up instead of looping.
        qeld::injectFault(qeld::Op::UpdatePayload, 1, QELD_SI_CACHE_IS_HOSED, true);
        ToolRun always = tool(command);
        // The fault would stay in force for the next command and for the reads after the loop if
        // it were not cleared here.
        qeld::clearFaults();
        EXPECT_EQ(always.status, EXIT_FAILED);
        EXPECT_EQ(2u, qeld::calls(qeld::Op::UpdatePayload)) << "one retry only";
        EXPECT_TRUE(tool_test::matches(always.err, "^FRU_CACHE_INVALID: [^\n]+ \\(writing [^\n]+\\)\n$")) << always.err;
    }
    // These values come from the successful run of each command, and the failed run after it must
    // not have undone them.
    EXPECT_EQ(showJson("2:1:0")["records"]["Power_SummaryR"]["record"]["summaryWord3"], 77);
    EXPECT_EQ(newestPowerEvent("2:1:0")["eventWord"], 78);
}

TEST_F(ToolCommandsTest, SetTemperatureWritesTheInstanceNamed) {
    json before = showJson("8:1:0")["records"]["Temperature_HistoryR"]["instances"];
    ToolRun set = tool({"set", "8:1:0", "temperature", "--instance", "3", "--byte1", "40"});
    ASSERT_EQ(set.status, EXIT_DONE) << set.err;
    json after = showJson("8:1:0")["records"]["Temperature_HistoryR"]["instances"];
    // The size is asserted before the loop because the loop indexes both lists by the same
    // position.
    ASSERT_EQ(after.size(), 5u);
    for (size_t i = 0; i < after.size(); ++i) {
        json expected = before[i];
        // Only instance 3 is expected to change. The other four must equal their earlier state,
        // which catches a write that lands on the wrong one of several like packets.
        if (after[i]["instance"] == 3) expected["record"]["historyByte1"] = 40;
        EXPECT_EQ(after[i], expected) << "instance " << after[i]["instance"];
    }
}

TEST_F(ToolCommandsTest, TheSecondCenterplaneKeepsItsPowerEventsInFe) {
    ASSERT_EQ(tool({"add", "0:1:0", "power-event", "--word", "42", "--byte", "1"}).status, EXIT_DONE);
    qeld::Container centerplane = stored(kSecondCenterplane);
    // The packet has the same type, dense and length as the ring in "PE" on a system board. Only
    // the segment differs, so the segment name must be chosen by FRU.
    const qeld::Packet* fe = storedPacket(centerplane, "FE", 248, 1, 254);
    ASSERT_NE(fe, nullptr);
    EXPECT_EQ(be32(fe->payload, 4 + 5 * fe->payload[1]), 42u);
    EXPECT_EQ(newestPowerEvent("0:1:0")["eventWord"], 42);
}

TEST_F(ToolCommandsTest, ShowGivesEachRingItsUseAndCapacity) {
    ToolRun text = tool({"show", "8:1:0"});
    json rings = showJson("8:1:0")["records"];
    // The count is taken from the JSON view, so the text check does not depend on how many events
    // the sample holds.
    const size_t events = rings["Power_EventsR"]["entries"].size();
    EXPECT_NE(text.out.find("Power events (Power_EventsR): " + std::to_string(events) + " of 50 entries, oldest first\n"),
              std::string::npos) << text.out;
    EXPECT_EQ(rings["Power_EventsR"]["capacity"], 50);
    EXPECT_EQ(rings["InstallationR"]["capacity"], 5);
    EXPECT_EQ(rings["Soft_ErrorsR"]["capacity"], 20);
}

TEST_F(ToolCommandsTest, ShowMarksAbsentRecordsMissingAndSucceeds) {
    ToolRun show = tool({"show", "1:0:0"});
    EXPECT_EQ(show.status, EXIT_DONE) << show.err;
    // The whole of standard error is compared, so the note must be the only thing there. It says
    // what maintain would do, while show itself leaves the empty section alone.
    EXPECT_EQ(show.err, "note: nothing written; the library would lay out the writable section of 1 FRU (1:0:0); "
                        "orvane maintain does it\n");
    EXPECT_NE(show.out.find("ECO record (ECO_CurrentR): missing\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("Installation history (InstallationR): missing\n"), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("manBlock1  \"Fan tray, 4 x 120 mm fans\""), std::string::npos) << show.out;
}

TEST_F(ToolCommandsTest, ShowReportsABrokenRecordAndStillShowsTheOthers) {
    tool({"show", "8:1:0"});
    // The soft error ring is found by its payload size, 324 bytes: a 4-byte header and 20 slots of
    // 16 bytes. Header byte 3 is the capacity, and 7 slots no longer agree with that size.
    qeld::Container content = stored(kHistoryBoard);
    for (qeld::Section& section : content.sections)
        for (qeld::Segment& segment : section.segments)
            for (qeld::Packet& packet : segment.packets)
                if (packet.payload.size() == 324) packet.payload[3] = 7; /* a capacity of 7 slots */
    qeld::putContainer(kHistoryBoard, content);

    ToolRun show = tool({"show", "8:1:0", "--json"});
    // One broken record makes the exit status a failure, yet the JSON is still printed in full,
    // with the error code standing in place of that record's contents.
    EXPECT_EQ(show.status, EXIT_FAILED);
    EXPECT_EQ(show.err.rfind("FRU_BAD_ITER_CTRL_INFO: ", 0), 0u) << show.err;
    EXPECT_EQ(std::count(show.err.begin(), show.err.end(), '\n'), 1) << show.err;
    json records = show.json()["records"];
    EXPECT_EQ(records["Soft_ErrorsR"]["error"], "FRU_BAD_ITER_CTRL_INFO");
    EXPECT_EQ(records["ManR"]["status"], "ok");
    EXPECT_EQ(records["Power_EventsR"]["status"], "ok");
}

TEST_F(ToolCommandsTest, AFruWithNoReadableRecordFailsWithTheLibraryCode) {
    // The container exists but has no sections, so the FRU is there and nothing in it can be read.
    qeld::putContainer(qeld::address(8, 3, 0), qeld::Container{});

    ToolRun show = tool({"show", "8:3:0"});
    EXPECT_EQ(show.status, EXIT_FAILED);
    EXPECT_EQ(show.out, "");
    EXPECT_TRUE(tool_test::matches(show.err, "^orvane: no record of /chassis/cp/ex3/sb3 \\(8:3:0\\) can be read: it is "
                                             "unreadable: FRU_PACKET_NOT_FOUND: "))
        << show.err;

    // ls still counts this FRU as present, because its container exists, and reports the trouble
    // in the health column.
    ToolRun ls = tool({"ls"});
    EXPECT_TRUE(tool_test::matches(ls.out, "/chassis/cp/ex3/sb3 +8 +3 +0 +present +unreadable: FRU_PACKET_NOT_FOUND\n"))
        << ls.out;
}

TEST_F(ToolCommandsTest, LayoutShowsTheStoredPacketsWithTheirTagsDecoded) {
    ToolRun layout = tool({"layout", "8:0:0", "--json"});
    ASSERT_EQ(layout.status, EXIT_DONE) << layout.err;
    json sections = layout.json()["sections"];
    // layout shows what is stored without migrating it, so the outdated "FD" is still there to be
    // checked before maintain runs.
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_TRUE(sections[0]["writeProtected"].get<bool>());
    EXPECT_EQ(sections[0]["segments"][0]["packets"][0]["tag"], "F80010B7");
    EXPECT_EQ(sections[0]["segments"][0]["packets"][0]["record"], "ManR");
    json fd = sections[1]["segments"][0];
    EXPECT_EQ(fd["name"], "FD");
    EXPECT_EQ(fd["length"], 2000);
    std::vector<std::string> tags, records;
    for (const json& packet : fd["packets"]) {
        tags.push_back(packet["tag"]);
        records.push_back(packet["record"]);
    }
    // The lists are compared in stored order. The tag lengths match the ring sizes: 0x44B is 1099,
    // 0xFE is 254 and 0x144 is 324.
    EXPECT_EQ(tags, (std::vector<std::string>{"F800144B", "F80010FE", "F8001144", "C030"}));
    EXPECT_EQ(records, (std::vector<std::string>{"InstallationR", "Power_EventsR", "Soft_ErrorsR", "ECO_CurrentR"}));

    ASSERT_EQ(tool({"maintain", "8:0:0"}).status, EXIT_DONE);
    ToolRun migrated = tool({"layout", "8:0:0"});
    // Migration keeps a segment named "FD" but changes its length from 2000 to 2949, so the name
    // alone does not tell an outdated segment from a current one.
    EXPECT_TRUE(tool_test::matches(migrated.out, "segment FD .* length 2949 ")) << migrated.out;
    // The temperature packets share one tag, so the instance number is what tells them apart; 4 is
    // the last of five.
    EXPECT_TRUE(tool_test::matches(migrated.out, "F0 00 A0 +E +dense 1 +payload 32 +Temperature_HistoryR instance 4\n")) << migrated.out;
}

TEST_F(ToolCommandsTest, APathNamesTheFruAtIt) {
    ToolRun show = tool({"show", "/chassis/cp/ex1/io1", "--json"});
    ASSERT_EQ(show.status, EXIT_DONE) << show.err;
    EXPECT_EQ(show.json()["fru"]["name"], "9:1:0");
    EXPECT_EQ(show.err, "note: nothing written; the library would migrate the outdated \"FD\" of 1 FRU (9:1:0); "
                        "orvane maintain does it\n");
}

TEST_F(ToolCommandsTest, ASharedPathTakesTheFruThatAnswersAndSaysWhich) {
    /* kind 10 shares the path of io3; here io3's kind 9 carries no
     * manufacturing record and does not answer */
    qeld::putContainer(qeld::address(9, 3, 0), qeld::Container{{qeld_test::writableSection()}});
    qeld::putContainer(qeld::address(10, 3, 0), qeld_test::fruContainer());
    // Two addresses lead to this path, and the one that answers must win even though 9:3:0 comes
    // first. The choice is announced on standard error, which keeps the JSON on standard output
    // parseable.
    ToolRun io = tool({"show", "/chassis/cp/ex3/io3", "--json"});
    ASSERT_EQ(io.status, EXIT_DONE) << io.err;
    EXPECT_EQ(io.json()["fru"]["name"], "10:3:0");
    EXPECT_NE(io.err.find("names 9:3:0 and 10:3:0 in this store; using 10:3:0 (the one present)"), std::string::npos)
        << io.err;

    // Both centerplanes have this path and both are present in the sample, so the tie goes to the
    // first address, and the message gives that as the reason.
    ToolRun centerplane = tool({"show", "/chassis/cp", "--json"});
    ASSERT_EQ(centerplane.status, EXIT_DONE) << centerplane.err;
    EXPECT_EQ(centerplane.json()["fru"]["name"], "0:0:0");
    EXPECT_NE(centerplane.err.find("using 0:0:0 (the first present)"), std::string::npos) << centerplane.err;
}

} // namespace
