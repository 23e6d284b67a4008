// The bash completion the tool writes of itself completes its commands and
// each command's options, and nothing it does not know.
#include "tool_fixture.h"

#include <sstream>

#include "command_table.h"

using tool_test::runProgram;
using tool_test::ToolRun;

namespace {

/* What bash offers for the words typed so far, the last one partial. */
std::string completions(const std::string& script, const std::string& words) {
    char pattern[] = "/tmp/orvane-completion-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd >= 0) close(fd);
    std::ofstream(pattern) << script;
    std::string command = "bash -c 'source " + std::string(pattern) + "; COMP_WORDS=(" + words +
                          "); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); _orvane; echo \"${COMPREPLY[*]}\"' > " +
                          std::string(pattern) + ".out";
    int status = std::system(command.c_str());
    std::string offered = tool_test::slurp(std::string(pattern) + ".out");
    std::remove(pattern);
    std::remove((std::string(pattern) + ".out").c_str());
    return status == 0 ? offered : "bash failed";
}

TEST(ToolCompletion, CompletesCommandsAndTheirOptions) {
    ToolRun script = runProgram({"completion"});
    ASSERT_EQ(script.status, EXIT_DONE) << script.err;
    struct Case {
        const char* words;
        const char* offered;
    } const cases[] = {
        {"orvane ex", "export\n"},
        {"orvane \"\"", "init ls show layout add set export import journal diff maintain kinds path tag serve completion --help --version "
                      "--help-all --store --json --read-only --wait\n"},
        {"orvane add 8:0:0 po", "power-event\n"},
        {"orvane add 8:0:0 install --block", "--block1 --block2 --block3 --block4 --block5 --block6\n"},
        {"orvane show --st", "--store\n"},
        {"orvane --store chassis ls --r", "--read-only\n"},
        {"orvane tag en", "encode\n"},
        {"orvane bogus --", "--help --version --help-all --store --json --read-only --wait\n"}, /* a word it does not know is skipped */
    };
    for (const Case& c : cases) EXPECT_EQ(completions(script.out, c.words), c.offered) << c.words;
}

class ToolCompletionStore : public tool_test::ToolProgramTest {};

/* FRU names of the store the line names; folders for --store; files for
 * import and diff. The words start with the built program, which the
 * script asks for the names. */
TEST_F(ToolCompletionStore, CompletesFruNamesOfTheStoreFoldersAndFiles) {
    initProgram();
    if (HasFatalFailure()) return;
    ToolRun script = runProgram({"completion"});
    ASSERT_EQ(script.status, EXIT_DONE);
    const std::string tool = std::string(ORVANE_TOOL_BINARY) + " ";
    const std::string onStore = " --store " + store() + " ";
    std::ofstream(store() + ".export") << "{}";
    struct Case {
        std::string words, offered;
    } const cases[] = {
        {tool + "show" + onStore + "/chassis/cp/ex1/sb1/p1/", "/chassis/cp/ex1/sb1/p1/e0 /chassis/cp/ex1/sb1/p1/e1\n"},
        /* bash splits 8:1 at the colon and replaces only what follows it */
        {tool + "add" + onStore + "8 : 0", "0:0\n"},
        {tool + "show" + onStore + "8 : 1", "1:0\n"},
        {tool + "show" + onStore + "8 : 1 : ", "0\n"},
        {tool + "maintain" + onStore + "/chassis/ps", "/chassis/ps0 /chassis/ps1 /chassis/ps2 /chassis/ps3\n"},
        {tool + "ls --store " + store(), store() + "\n"},
        {tool + "diff " + store() + ".ex", store() + ".export\n"},
        {tool + "show --store " + store() + "/absent /chassis/ft", "\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(completions(script.out, c.words), c.offered) << c.words;
    std::remove((store() + ".export").c_str());
}

/* Each command of the table is offered the store's FRU names, and files,
 * exactly when the table says it takes them. */
TEST_F(ToolCompletionStore, OffersFrusAndFilesToTheCommandsOfTheTableThatTakeThem) {
    initProgram();
    if (HasFatalFailure()) return;
    ToolRun script = runProgram({"completion"});
    ASSERT_EQ(script.status, EXIT_DONE);
    const std::string exportFile = store() + ".export";
    std::ofstream(exportFile) << "{}";
    for (size_t i = 0; i < kCommandTableSize; ++i) {
        const CommandEntry& entry = kCommandTable[i];
        if (!entry.define) continue;
        std::string words = std::string(ORVANE_TOOL_BINARY);
        std::istringstream name(entry.name);
        for (std::string word; name >> word;) words += " " + word;
        const std::string frus = completions(script.out, words + " --store " + store() + " /chassis/ps");
        EXPECT_EQ(frus, entry.operands & kTakesFrus ? "/chassis/ps0 /chassis/ps1 /chassis/ps2 /chassis/ps3\n" : "\n")
            << entry.name;
        const std::string files = completions(script.out, words + " " + store() + ".ex");
        EXPECT_EQ(files, entry.operands & kTakesFiles ? exportFile + "\n" : "\n") << entry.name;
    }
    std::remove(exportFile.c_str());
}

} // namespace
