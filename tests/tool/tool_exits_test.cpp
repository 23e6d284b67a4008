// What the tool's exit status and diagnostics tell the operator: a failure
// of any FRU, of the output or of the environment exits 1 with its cause
// named; under --json it is a JSON error object as well; a failed init
// leaves no half-made store; hints name only commands that work.
#include "tool_fixture.h"

#include <sys/stat.h>

#include "Orvane.h"

using nlohmann::json;
using tool_test::ProgramOptions;
using tool_test::runProgram;
using tool_test::runTool;
using tool_test::ToolRun;

namespace {

using ToolExitsTest = tool_test::ToolProgramTest;

// Counts newlines, so a last line without one is not counted; one complete diagnostic line gives
// 1.
size_t lineCount(const std::string& text) {
    return size_t(std::count(text.begin(), text.end(), '\n'));
}

// Every write to /dev/full fails with ENOSPC, but buffered output may meet that error only when it
// is flushed. Short commands therefore also prove that the tool looks at the result of the last
// flush.
TEST_F(ToolExitsTest, OutputThatCannotBeWrittenFailsTheCommand) {
    initProgram();
    // Without a store the commands below would fail as well, and their exit status would look
    // right for the wrong reason.
    if (HasFatalFailure()) return;
    ProgramOptions full;
    full.stdoutPath = "/dev/full";
    for (std::vector<std::string> command : {std::vector<std::string>{"ls"}, {"show", "8:0:0", "--json"}}) {
        ToolRun run = program(command, full);
        EXPECT_EQ(run.status, EXIT_FAILED) << command[0];
        // The diagnostic has to be the last thing on stderr; other lines may come before it.
        EXPECT_TRUE(tool_test::matches(run.err, "(^|\n)orvane: cannot write the output: No space left on device\n$"))
            << command[0] << ": " << run.err;
    }
    ToolRun path = runProgram({"path", "8", "3", "0"}, full);
    EXPECT_EQ(path.status, EXIT_FAILED);
}

TEST_F(ToolExitsTest, UnderJsonAFailureIsAnErrorObjectOnStdoutAndALineOnStderr) {
    initProgram();
    if (HasFatalFailure()) return;
    const std::string broken = tool_test::damageOneFru(store());

    ToolRun show = program({"show", broken, "--json"});
    EXPECT_EQ(show.status, EXIT_FAILED);
    // The JSON object does not replace the line for people, and the failure must not be reported
    // twice.
    EXPECT_EQ(lineCount(show.err), 1u) << show.err;
    json error = show.json();
    EXPECT_EQ(error["schemaVersion"], 1);
    EXPECT_EQ(error["error"]["code"], "FRU_BAD_DATA");
    EXPECT_EQ(error["error"]["result"], FRU_BAD_DATA);
    EXPECT_EQ(error["error"]["exitStatus"], EXIT_FAILED) << "kept for the scripts of 1.1.0";
    EXPECT_NE(show.err.find("unreadable: FRU_BAD_DATA: "), std::string::npos) << show.err;

    ToolRun ls = program({"ls", "--json"});
    EXPECT_EQ(ls.status, EXIT_FAILED);
    EXPECT_EQ(ls.json()["frus"].size(), 46u) << "the listing stands, the failure is its exit and its line";

    ToolRun missing = runProgram({"show", "8:0:0", "--json", "--store", store() + "/absent"});
    EXPECT_EQ(missing.json()["error"]["code"], "store");
    EXPECT_FALSE(missing.json()["error"].contains("result")) << "no library code, no result";
    // The address is refused as it is parsed, so no store needs to be named.
    ToolRun usage = runProgram({"show", "bogus", "--json"});
    EXPECT_EQ(usage.status, EXIT_USAGE);
    EXPECT_EQ(usage.json()["error"]["code"], "usage");
}

// A place is built on demand in the scratch folder, tried with reading commands and then with
// init.
struct PlaceCase {
    const char* why;
    // A plain function pointer, which a lambda converts to only if it captures nothing; that is
    // why the scratch folder comes in as an argument.
    std::string (*make)(const std::string& scratch); /* the --store argument */
    const char* cause;
};

const PlaceCase kPlaces[] = {
    {"a plain file",
     [](const std::string& scratch) {
         std::ofstream(scratch + "/file") << "x";
         return scratch + "/file";
     },
     "is not a directory"},
    {"a folder of other files",
     [](const std::string& scratch) {
         std::filesystem::create_directory(scratch + "/etc");
         std::ofstream(scratch + "/etc/hosts") << "127.0.0.1 localhost\n";
         return scratch + "/etc";
     },
     "it is not a store"},
};

// No sample is made here: store() serves as an empty folder to build the places in.
TEST_F(ToolExitsTest, APlaceThatIsNoStoreSaysWhyAndSuggestsNoInit) {
    for (const PlaceCase& place : kPlaces) {
        const std::string dir = place.make(store());
        for (std::vector<std::string> command : {std::vector<std::string>{"ls"}, {"show", "8:0:0"}}) {
            command.push_back("--store");
            command.push_back(dir);
            ToolRun run = runProgram(command);
            // The run still counts for the last check of this test, which would see a file that it
            // changed.
            if (place.why == std::string("a folder of other files") && command[0] == "show") continue;
            EXPECT_EQ(run.status, EXIT_FAILED) << place.why;
            EXPECT_NE(run.err.find(place.cause), std::string::npos) << place.why << ": " << run.err;
            // The search covers the whole of stderr, paths included, so no place in the table may
            // have "init" in its name.
            EXPECT_EQ(run.err.find("init"), std::string::npos) << place.why << ": " << run.err;
        }
        // Even --force replaces only a store, never a plain file or a folder of somebody's files.
        ToolRun init = runProgram({"init", "--force", "--store", dir});
        EXPECT_EQ(init.status, EXIT_FAILED) << place.why;
        // The conversion to std::string makes this compare text, not pointers. For the folder init
        // has its own wording, "other files"; for the plain file it gives the same cause as the
        // other commands.
        EXPECT_NE(init.err.find(place.cause == std::string("it is not a store") ? "other files" : place.cause),
                  std::string::npos) << init.err;
    }
    EXPECT_EQ(tool_test::slurp(store() + "/etc/hosts"), "127.0.0.1 localhost\n");
}

TEST_F(ToolExitsTest, AFolderTheUserCannotWriteIsNamedAsSuch) {
    const std::string locked = store() + "/locked";
    std::filesystem::create_directory(locked);
    // The other user must be able to pass through the parent; otherwise the refusal would come
    // from there and not from the locked folder.
    chmod(store().c_str(), 0755);
    // Readable and searchable but not writable, so a lookup inside works and only creating
    // something is denied.
    chmod(locked.c_str(), 0555);
    ProgramOptions nobody;
    // Mode bits do not hold root back, so when the tests run as root the tool has to run as
    // somebody else.
    nobody.unprivileged = true;

    ToolRun init = runProgram({"init", "--store", locked + "/chassis"}, nobody);
    EXPECT_EQ(init.status, EXIT_FAILED);
    EXPECT_EQ(init.err, "orvane: cannot create the store " + locked + "/chassis: Permission denied\n");
    EXPECT_TRUE(std::filesystem::is_empty(locked)) << "init left something behind";

    ToolRun ls = runProgram({"ls", "--store", locked + "/chassis"}, nobody);
    EXPECT_EQ(ls.status, EXIT_FAILED);
    EXPECT_EQ(ls.err, "orvane: no store at " + locked + "/chassis\n") << "no init hint where init cannot work";
}

TEST_F(ToolExitsTest, AFailedInitLeavesNoHalfMadeStoreAndKeepsTheOldOne) {
    const std::string fresh = store() + "/fresh";
    // The failure is armed just before the init that is to meet it, here and again below, so that
    // the sample made in between is complete.
    qeld::injectImageWriteFailure(20);
    ToolRun failed = runTool({"init", "--store", fresh});
    EXPECT_EQ(failed.status, EXIT_FAILED);
    EXPECT_FALSE(std::filesystem::exists(fresh));
    // The new store would lie directly in store(), so an empty store() also rules out a staging
    // folder beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(store()), {}), 0) << "a staging folder stayed";

    initSample();
    // The extra event sets the old store apart from a newly made one, so a replaced store cannot
    // pass for the kept one.
    tool({"add", "8:0:0", "power-event", "--word", "7"});
    tool({"ls"}); /* every FRU laid out: the next ls changes nothing */
    auto before = tool_test::storedContainers();
    qeld::injectImageWriteFailure(30);
    ToolRun replaced = tool({"init", "--force"});
    EXPECT_EQ(replaced.status, EXIT_FAILED);
    // The same command ran before the first snapshot, so a difference between the two can only
    // come from the failed init.
    tool({"ls"});
    EXPECT_TRUE(tool_test::sameStore(tool_test::storedContainers(), before)) << "the old store was not kept";
}

// Two different reasons get two different texts: 8:3:1 is no address of the chassis at all, while
// the location of 10:3:0 is taken by 9:3:0, which the message names.
TEST_F(ToolExitsTest, AnAddressTheStoreLacksIsExplained) {
    initSample();
    ToolRun outside = tool({"show", "8:3:1"});
    EXPECT_EQ(outside.status, EXIT_FAILED);
    EXPECT_EQ(outside.err, "orvane: the store holds no FRU 8:3:1: it is not an address of this chassis "
                           "(orvane kinds lists them)\n");
    ToolRun shared = tool({"show", "10:3:0"});
    EXPECT_EQ(shared.err, "orvane: the store holds no FRU 10:3:0; /chassis/cp/ex3/io3 is 9:3:0 here\n");
}

TEST_F(ToolExitsTest, GlobalOptionsMayComeBeforeTheCommand) {
    initSample();
    ToolRun after = runTool({"ls", "--store", store(), "--json"});
    ToolRun before = runTool({"--store", store(), "--json", "ls"});
    // Checked first, since two runs that both failed could agree on an empty output.
    ASSERT_EQ(before.status, EXIT_DONE) << before.err;
    EXPECT_EQ(before.out, after.out);
    EXPECT_EQ(runTool({"--store", store(), "show", "8:0:0"}).status, EXIT_DONE);
}

// The folder of the library may be any, but the path has to end in the soname that the program was
// linked with.
TEST(ToolVersion, NamesTheToolAndTheLibraryItRunsWith) {
    ToolRun run = runProgram({"--version"});
    EXPECT_EQ(run.status, EXIT_DONE) << run.err;
    EXPECT_TRUE(tool_test::matches(run.out, "^orvane [0-9]+\\.[0-9]+\\.[0-9]+\nlibOrvane [0-9]+\\.[0-9]+\\.[0-9]+ "
                                            "\\([^)]*libOrvane\\.so\\.1\\)\n$"))
        << run.out;
}

} // namespace
