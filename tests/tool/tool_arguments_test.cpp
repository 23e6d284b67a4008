// The operator tool's command line: bad arguments exit 2 with usage and
// write nothing, every command has help, a missing store says how to make
// one, and the value syntax of numbers and blocks.
#include "tool_fixture.h"

#include <unistd.h>

#include "argument_values.h"

using tool_test::runTool;
using tool_test::storedContainers;
using tool_test::ToolRun;

namespace {

class ToolArgumentsTest : public tool_test::ToolStoreTest {
protected:
    void SetUp() override {
        initSample();
        tool({"show", "8:0:0"}); /* laid out, so that only a faulty command could change it now */
    }
};

// storeCommand picks the runner. True goes through the fixture's tool(), false hands args to
// runTool() just as written, which the empty store directory row needs because it gives --store
// itself. why is the label printed when a row fails.
struct BadLine {
    const char* why;
    std::vector<std::string> args;
    bool storeCommand;
};

// Numeric rows sit one step past a limit: kind 24 after 23, index 256 after 255, and 4294967296,
// which is 2^32, for a 32-bit word. The same goes for tags: type 0 keeps its dense part in four
// bits, so 16 is the first value that does not fit, and F80014 is a 4-byte tag with its last byte
// gone.
const BadLine kBadLines[] = {
    {"no command", {}, false},
    {"unknown command", {"list"}, false},
    {"unknown option", {"ls", "--bogus"}, true},
    {"empty store directory", {"ls", "--store", ""}, false},
    {"FRU name of no form", {"show", "bogus"}, true},
    {"kind above 23", {"show", "24:0:0"}, true},
    {"index above 255", {"layout", "8:256:0"}, true},
    {"two parts", {"show", "8:0"}, true},
    {"path of no FRU kind", {"show", "/chassis/cp/ex1/sb2"}, true},
    {"FRU missing", {"show"}, true},
    {"word above 32 bits", {"add", "8:0:0", "power-event", "--word", "4294967296"}, true},
    {"byte above 255", {"add", "8:0:0", "power-event", "--byte", "256"}, true},
    {"negative number", {"add", "8:0:0", "power-event", "--word", "-1"}, true},
    {"number with junk", {"add", "8:0:0", "power-event", "--word", "12abc"}, true},
    {"block too long", {"add", "8:0:0", "install", "--block4", "abc"}, true},
    {"bad hex block", {"add", "8:0:0", "soft-error", "--block", "hex:0G"}, true},
    {"option of another record", {"add", "8:0:0", "power-event", "--block1", "x"}, true},
    {"no record kind", {"add", "8:0:0"}, true},
    {"unknown record kind", {"add", "8:0:0", "reboot"}, true},
    {"instance above 255", {"set", "8:0:0", "temperature", "--instance", "300"}, true},
    {"path kind above 23", {"path", "24", "0", "0"}, false},
    {"path index not a number", {"path", "8", "x", "0"}, false},
    {"tag type unknown", {"tag", "encode", "1", "0", "0"}, false},
    {"tag dense too large", {"tag", "encode", "0", "16", "0"}, false},
    {"tag bytes not hex", {"tag", "decode", "zz"}, false},
    {"tag bytes cut short", {"tag", "decode", "F80014"}, false},
    {"no tag type starts FE", {"tag", "decode", "FE"}, false},
};

TEST_F(ToolArgumentsTest, BadArgumentsExitTwoWithUsageAndWriteNothing) {
    // One snapshot covers the whole table and is compared once after the loop, so a row that wrote
    // something fails the test without being named; the per-row checks below carry the label
    // instead.
    auto before = storedContainers();
    for (const BadLine& line : kBadLines) {
        ToolRun run = line.storeCommand ? tool(line.args) : runTool(line.args);
        EXPECT_EQ(run.status, EXIT_USAGE) << line.why << "\n" << run.err;
        EXPECT_FALSE(run.err.empty()) << line.why;
        // Standard output has to stay empty, so that a script reading it never takes a usage
        // message for a result.
        EXPECT_EQ(run.out, "") << line.why;
    }
    EXPECT_TRUE(tool_test::sameStore(storedContainers(), before));
}

TEST_F(ToolArgumentsTest, AParseErrorIsItsLineAndAPointerToTheCommandsHelp) {
    ToolRun run = tool({"add", "8:0:0", "power-event", "--byte", "256"});
    // The pattern is anchored at both ends and [^\n]* cannot cross a line, so the error is exactly
    // two lines: the fault with the offending value, then the pointer to the help of this command
    // and record kind.
    EXPECT_TRUE(tool_test::matches(run.err, "^orvane: [^\n]*'256' is not a number from 0 to 255[^\n]*\n"
                                            "run 'orvane add power-event --help' for the usage\n$"))
        << run.err;
    // An unknown command has no help of its own, so the pointer is to the general one. The first
    // line is cut off and the rest compared exactly; without any newline, npos + 1 wraps to 0 and
    // the whole text is compared, which fails.
    EXPECT_EQ(runTool({"lst"}).err.substr(runTool({"lst"}).err.find('\n') + 1), "run 'orvane --help' for the usage\n");
}

TEST(ToolHelp, EveryCommandHasHelpAndExitsZero) {
    // The rows with a FRU and a record kind before --help ask for that kind's own options. No
    // store is set up for this test, so help has to be printed without one.
    const std::vector<std::vector<std::string>> commands = {
        {"--help"}, {"init", "--help"}, {"ls", "--help"}, {"show", "--help"}, {"layout", "--help"},
        {"add", "--help"}, {"add", "8:0:0", "power-event", "--help"}, {"add", "8:0:0", "install", "--help"},
        {"add", "8:0:0", "soft-error", "--help"}, {"set", "--help"}, {"set", "8:0:0", "power-summary", "--help"},
        {"set", "8:0:0", "temperature", "--help"}, {"path", "--help"}, {"tag", "--help"},
        {"tag", "decode", "--help"}, {"tag", "encode", "--help"},
    };
    for (const auto& command : commands) {
        ToolRun run = runTool(command);
        EXPECT_EQ(run.status, EXIT_DONE) << command[0];
        EXPECT_NE(run.out.find("Usage:"), std::string::npos) << command[0] << " " << command.back();
    }
    EXPECT_NE(runTool({"add", "8:0:0", "install", "--help"}).out.find("--block6"), std::string::npos);
}

TEST_F(ToolArgumentsTest, CommandsOnAMissingStoreSayHowToMakeOne) {
    // The path lies inside a directory that exists, so nothing but the store itself is missing,
    // and a command that created it on the way would be caught by the last check.
    const std::string missing = store() + "/absent";
    const std::vector<std::vector<std::string>> commands = {
        {"ls"}, {"show", "8:0:0"}, {"layout", "8:0:0"}, {"add", "8:0:0", "power-event", "--word", "1"},
        {"set", "8:0:0", "power-summary", "--word1", "1"},
    };
    // Taken by value, because --store and the path are appended to the row.
    for (auto command : commands) {
        command.push_back("--store");
        command.push_back(missing);
        ToolRun run = runTool(command);
        EXPECT_EQ(run.status, EXIT_FAILED) << command[0];
        EXPECT_NE(run.err.find("orvane init --store " + missing), std::string::npos) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(missing));
}

TEST_F(ToolArgumentsTest, AFruTheStoreLacksIsAFailureNotAUsageError) {
    // Both spellings name the same FRU. Index 12 is well within 0 to 255, so the name passes the
    // argument checks and the failure comes from looking in the store, hence EXIT_FAILED and not
    // EXIT_USAGE.
    for (const char* fru : {"8:12:0", "/chassis/cp/ex12/sb12"}) {
        ToolRun run = tool({"show", fru});
        EXPECT_EQ(run.status, EXIT_FAILED) << fru;
        EXPECT_NE(run.err.find("the store holds no FRU"), std::string::npos) << run.err;
    }
}

TEST_F(ToolArgumentsTest, TheStoreDefaultsToOrvaneStoreElseChassisHere) {
    setenv("ORVANE_STORE", store().c_str(), 1);
    ToolRun fromEnvironment = runTool({"ls", "--json"});
    // Unset before the first assertion: an ASSERT that returned early would otherwise leave the
    // variable to later tests in this process, and the second half below needs it absent.
    unsetenv("ORVANE_STORE");
    ASSERT_EQ(fromEnvironment.status, EXIT_DONE) << fromEnvironment.err;
    EXPECT_EQ(fromEnvironment.json()["store"], store());

    std::string cwd = std::filesystem::current_path().string();
    // With no --store and no variable, the default is the relative name chassis, looked up in the
    // working directory. The directory is changed back before the results are judged, so a failed
    // expectation cannot leave later tests running elsewhere.
    ASSERT_EQ(chdir(store().c_str()), 0);
    ToolRun here = runTool({"ls"});
    ASSERT_EQ(chdir(cwd.c_str()), 0);
    EXPECT_EQ(here.status, EXIT_FAILED);
    EXPECT_NE(here.err.find("no store at chassis; make one with: orvane init --store chassis"), std::string::npos)
        << here.err;
}

struct NumberCase {
    const char* text;
    unsigned long long max;
    bool valid;
    unsigned long long value;
};

TEST(ToolArgumentValues, NumbersAreDecimalOrHexAndWithinTheirRange) {
    // A leading zero does not mean octal: 010 is 10, not 8. Signs, blanks and a bare 0x are
    // refused. The last two rows are 2^64 - 1, which still fits, and 2^64, which must be refused
    // and not wrap round to 0.
    const NumberCase cases[] = {
        {"0", 255, true, 0},         {"255", 255, true, 255},   {"256", 255, false, 0},
        {"0xFF", 255, true, 255},    {"0x100", 255, false, 0},  {"010", 255, true, 10},
        {"", 255, false, 0},         {"0x", 255, false, 0},     {"-1", 255, false, 0},
        {"+1", 255, false, 0},       {"1 ", 255, false, 0},     {"0xg", 255, false, 0},
        {"18446744073709551615", ~0ULL, true, ~0ULL},           {"18446744073709551616", ~0ULL, false, 0},
    };
    for (const NumberCase& c : cases) {
        // A marker value: a refused text must leave the caller's variable untouched, so 12345 has
        // to survive. It lies above the limit of 255, so no accepted value in those rows can be
        // mistaken for it.
        unsigned long long value = 12345;
        EXPECT_EQ(parseUnsigned(c.text, c.max, value), c.valid) << "'" << c.text << "'";
        EXPECT_EQ(value, c.valid ? c.value : 12345ULL) << "'" << c.text << "'";
    }
}

struct BlockCase {
    const char* text;
    size_t width;
    bool valid;
    std::vector<uint8_t> bytes;
};

TEST(ToolArgumentValues, BlocksAreTextOrHexPaddedToTheirWidth) {
    // Short values are filled with zero bytes at the end, so "a" in width 3 is 61 00 00. Empty
    // text is a block of zeros, but "hex:" with no digits is refused, as are an odd digit count
    // (A1B) and more bytes than the width (A1B2C3 in 2).
    const BlockCase cases[] = {
        {"ab", 2, true, {'a', 'b'}},   {"a", 3, true, {'a', 0, 0}},        {"", 2, true, {0, 0}},
        {"abc", 2, false, {}},         {"hex:A1b2", 2, true, {0xA1, 0xB2}}, {"hex:A1", 3, true, {0xA1, 0, 0}},
        {"hex:A1B", 2, false, {}},     {"hex:", 2, false, {}},              {"hex:A1B2C3", 2, false, {}},
    };
    for (const BlockCase& c : cases) {
        std::vector<uint8_t> bytes;
        // parseBlock answers with the problem in words, and an empty string means success. The
        // bytes are compared for accepted texts alone; what a refused one leaves in them is not
        // pinned down here.
        std::string problem = parseBlock(c.text, c.width, bytes);
        EXPECT_EQ(problem.empty(), c.valid) << "'" << c.text << "': " << problem;
        if (c.valid) {
            EXPECT_EQ(bytes, c.bytes) << "'" << c.text << "'";
        }
    }
}

} // namespace
