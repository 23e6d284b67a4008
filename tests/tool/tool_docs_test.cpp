// The man page built from the tool's help: every command with its options,
// the sections an operator looks for, and nothing of the build folder.
#include "tool_fixture.h"

#include <cstdio>

namespace {

// Unpacks the page through a gzip pipe. An empty string means failure: popen may succeed in
// starting a shell although gzip or the page is missing, so the caller has to check for it.
std::string manPage() {
    std::string text;
    FILE* pipe = popen(("gzip -dc " + std::string(ORVANE_MAN_PAGE)).c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    // Exactly n bytes are appended, since fread does not end the buffer with a null. A read of 0
    // ends the loop.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

size_t occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    // The search resumes one character after each match, so overlapping matches count separately.
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
    return count;
}

TEST(ToolManPage, HasEveryCommandItsOptionsAndTheOperatorsSections) {
    const std::string page = manPage();
    ASSERT_FALSE(page.empty()) << ORVANE_MAN_PAGE;
    // Each heading must occur exactly once, so a section written twice fails just as a missing one
    // does.
    for (const char* section : {".SH NAME", ".SH SYNOPSIS", ".SH DESCRIPTION", ".SH OPTIONS", ".SH \"EXIT STATUS\"",
                                ".SH ENVIRONMENT", ".SH FILES", ".SH EXAMPLES", ".SH \"SEE ALSO\""})
        EXPECT_EQ(occurrences(page, section), 1u) << section;
    for (const char* variable : {"ORVANE_STORE", "ORVANE_STATE_DIR", "ORVANE_MAINTENANCE", "QELD_DOOR"})
        EXPECT_NE(page.find(".B " + std::string(variable)), std::string::npos) << variable;
    for (const char* command : {"init", "ls", "show", "layout", "add", "set", "export", "import", "diff", "maintain",
                                "kinds", "path", "tag", "serve", "completion"})
        EXPECT_TRUE(tool_test::matches(page, "\n" + std::string(command) + "\n")) << command << " has no entry";
    // The page writes a hyphen as a backslash and a hyphen, so the options are searched for in
    // that escaped form.
    for (const char* option : {"dry\\-run", "replace\\-last", "\\-\\-now", "\\-\\-force", "\\-\\-listen", "\\-\\-word1"})
        EXPECT_NE(page.find(option), std::string::npos) << option;
    EXPECT_EQ(page.find(ORVANE_SOURCE_DIR), std::string::npos) << "the man page names the build folder";
    EXPECT_EQ(page.find("/build/"), std::string::npos);
    EXPECT_EQ(occurrences(page, "see and edit the FRU records"), 1u) << "the NAME line is said twice";
}

} // namespace
