// `orvane journal` over the built program, and the journals the other
// commands meet: a migration of the sample chassis's outdated system board
// interrupted after its old "FD" was deleted leaves a pending journal; the
// tool lists it, shows its records, warns on every command that touches a
// FRU whose journal was set aside, discards one only when told --yes (and
// only a journal of the store's state folder), and an import recovers it
// before it writes.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>

#include "Orvane.h"
#include "tool_fixture.h"
#include "unreadable_journals.h"

namespace {

using namespace tool_test;
using nlohmann::json;

const ContainerInfo_t kBoard{8, 0, 0, 0};

class ToolJournal : public ToolProgramTest {
protected:
    void SetUp() override {
        initProgram();
        QELD_DOOR = store().c_str();
        lib = Orvane::createOrvane();
        lib->refreshContainerCache(kBoard);
        // Every segment addition refused: the migration can neither finish
        // nor put the old "FD" back, and its records stay in the journal.
        qeld::injectFault(qeld::Op::AddSegment, 1, QELD_NO_SPACE, true);
        man_rec man;
        ASSERT_EQ(lib->getManRec(kBoard, &man, sizeof man), 0);
        qeld::clearFaults();
        lib->refreshContainerCache(kBoard);
        journal = listed(0);
        ASSERT_FALSE(journal.empty()) << "a pending journal";
    }

    /* No journal is left behind: a later test's store may be made with the
     * same inode, and so find this one's daemon folder. */
    void TearDown() override {
        for (std::string path = listed(0); !path.empty(); path = listed(0))
            if (lib->discardJournal(path.c_str()) != 0) break;
    }

    /* The path of ci's journal file number i, or "". */
    std::string listed(size_t i) {
        OrvaneJournalFile files[4];
        int count = 4;
        if (lib->listJournals(kBoard, files, count) != 0 || size_t(count) <= i) return "";
        return files[i].path;
    }

    Orvane* lib = nullptr;
    std::string journal;
};

TEST_F(ToolJournal, ListsAndShowsAPendingJournalsRecordsWithoutFinishingIt) {
    const ToolRun list = program({"journal", "list"});
    EXPECT_EQ(list.status, EXIT_DONE) << list.err;
    EXPECT_EQ(list.out, "8:0:0  pending  " + journal + "\n");
    for (const std::string& named : {journal, std::string("8:0:0")}) {
        SCOPED_TRACE(named);
        const ToolRun show = program({"journal", "show", named});
        EXPECT_EQ(show.status, EXIT_DONE) << show.err;
        EXPECT_TRUE(matches(show.out, "records of 8:0:0\n")) << show.out;
        EXPECT_TRUE(matches(show.out, "\\. Power_EventsR for PE, tag F80010FE, 254 bytes\n")) << show.out;
        EXPECT_TRUE(matches(show.out, "\\. InstallationR for FD, tag F800144B, 1099 bytes\n")) << show.out;
    }
    const ToolRun json = program({"journal", "list", "8:0:0", "--json"});
    ASSERT_EQ(json.status, EXIT_DONE) << json.err;
    EXPECT_EQ(json.json()["journals"][0]["state"], "pending");
    EXPECT_TRUE(std::filesystem::exists(journal)) << "a look finishes nothing";
}

/* A journal's records read as show reads them: members decoded, times
 * beside their numbers; the bytes stay in the JSON. */
TEST_F(ToolJournal, ShowDecodesAJournalsRecordsAsShowDoes) {
    const ToolRun text = program({"journal", "show", "8:0:0"});
    ASSERT_EQ(text.status, EXIT_DONE) << text.err;
    EXPECT_TRUE(matches(text.out, "\n +[0-9]+ entries, oldest first\n +entry 0\n +eventWord +[0-9]+ \\(0x[0-9A-F]{8}\\) "
                                  "20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z\n +eventByte"))
        << text.out;
    EXPECT_TRUE(matches(text.out, "\n +installWord1 +[0-9]+ \\(0x")) << text.out;
    const ToolRun json = program({"journal", "show", "8:0:0", "--json"});
    ASSERT_EQ(json.status, EXIT_DONE) << json.err;
    size_t decoded = 0;
    const nlohmann::json shown = json.json();
    for (const nlohmann::json& record : shown["journals"][0]["records"]) {
        EXPECT_TRUE(record["payload"].is_string());
        if (record["record"] != "Power_EventsR") continue;
        ++decoded;
        const nlohmann::json& entries = record["decoded"]["entries"];
        ASSERT_FALSE(entries.empty()) << record.dump();
        EXPECT_TRUE(entries[0]["eventWord"].is_number());
        EXPECT_TRUE(entries[0]["eventWordUtc"].is_string());
    }
    EXPECT_EQ(decoded, 1u);
}

TEST_F(ToolJournal, EveryCommandTouchingAFruWithASetAsideJournalWarnsNamingIt) {
    {
        std::fstream file(journal, std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(40);
        file.put('\x5A');
    }
    /* Looking changes nothing: maintenance sets the damaged journal aside. */
    const ToolRun maintain = program({"maintain", "8:0:0"});
    EXPECT_EQ(maintain.status, EXIT_DONE) << maintain.err;
    const std::string aside = listed(0);
    ASSERT_TRUE(matches(aside, "\\.journal\\.damaged-")) << aside;
    for (const std::vector<std::string>& command : {std::vector<std::string>{"show", "8:0:0"},
                                                    std::vector<std::string>{"layout", "8:0:0"},
                                                    std::vector<std::string>{"ls"}}) {
        SCOPED_TRACE(command.front());
        const ToolRun run = program(command);
        EXPECT_EQ(run.status, EXIT_DONE) << run.err;
        EXPECT_NE(run.err.find("warning: 8:0:0 has a damaged migration journal: " + aside), std::string::npos)
            << run.err;
        EXPECT_EQ(run.err.find("warning: 8:1:0"), std::string::npos) << "no other FRU named";
    }
}

/* The warning names a journal by its kind, which its first bytes tell: a
 * rewrite's (an import's) is no migration journal. */
TEST_F(ToolJournal, TheWarningNamesAJournalByItsKind) {
    {
        std::fstream file(journal, std::ios::in | std::ios::out | std::ios::binary);
        file.write("ORVR", 4);
    }
    const ToolRun maintain = program({"maintain", "8:0:0"});
    EXPECT_EQ(maintain.status, EXIT_DONE) << maintain.err;
    const std::string aside = listed(0);
    ASSERT_TRUE(matches(aside, "\\.journal\\.damaged-")) << aside;
    const ToolRun show = program({"show", "8:0:0"});
    EXPECT_NE(show.err.find("warning: 8:0:0 has a damaged rewrite journal: " + aside), std::string::npos) << show.err;
    EXPECT_EQ(show.err.find("migration journal"), std::string::npos) << show.err;
}

TEST_F(ToolJournal, DiscardsAJournalOfTheStateFolderOnlyWhenToldYes) {
    ToolRun refused = program({"journal", "discard", journal});
    EXPECT_EQ(refused.status, EXIT_FAILED);
    EXPECT_TRUE(matches(refused.err, "add --yes to go on")) << refused.err;
    EXPECT_TRUE(std::filesystem::exists(journal));
    const std::string image = store() + "/" + std::filesystem::path(journal).filename().string();
    { std::ofstream(image) << "not a journal of the state folder"; }
    refused = program({"journal", "discard", image, "--yes"});
    EXPECT_EQ(refused.status, EXIT_FAILED);
    EXPECT_TRUE(std::filesystem::exists(image)) << "a file elsewhere is never removed";
    std::filesystem::remove(image);

    const ToolRun discard = program({"journal", "discard", journal, "--yes"});
    EXPECT_EQ(discard.status, EXIT_DONE) << discard.err;
    EXPECT_FALSE(std::filesystem::exists(journal));
    EXPECT_EQ(program({"journal", "list"}).out, "no migration journals\n");
}

TEST_F(ToolJournal, AWriteWhileTheJournalCannotBeReadIsRefusedNamingItAndWhatToDo) {
    const auto before = storedContainers();
    {
        const UnreadableJournals unreadable({journal});
        const ToolRun add = tool({"add", "8:0:0", "power-event", "--word", "5"});
        EXPECT_NE(add.status, EXIT_DONE);
        for (const std::string& says : {std::string("FRU_JOURNAL_PENDING"), "the journal " + journal,
                                        std::string("nothing was written"), "orvane journal show " + journal,
                                        std::string("orvane maintain 8:0:0"),
                                        "orvane journal discard " + journal + " --yes"})
            EXPECT_NE(add.err.find(says), std::string::npos) << says << " in: " << add.err;
        EXPECT_TRUE(sameStore(before, storedContainers())) << "nothing written";
    }
    // Once it can be read, the next writer has it finished, then writes.
    const ToolRun again = program({"add", "8:0:0", "power-event", "--word", "5"});
    EXPECT_EQ(again.status, EXIT_DONE) << again.err;
    EXPECT_EQ(listed(0), "") << "finished";
    const json events = program({"show", "8:0:0", "--json"}).json()["records"]["Power_EventsR"]["entries"];
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["eventWord"], 5);
}

TEST_F(ToolJournal, AnImportRecoversThePendingJournalBeforeItWrites) {
    // An export of the board as it stands, put back over it.
    const std::string exported = store() + ".export";
    ASSERT_EQ(program({"export", "8:0:0", "-o", exported}).status, EXIT_DONE);
    // The board changed since (its writable section is empty: the records
    // are in the journal): one byte of its identity, so that the import,
    // forced onto another board, has something to restore (an unchanged FRU
    // is not written), and the journal is another board's.
    const unsigned address = qeld::address(8, 0, 0);
    qeld::Container changed;
    ASSERT_TRUE(qeld::readContainer(address, changed));
    bool flipped = false;
    for (qeld::Section& section : changed.sections)
        for (qeld::Segment& segment : section.segments)
            for (qeld::Packet& packet : segment.packets)
                if (!flipped && !packet.payload.empty()) {
                    packet.payload.back() ^= 0x5A;
                    flipped = true;
                }
    ASSERT_TRUE(flipped);
    qeld::putContainer(address, changed);
    const ToolRun import = program({"import", exported, "--force"});
    EXPECT_EQ(import.status, EXIT_DONE) << import.err;
    // Recovered first, as every writer has it: of another board now, set aside.
    EXPECT_TRUE(matches(listed(0), "\\.journal\\.foreign-")) << listed(0);
    EXPECT_EQ(listed(1), "");
    const ToolRun show = program({"show", "8:0:0"});
    EXPECT_EQ(show.status, EXIT_DONE) << show.err;
    EXPECT_NE(show.err.find("foreign migration journal"), std::string::npos) << show.err;
    std::filesystem::remove(exported);
}

} // namespace
