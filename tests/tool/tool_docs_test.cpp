// The man page built from the tool's help: every command with its options,
// the sections an operator looks for, and nothing of the build folder.
#include "tool_fixture.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

using tool_test::manPage;

// Each search resumes one character past the last hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The exact count lets the tests tell a text said once from one repeated or left
// out.
size_t occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

TEST(ToolManPage, HasEveryCommandItsOptionsAndTheOperatorsSections) {
    const std::string page = manPage();
    // An empty page has to stop the test here, since the checks below that a text is absent would
    // pass on it.
    ASSERT_FALSE(page.empty()) << ORVANE_MAN_PAGE;
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH \"EXIT STATUS\"",
                                ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES", ".SH \"SEE ALSO\""})
        EXPECT_EQ(occurrences(page, section), 1u) << section;
    for (const char* variable : {"ORVANE_STORE", "ORVANE_STATE_DIR", "ORVANE_MAINTENANCE", "QELD_DOOR"})
        EXPECT_NE(page.find(".B " + std::string(variable)), std::string::npos) << variable;
    // The newlines on both sides ask for the command alone on its line; without them "ls" would be
    // found inside "tools" and "set" inside "offset".
    for (const char* command : {"init", "ls", "show", "layout", "add", "set", "export", "import", "diff", "maintain",
                                "kinds", "path", "tag", "serve", "completion"})
        EXPECT_TRUE(tool_test::matches(page, "\n" + std::string(command) + "\n")) << command << " has no entry";
    // The page is roff source, where a hyphen to be typed as such is written with a backslash, so
    // --now is looked for as \-\-now.
    for (const char* option : {"dry\\-run", "replace\\-last", "\\-\\-now", "\\-\\-force", "\\-\\-listen", "\\-\\-word1"})
        EXPECT_NE(page.find(option), std::string::npos) << option;
    EXPECT_EQ(page.find(ORVANE_SOURCE_DIR), std::string::npos) << "the man page names the build folder";
    EXPECT_EQ(page.find("/build/"), std::string::npos);
    EXPECT_EQ(occurrences(page, "see and edit the FRU records"), 1u) << "the NAME line is said twice";
}

/* What an operator reads first: a heading per command, the options every
 * command takes once, the state folder where the library keeps it, and
 * only documents the package installs where the page says they are. */
TEST(ToolManPage, HeadsEachCommandListsTheGlobalOptionsOnceAndPointsOnlyToInstalledDocuments) {
    const std::string page = manPage();
    ASSERT_FALSE(page.empty()) << ORVANE_MAN_PAGE;
    for (const char* heading : {".SS \"orvane init:\"\n.IP\n", ".SS \"orvane add power-event:\"\n.IP\n",
                                ".SS \"orvane journal show:\"\n.IP\n"})
        EXPECT_NE(page.find(heading), std::string::npos) << heading;
    EXPECT_EQ(occurrences(page, "\\fB\\-\\-store\\fR DIR\n"), 1u);
    EXPECT_EQ(occurrences(page, "\\fB\\-\\-read\\-only\\fR\nwrite nothing"), 1u);
    EXPECT_EQ(page.find("orvane\\-state"), std::string::npos) << "the state folder as earlier versions kept it";
    EXPECT_NE(page.find(".I /var/lib/orvane/"), std::string::npos);

    // Two steps up from the page lead to the build folder: /b/man/page gives /b, which is what
    // cmake --install needs.
    const std::string build = std::filesystem::path(ORVANE_MAN_PAGE).parent_path().parent_path().string();
    // mkdtemp writes the chosen name over the X's, so this must be a writable array; from then on
    // prefix is the folder's real path.
    char prefix[] = "/tmp/orvane-install-XXXXXX";
    ASSERT_NE(mkdtemp(prefix), nullptr);
    // Only the Tool component is installed, so a document that belongs to another component counts
    // as missing. The prefix stands in for /usr: /usr/share/doc/orvane/serve.md is looked for in
    // share/doc/orvane below it.
    const std::string install = "cmake --install " + build + " --component Tool --prefix " + prefix + " > /dev/null";
    ASSERT_EQ(std::system(install.c_str()), 0) << install;
    std::regex document("/usr/share/doc/orvane/(\\.I\\s*|\\.IR\\s*)?([^ )\n]*)");
    size_t documents = 0;
    for (std::sregex_iterator it(page.begin(), page.end(), document), end; it != end; ++it) {
        std::string name = (*it)[2].str();
        // The roff escapes go before the name is used as a file name: json\-output.md becomes
        // json-output.md.
        name.erase(std::remove(name.begin(), name.end(), '\\'), name.end());
        // A mention of the folder alone captures no name; it is neither checked nor counted.
        if (name.empty()) continue;
        ++documents;
        EXPECT_TRUE(std::filesystem::exists(std::string(prefix) + "/share/doc/orvane/" + name)) << name;
    }
    /* the SEE ALSO list names its documents in the folder */
    for (const char* name : {"records.md", "json-output.md", "orvane-output.schema.json", "host-coordination.md", "serve.md"})
        EXPECT_TRUE(std::filesystem::exists(std::string(prefix) + "/share/doc/orvane/" + std::string(name))) << name;
    // Without a lower bound, a pattern that matched nothing would pass the loop above unnoticed.
    EXPECT_GE(documents, 2u);
    std::filesystem::remove_all(prefix);
}

} // namespace
