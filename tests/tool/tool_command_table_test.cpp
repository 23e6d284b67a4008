// The command table describes each command once: every command's file and
// definition has an entry, and the help, the man page and the --read-only
// refusal say what the table says (the completion: tool_completion_test).
#include "tool_fixture.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>

#include "command_table.h"

using tool_test::manPage;
using tool_test::runTool;
using tool_test::ToolRun;

namespace {

namespace fs = std::filesystem;

const fs::path kToolDir = fs::path(ORVANE_SOURCE_DIR) / "tools" / "orvane";

std::set<std::string> entryNames() {
    std::set<std::string> names;
    for (size_t i = 0; i < kCommandTableSize; ++i) names.insert(kCommandTable[i].name);
    return names;
}

std::string firstWord(const std::string& name) {
    return name.substr(0, name.find(' '));
}

/* A command's file or definition that the table does not name is a command
 * the tool never offers, or offers past the refusal and the completion. */
TEST(ToolCommandTable, NamesEveryCommandFileAndDefinition) {
    const std::set<std::string> names = entryNames();
    std::set<std::string> firstWords;
    for (const std::string& name : names) firstWords.insert(firstWord(name));
    for (const auto& file : fs::directory_iterator(kToolDir / "commands")) {
        const std::string base = file.path().filename().string();
        const std::string suffix = "_command.cpp";
        if (base.size() <= suffix.size() || base.compare(base.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
        EXPECT_EQ(firstWords.count(base.substr(0, base.size() - suffix.size())), 1u) << base << " has no entry";
    }
    const std::string declarations = tool_test::slurp((kToolDir / "commands" / "command_definition.h").string()) +
                                     tool_test::slurp((kToolDir / "command_line" / "command_table.h").string());
    const std::string table = tool_test::slurp((kToolDir / "command_line" / "command_table.cpp").string());
    const std::regex declared("std::unique_ptr<CommandDefinition> (define\\w+)\\(CLI::App\\*");
    size_t definitions = 0;
    for (std::sregex_iterator it(declarations.begin(), declarations.end(), declared), end; it != end; ++it, ++definitions)
        EXPECT_TRUE(std::regex_search(table, std::regex("\\b" + (*it)[1].str() + "\\}"))) << (*it)[1] << " has no entry";
    EXPECT_GE(definitions, kCommandTableSize - 2) << "the declarations were not found";

    EXPECT_EQ(names.size(), kCommandTableSize) << "an entry is given twice";
    std::set<std::string> groups;
    for (size_t i = 0; i < kCommandTableSize; ++i) {
        const CommandEntry& entry = kCommandTable[i];
        const std::string name = entry.name;
        if (!entry.define) groups.insert(name);
        if (name.find(' ') != std::string::npos) {
            EXPECT_EQ(groups.count(firstWord(name)), 1u) << name << " comes before its group or under a runnable command";
        }
        EXPECT_FALSE(!entry.define && (entry.writes.what || entry.operands || entry.inspectOnly))
            << name << ": a group runs nothing, so writes and takes nothing";
    }
}

/* --help-all, of which the man page is made, heads each entry with its line
 * of help, and has no heading that is no entry: only the records of add and
 * set, which are their command's options, stand under an entry. */
TEST(ToolCommandTable, HelpHeadsEveryEntryWithItsHelpAndNothingElse) {
    const ToolRun all = runTool({"--help-all"});
    ASSERT_EQ(all.status, EXIT_DONE) << all.err;
    for (size_t i = 0; i < kCommandTableSize; ++i) {
        const std::string heading = "\norvane " + std::string(kCommandTable[i].name) + ":\n  " + kCommandTable[i].help + "\n";
        EXPECT_NE(all.out.find(heading), std::string::npos) << kCommandTable[i].name;
    }
    const std::set<std::string> names = entryNames();
    const std::regex heading("\norvane ([a-z -]+):\n");
    for (std::sregex_iterator it(all.out.begin(), all.out.end(), heading), end; it != end; ++it) {
        const std::string name = (*it)[1];
        if (names.count(name)) continue;
        const std::string owner = name.substr(0, name.rfind(' '));
        EXPECT_TRUE(owner == "add" || owner == "set") << "orvane " << name << " is no entry";
    }
    const ToolRun top = runTool({"--help"});
    for (size_t i = 0; i < kCommandTableSize; ++i) {
        const std::string name = kCommandTable[i].name;
        if (name.find(' ') != std::string::npos) continue;
        const std::string listed = "\n  " + name + std::string(28 - name.size(), ' ') + kCommandTable[i].help + "\n";
        EXPECT_NE(top.out.find(listed), std::string::npos) << name << " is not in the tool's help";
    }
}

/* The page heads each entry; its own words list the inspecting commands as
 * the table marks them (the completion too is marked, since the FRU names
 * it lists come through the library, but reads no EEPROM: the page's list is
 * of the commands that read FRUs). */
TEST(ToolCommandTable, ManPageHeadsEveryEntryAndListsTheInspectingCommands) {
    const std::string page = manPage();
    ASSERT_FALSE(page.empty()) << ORVANE_MAN_PAGE;
    for (size_t i = 0; i < kCommandTableSize; ++i)
        EXPECT_NE(page.find(".SS \"orvane " + std::string(kCommandTable[i].name) + ":\"\n"), std::string::npos)
            << kCommandTable[i].name;
    std::set<std::string> inspecting;
    for (size_t i = 0; i < kCommandTableSize; ++i)
        if (kCommandTable[i].inspectOnly && std::string(kCommandTable[i].name) != "completion")
            inspecting.insert(kCommandTable[i].name);
    const std::string include = tool_test::slurp((kToolDir / "command_line" / "orvane.h2m").string());
    std::smatch listed;
    ASSERT_TRUE(std::regex_search(include, listed, std::regex("The inspecting commands\n\\.RB \\(([^)]*)\\)")));
    std::set<std::string> onPage;
    const std::string words = listed[1];
    const std::regex word("[a-z]+");
    for (std::sregex_iterator it(words.begin(), words.end(), word), end; it != end; ++it) onPage.insert(it->str());
    EXPECT_EQ(onPage, inspecting);
}

/* A line on which each writer would run and write, as far as the parse
 * goes. Every writer of the table is here, so a new one is refused here too. */
const std::map<std::string, std::vector<std::string>> kWriterLines = {
    {"init", {"init"}},
    {"add", {"add", "8:0:0", "power-event", "--word", "1"}},
    {"set", {"set", "8:0:0", "temperature", "--instance", "0"}},
    {"import", {"import", "chassis.orvx"}},
    {"journal prune", {"journal", "prune"}},
    {"journal discard", {"journal", "discard", "some.journal", "--yes"}},
    {"maintain", {"maintain"}},
    {"serve --maintain", {"serve", "--maintain"}},
};

/* Refused before anything is opened (the store named does not exist), with
 * the table's words; and the --read-only help names the table's writers. */
TEST(ToolCommandTable, ReadOnlyRefusesEachWriterOfTheTableAndItsHelpNamesThem) {
    std::set<std::string> writers;
    std::string helpList;
    for (size_t i = 0; i < kCommandTableSize; ++i) {
        const CommandEntry& entry = kCommandTable[i];
        if (!entry.writes.what) continue;
        writers.insert(writerName(entry));
        helpList += (helpList.empty() ? "" : ", ") + writerName(entry);
        const auto line = kWriterLines.find(writerName(entry));
        if (line == kWriterLines.end()) continue;
        std::vector<std::string> args{"--read-only", "--store", "/nonexistent/store"};
        args.insert(args.end(), line->second.begin(), line->second.end());
        const ToolRun run = runTool(args);
        EXPECT_EQ(run.status, EXIT_USAGE) << line->first;
        EXPECT_EQ(run.err, "orvane: --read-only: orvane " + writerName(entry) + " writes " + entry.writes.what +
                               "; nothing written\n")
            << line->first;
    }
    std::set<std::string> tried;
    for (const auto& line : kWriterLines) tried.insert(line.first);
    EXPECT_EQ(tried, writers) << "a writer of the table has no line here, or a line names no writer";

    const ToolRun help = runTool({"--help"});
    EXPECT_NE(help.out.find("a command that writes (" + helpList + ") refuses with exit 2"), std::string::npos)
        << help.out;
    /* The option that keeps a writer from writing is honoured. */
    const ToolRun dryRun = runTool({"--read-only", "--store", "/nonexistent/store", "import", "chassis.orvx", "--dry-run"});
    EXPECT_EQ(dryRun.err.find("--read-only:"), std::string::npos) << dryRun.err;
}

/* The line is parsed once: what it says holds wherever it says it. */
TEST(ToolCommandTable, OneParseDecidesJsonAndTheFullHelp) {
    struct Case {
        std::vector<std::string> args;
        int status;
        bool jsonError;
    } const cases[] = {
        {{"show", "1:9:0", "--json=true", "--store", "/nonexistent/store"}, EXIT_FAILED, true},
        {{"show", "1:9:0", "--json", "--store", "/nonexistent/store"}, EXIT_FAILED, true},
        {{"show", "1:9:0", "--json=false", "--store", "/nonexistent/store"}, EXIT_FAILED, false},
        {{"--json=true", "sho"}, EXIT_USAGE, true},
        {{"sho", "--json"}, EXIT_USAGE, true},
    };
    for (const Case& c : cases) {
        const ToolRun run = runTool(c.args);
        EXPECT_EQ(run.status, c.status) << c.args[0] << " " << c.args[1] << " " << c.args[2];
        EXPECT_EQ(run.out.find("\"error\"") != std::string::npos, c.jsonError) << c.args[0] << " " << run.out;
        if (c.jsonError) {
            EXPECT_EQ(run.json()["error"]["exitStatus"], c.status) << run.out;
        }
    }
    const ToolRun plain = runTool({"--help-all"});
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--json", "--help-all"}, {"--help-all", "--json"}, {"--read-only", "--help-all"}}) {
        const ToolRun help = runTool(args);
        EXPECT_EQ(help.status, EXIT_DONE) << args[0] << " " << help.err;
        EXPECT_EQ(help.out, plain.out) << args[0];
    }
}

} // namespace
