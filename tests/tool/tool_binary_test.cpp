// The built orvane program, run as an operator runs it: each command a
// process of its own over one store directory, so that what one command
// writes the next one reads from the EEPROM images.
#include "tool_fixture.h"

#include <set>
#include <sstream>

using nlohmann::json;
using tool_test::ToolRun;

namespace {

/* The built program, and several of its processes at once. */
class ToolBinaryTest : public tool_test::ToolProgramTest {
protected:
    /* Starts the program with args and --store, its output appended to the
     * files named: many programs may share them, as a terminal. */
    pid_t start(std::vector<std::string> args, const std::string& outPath, const std::string& errPath) const {
        args.push_back("--store");
        args.push_back(store());
        // From here the child must not return into the test: it ends in execv or _exit. The parent
        // passes on whatever fork gave, and a failed one, -1, is turned into a failed status by
        // finished().
        const pid_t child = fork();
        if (child == 0) {
            // O_APPEND puts each write at the current end of the file, so programs sharing it do
            // not overwrite one another's output.
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            // _exit and not exit, so the child neither flushes buffers copied from the test
            // process nor runs its exit handlers. 126 means the output could not be set up, 127
            // that the program could not be started.
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>(ORVANE_TOOL_BINARY)};
            for (std::string& arg : args) argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            execv(ORVANE_TOOL_BINARY, argv.data());
            _exit(127);
        }
        return child;
    }

    /* The exit status of a started program, or -1. */
    static int finished(pid_t child) {
        int status = 0;
        // The check for child > 0 matters: waitpid with -1 waits for any child and could take the
        // status of another program. A program ended by a signal also gives -1, as it has no exit
        // status.
        return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    /* Runs the programs at once; the exit statuses, and their joint output. */
    std::vector<int> together(const std::vector<std::vector<std::string>>& commands, std::string& out,
                              std::string& err) const {
        const std::string outPath = store() + ".shared-out", errPath = store() + ".shared-err";
        std::vector<pid_t> children;
        // Everything is started before anything is waited for; otherwise the programs would run
        // one after another. Waiting in the same order keeps each status at the index of its
        // command.
        for (const std::vector<std::string>& args : commands) children.push_back(start(args, outPath, errPath));
        std::vector<int> statuses;
        for (pid_t child : children) statuses.push_back(finished(child));
        out = tool_test::slurp(outPath);
        err = tool_test::slurp(errPath);
        // The files are opened for appending, so leaving them would mix this output into that of
        // the next call; the test with several rounds calls this repeatedly.
        std::remove(outPath.c_str());
        std::remove(errPath.c_str());
        return statuses;
    }

};

TEST_F(ToolBinaryTest, ASessionOfCommandsSharesTheStoreOnDisk) {
    initProgram();
    if (HasFatalFailure()) return;
    ToolRun ls = program({"ls", "--json"});
    ASSERT_EQ(ls.status, EXIT_DONE) << ls.err;
    EXPECT_EQ(ls.json()["frus"].size(), 46u);

    ToolRun before = program({"show", "/chassis/cp/ex0/sb0", "--json"});
    ASSERT_EQ(before.status, EXIT_DONE) << before.err;
    json events = before.json()["records"]["Power_EventsR"]["entries"];
    ASSERT_FALSE(events.empty());

    ToolRun add = program({"add", "/chassis/cp/ex0/sb0", "power-event", "--word", "0xCAFE", "--byte", "3"});
    ASSERT_EQ(add.status, EXIT_DONE) << add.err;
    ToolRun after = program({"show", "8:0:0", "--json"});
    ASSERT_EQ(after.status, EXIT_DONE) << after.err;
    json now = after.json()["records"]["Power_EventsR"]["entries"];
    // The word is also shown as a time in seconds since 1970: 0xCAFE is 51966, which is 14 h 26
    // min 6 s.
    EXPECT_EQ(now.back(), (json{{"eventWord", 0xCAFE}, {"eventWordUtc", "1970-01-01T14:26:06Z"}, {"eventByte", 3}}));
    // The ring holds 50 entries: 10 become 11, but 50 stay 50, the oldest making room.
    EXPECT_EQ(now.size(), std::min<size_t>(events.size() + 1, 50));

    ToolRun layout = program({"layout", "8:0:0"});
    EXPECT_TRUE(tool_test::matches(layout.out, "segment FD .* length 2949 ")) << layout.out;

    ToolRun bad = program({"add", "8:0:0", "power-event", "--word", "0x100000000"});
    EXPECT_EQ(bad.status, EXIT_USAGE);
    // The refused word, 2^32, is one more than 32 bits hold, and the entries read back are those
    // from before it.
    EXPECT_EQ(program({"show", "8:0:0", "--json"}).json()["records"]["Power_EventsR"]["entries"], now);
}

TEST_F(ToolBinaryTest, ACorruptedImageFailsItsFruOnlyWithTheLibraryCode) {
    initProgram();
    if (HasFatalFailure()) return;
    // Takes whichever image is in the middle of the list; the FRU it belongs to is learnt from the
    // listing below and not assumed.
    std::filesystem::path victim = images()[images().size() / 2];
    {
        // The stream opens the image without emptying it, and the block around it closes the file,
        // so the changed bytes are written before ls runs.
        std::fstream image(victim, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(std::streamoff(std::filesystem::file_size(victim) / 2));
        image.put('\xA5').put('\x5A').put('\xA5');
    }

    ToolRun ls = program({"ls", "--json"});
    ASSERT_EQ(ls.status, EXIT_FAILED) << ls.err;
    EXPECT_TRUE(tool_test::matches(ls.err, "(^|\n)orvane: [^\n]+ is unreadable: FRU_BAD_DATA: [^\n]+; "
                                           "the daemon cannot open its container: [^\n]*`orvane init --from FILE FRU`[^\n]*\n"))
        << ls.err;
    EXPECT_FALSE(tool_test::matches(ls.err, "(^|\n)orvane: [^\n]*\n(.*\n)*orvane: ")) << "one failure line: " << ls.err;
    std::vector<json> broken;
    const json frus = ls.json()["frus"];
    for (const json& fru : frus) {
        EXPECT_TRUE(fru["present"].get<bool>()) << "a damaged FRU is there, only unreadable";
        if (fru["health"] != "healthy") broken.push_back(fru);
    }
    ASSERT_EQ(broken.size(), 1u) << ls.out;
    EXPECT_EQ(broken[0]["health"], "unreadable");
    EXPECT_EQ(broken[0]["error"], "FRU_BAD_DATA");

    ToolRun show = program({"show", broken[0]["name"].get<std::string>()});
    EXPECT_EQ(show.status, EXIT_FAILED);
    EXPECT_TRUE(tool_test::matches(show.err, "^orvane: no record of [^\n]+ unreadable: FRU_BAD_DATA: [^\n]+\n$")) << show.err;

    // The damaged image might belong to one of these two, so that one is skipped; the others must
    // still be readable.
    for (const char* healthy : {"0:0:0", "2:1:0"})
        if (broken[0]["name"] != healthy) {
            EXPECT_EQ(program({"show", healthy}).status, EXIT_DONE) << healthy;
        }
}

TEST_F(ToolBinaryTest, AddsRunAtOnceAllLand) {
    initProgram();
    if (HasFatalFailure()) return;
    const json before = program({"show", "8:0:0", "--json"}).json()["records"]["Power_EventsR"]["entries"];
    const size_t adds = 50 - before.size(); /* the ring drops none */
    std::vector<std::vector<std::string>> commands;
    for (size_t i = 0; i < adds; ++i)
        commands.push_back({"add", "8:0:0", "power-event", "--word", std::to_string(7000 + i)});
    std::string out, err;
    const std::vector<int> statuses = together(commands, out, err);
    EXPECT_EQ(std::vector<int>(adds, EXIT_DONE), statuses) << err;
    const json entries = program({"show", "8:0:0", "--json"}).json()["records"]["Power_EventsR"]["entries"];
    std::set<unsigned> words;
    for (const json& entry : entries) words.insert(entry["eventWord"].get<unsigned>());
    size_t lost = 0;
    for (size_t i = 0; i < adds; ++i) lost += words.count(unsigned(7000 + i)) == 0;
    std::printf("[ figures  ] %zu adds at once: %zu failed, %zu lost\n", adds,
                size_t(std::count_if(statuses.begin(), statuses.end(), [](int s) { return s != EXIT_DONE; })), lost);
    EXPECT_EQ(0u, lost);
}

TEST_F(ToolBinaryTest, SetsOfOneMemberEachRunAtOnceKeepEveryMember) {
    initProgram();
    if (HasFatalFailure()) return;
    int lostMembers = 0;
    constexpr int kRounds = 5;
    for (int round = 1; round <= kRounds; ++round) {
        // A new value each round, 1000 to 5000, so a member still holding the value of an earlier
        // round counts as lost. All three sets change one record, so a program that wrote back a
        // stale copy of it would undo its neighbours' members.
        const std::string value = std::to_string(round * 1000);
        std::string out, err;
        const std::vector<int> statuses = together({{"set", "8:0:0", "power-summary", "--word1", value},
                                                    {"set", "8:0:0", "power-summary", "--word2", value},
                                                    {"set", "8:0:0", "power-summary", "--word3", value}},
                                                   out, err);
        EXPECT_EQ(std::vector<int>(3, EXIT_DONE), statuses) << err;
        const json summary = program({"show", "8:0:0", "--json"}).json()["records"]["Power_SummaryR"]["record"];
        for (const char* member : {"summaryWord1", "summaryWord2", "summaryWord3"})
            lostMembers += summary[member].get<unsigned>() != unsigned(round * 1000);
    }
    std::printf("[ figures  ] %d rounds of three sets at once: %d members lost\n", kRounds, lostMembers);
    EXPECT_EQ(0, lostMembers);
}

TEST_F(ToolBinaryTest, FailuresOfCommandsRunAtOnceAreWholeLines) {
    initProgram();
    if (HasFatalFailure()) return;
    constexpr size_t kCommands = 24;
    /* 13:0:2 starts with no power event: there is no newest one to replace. */
    const std::vector<std::vector<std::string>> commands(
        kCommands, {"add", "13:0:2", "power-event", "--replace-last", "--word", "1"});
    std::string out, err;
    EXPECT_EQ(std::vector<int>(kCommands, EXIT_FAILED), together(commands, out, err));
    std::istringstream lines(err);
    // Counting the matching lines completes the check of their form: 24 commands must give 24
    // whole messages, so one that is missing, or merged into another, is noticed.
    size_t whole = 0;
    for (std::string line; std::getline(lines, line);) {
        /* the one command that laid the FRU out says so, in a line of its own */
        if (tool_test::matches(line, "^note: laid out the writable section of 1 FRU \\(13:0:2\\)$")) continue;
        EXPECT_TRUE(tool_test::matches(line, "^FRU_NO_SUCH_ENTRY: [^()]+ \\(--replace-last: Power_EventsR of .* holds no "
                                             "entry to replace\\)$"))
            << line;
        ++whole;
    }
    EXPECT_EQ(kCommands, whole);
}

} // namespace
