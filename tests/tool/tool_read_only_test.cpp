// Reading without writing: --read-only (and a store the user cannot write)
// shows the records where the EEPROM holds them, writes no byte, and says
// which FRUs the library would lay out or migrate; the default commands say
// what they laid out or migrated.
#include "tool_fixture.h"

#include <sys/stat.h>

#include <ctime>

using nlohmann::json;
using tool_test::ProgramOptions;
using tool_test::ToolRun;

namespace {

// Compares snapshots of the store taken before and after runs of the built program, to show which
// commands write and which leave it alone. files() records contents only; fileStates(), further
// down, adds directories and modification times, so even a rewrite of the same bytes shows. The
// tests share the sample store's starting state, in which 26 FRUs wait for a layout and 8 for a
// migration, and the expected notes and counts follow from those two numbers.
class ToolReadOnlyTest : public tool_test::ToolProgramTest {
protected:
    /* Every file of the store, byte for byte. */
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> all;
        // Keyed by path, so a file added or removed makes the maps differ just as changed bytes
        // do.
        for (const auto& entry : std::filesystem::recursive_directory_iterator(store()))
            if (entry.is_regular_file()) all[entry.path().string()] = tool_test::slurp(entry.path().string());
        return all;
    }
};

TEST_F(ToolReadOnlyTest, ReadOnlyShowsTheRecordsAsStoredAndWritesNothing) {
    initProgram();
    // A fatal assertion inside a helper returns from that helper only, so the test has to look for
    // it and leave by itself.
    if (HasFatalFailure()) return;
    auto before = files();
    ToolRun readOnly = program({"show", "8:0:0", "--read-only", "--json"});
    ASSERT_EQ(readOnly.status, EXIT_DONE) << readOnly.err;
    // The inner braces around "8:0:0" build an array of one element, not a string.
    EXPECT_EQ(readOnly.json()["maintenance"], (json{{"layOut", json::array()}, {"migrate", {"8:0:0"}}}));
    EXPECT_EQ(readOnly.err, "note: nothing written; the library would migrate the outdated \"FD\" of 1 FRU (8:0:0)\n");
    ToolRun list = program({"--read-only", "ls", "--json"});
    ASSERT_EQ(list.status, EXIT_DONE) << list.err;
    EXPECT_EQ(list.json()["maintenance"]["layOut"].size(), 26u);
    EXPECT_EQ(list.json()["maintenance"]["migrate"].size(), 8u);
    // Has to come before the maintain below, which does write. Comparing inside EXPECT_TRUE keeps
    // a failure from printing two maps full of file bytes.
    EXPECT_TRUE(files() == before) << "a read-only command changed the store";

    /* The migrated records are the ones read where they were. */
    ASSERT_EQ(program({"maintain", "8:0:0"}).status, EXIT_DONE);
    ToolRun migrated = program({"show", "8:0:0", "--json"});
    ASSERT_EQ(migrated.status, EXIT_DONE) << migrated.err;
    json stored = readOnly.json()["records"], now = migrated.json()["records"];
    for (const char* record : {"ManR", "InstallationR", "Power_EventsR", "Soft_ErrorsR", "ECO_CurrentR"})
        EXPECT_EQ(stored[record], now[record]) << record;
    // The counterpart of the check above: maintain did alter the files, so the snapshots are able
    // to show a write.
    EXPECT_FALSE(files() == before);
}

TEST_F(ToolReadOnlyTest, MaintainLaysOutAndMigratesWithALinePerFruAndInspectionNotesWhatIsLeft) {
    initProgram();
    if (HasFatalFailure()) return;
    ToolRun first = program({"ls"});
    EXPECT_EQ(first.status, EXIT_DONE);
    EXPECT_NE(first.err.find("note: nothing written; the library would lay out the writable section of 26 FRUs ("),
              std::string::npos)
        << first.err;
    EXPECT_NE(first.err.find(" and migrate the outdated \"FD\" of 8 FRUs (1:1:0, 2:0:0,"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("; orvane maintain does it\n"), std::string::npos) << first.err;

    // One FRU for each outcome: a migration, a layout and nothing to do. The lines come in the
    // order the FRUs were named.
    ToolRun some = program({"maintain", "8:0:0", "1:0:0", "0:0:0"});
    EXPECT_EQ(some.status, EXIT_DONE) << some.err;
    EXPECT_EQ(some.out, "8:0:0  /chassis/cp/ex0/sb0  migrated the outdated \"FD\"\n"
                        "1:0:0  /chassis/ft0  laid out the writable section\n"
                        "0:0:0  /chassis/cp  nothing to do\n");
    ToolRun all = program({"maintain", "--json"});
    ASSERT_EQ(all.status, EXIT_DONE) << all.err;
    size_t done = 0;
    const json maintained = all.json();
    for (const json& fru : maintained["frus"]) done += fru["needed"] != "none";
    // 26 layouts and 8 migrations make 34, less 8:0:0 and 1:0:0, which the run above already
    // handled, leaves 32. The sum holds because no FRU is on both lists; 0:0:0 needed nothing and
    // so takes nothing off.
    EXPECT_EQ(done, 26u + 8u - 2u) << all.out;
    EXPECT_EQ(program({"ls"}).err, "") << "nothing left to do";
    EXPECT_EQ(program({"show", "8:0:0", "--read-only"}).err, "");
}

TEST_F(ToolReadOnlyTest, AStoreTheUserCannotWriteIsReadAsItIsWithANote) {
    // Root is needed to start the program as another user, and that other user is needed because
    // permission bits do not stop root from writing.
    if (getuid() != 0) GTEST_SKIP() << "acts as another user on the test's own store: needs root";
    initProgram();
    if (HasFatalFailure()) return;
    chmod(store().c_str(), 0555);
    auto before = files();
    ProgramOptions nobody;
    nobody.unprivileged = true;
    ToolRun show = program({"show", "8:2:0"}, nobody);
    // Restored straight after the run and ahead of the checks, so the store is writable again
    // whatever they find.
    chmod(store().c_str(), 0755);
    EXPECT_EQ(show.status, EXIT_DONE) << show.err;
    EXPECT_NE(show.err.find("is not writable (Permission denied): reading it as it is (--read-only)"),
              std::string::npos)
        << show.err;
    EXPECT_NE(show.err.find("would migrate the outdated \"FD\" of 1 FRU (8:2:0)"), std::string::npos) << show.err;
    EXPECT_NE(show.out.find("Power events (Power_EventsR): "), std::string::npos) << show.out;
    EXPECT_TRUE(files() == before);
}

} // namespace

namespace {

/* Every file under the store with its bytes and modification time: a
 * command that writes nothing leaves this unchanged and adds no file. */
std::map<std::string, std::pair<std::string, long long>> fileStates(const std::string& dir) {
    std::map<std::string, std::pair<std::string, long long>> all;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
        // Zeroed first, so a stat that fails records time 0 instead of stray memory.
        struct stat info {};
        stat(entry.path().c_str(), &info);
        // Directories get empty contents but keep their time, which moves when an entry is added
        // or removed in them. Times are in nanoseconds: 2 s and 5 ns become 2000000005, so two
        // writes within one second can still be told apart.
        all[entry.path().string()] = {entry.is_regular_file() ? tool_test::slurp(entry.path().string()) : "",
                                      info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
    }
    return all;
}

TEST_F(ToolReadOnlyTest, ReadOnlyAnywhereOnTheLineRefusesEveryWriterWithNothingWritten) {
    initProgram();
    if (HasFatalFailure()) return;
    // Gives the import below a real file to name. It lies beside the store, not in it, and so
    // stays out of the snapshots.
    ASSERT_EQ(program({"export", "-o", store() + ".orvx"}).status, EXIT_DONE);
    const std::vector<std::vector<std::string>> writers = {
        {"init", "--force"},
        {"add", "8:0:0", "power-event", "--word", "7", "--byte", "1"},
        {"add", "8:0:0", "install", "--now"},
        {"set", "8:0:0", "power-summary", "--word1", "3"},
        {"import", store() + ".orvx"},
        {"maintain"},
        {"serve", "--maintain", "--listen", "127.0.0.1:1"},
    };
    const auto before = fileStates(store());
    for (const auto& writer : writers) {
        // Each writer runs twice, with the option before the command and after its last argument,
        // for example "--read-only maintain" and "maintain --read-only": 14 runs for the 7
        // writers.
        std::vector<std::string> first{"--read-only"}, last = writer;
        first.insert(first.end(), writer.begin(), writer.end());
        last.push_back("--read-only");
        for (const auto& line : {first, last}) {
            ToolRun run = program(line);
            EXPECT_EQ(run.status, EXIT_USAGE) << line[0] << " " << line[1] << ": " << run.err;
            EXPECT_NE(run.err.find("--read-only: orvane "), std::string::npos) << run.err;
        }
    }
    EXPECT_TRUE(fileStates(store()) == before) << "a refused writer wrote";
    // The same import passes once --dry-run is given, so the refusal depends on whether the
    // command would write and not on its name.
    EXPECT_EQ(program({"import", store() + ".orvx", "--dry-run", "--read-only"}).status, EXIT_DONE);
    std::remove((store() + ".orvx").c_str());
}

TEST_F(ToolReadOnlyTest, InspectingAFreshStoreWritesNoByteAndAddsNoFile) {
    initProgram();
    if (HasFatalFailure()) return;
    // Taken while layouts and migrations are still pending, so a command that carried them out in
    // passing would be caught.
    const auto before = fileStates(store());
    const std::string file = store() + ".orvx";
    // The export goes to a path outside the store; inside it, its own output would count as an
    // added file.
    const std::vector<std::vector<std::string>> inspections = {
        {"ls"}, {"ls", "--json"}, {"show", "8:0:0"}, {"show", "1:0:0", "--json"}, {"layout", "8:2:0"},
        {"kinds"}, {"diff", store(), store()}, {"export", "-o", file}, {"completion", "--frus"},
    };
    for (const auto& command : inspections) {
        ToolRun run = program(command);
        EXPECT_EQ(run.status, EXIT_DONE) << command[0] << ": " << run.err;
    }
    EXPECT_TRUE(fileStates(store()) == before) << "an inspecting command wrote";
    std::remove(file.c_str());
}

TEST_F(ToolReadOnlyTest, AddNeedsItsWordAndSaysWhenTheRingDroppedItsOldest) {
    initProgram();
    if (HasFatalFailure()) return;
    const auto before = fileStates(store());
    ToolRun bare = program({"add", "8:0:0", "power-event", "--byte", "1"});
    EXPECT_EQ(bare.status, EXIT_USAGE);
    EXPECT_EQ(bare.err, "orvane: add power-event needs --word (or --now for the current time); nothing written\n");
    // Giving the word and asking for the current time as well is refused too.
    EXPECT_EQ(program({"add", "8:0:0", "install", "--word1", "1", "--now"}).status, EXIT_USAGE);
    EXPECT_TRUE(fileStates(store()) == before);

    // Read before the run, and the upper bound is read after it, so the entry's time must fall
    // between them. Both ends are inclusive because the clock counts whole seconds and the run may
    // finish within one.
    const time_t start = std::time(nullptr);
    ToolRun now = program({"add", "8:0:0", "soft-error", "--now", "--json"});
    ASSERT_EQ(now.status, EXIT_DONE) << now.err;
    EXPECT_EQ(now.json()["action"], "appended");
    const json newest = program({"show", "8:0:0", "--json"}).json()["records"]["Soft_ErrorsR"]["entries"].back();
    EXPECT_GE(newest["softErrWord"].get<long long>(), start);
    EXPECT_LE(newest["softErrWord"].get<long long>(), std::time(nullptr));

    /* board 2's power event ring is full: each append drops one, and says so */
    ToolRun full = program({"add", "8:2:0", "power-event", "--word", "9"});
    ASSERT_EQ(full.status, EXIT_DONE) << full.err;
    EXPECT_NE(full.err.find("note: Power_EventsR of 8:2:0 was full (50 entries): its oldest entry was dropped\n"),
              std::string::npos)
        << full.err;
    // The same append to a ring with room left must not mention a drop, so the note depends on the
    // ring being full.
    EXPECT_EQ(program({"add", "8:0:0", "power-event", "--word", "9"}).err.find("dropped"), std::string::npos);
}

} // namespace
