// The built orvane program, run as an operator runs it: each command a
// process of its own over one store directory, so that what one command
// writes the next one reads from the EEPROM images.
#include "tool_fixture.h"

using nlohmann::json;
using tool_test::ToolRun;

namespace {

using ToolBinaryTest = tool_test::ToolProgramTest;

TEST_F(ToolBinaryTest, ASessionOfCommandsSharesTheStoreOnDisk) {
    initProgram();
    // A failed ASSERT inside initProgram() returns from that function only, so the test has to
    // stop itself.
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
    // The event was added by path and is read back by address; both name the same FRU.
    ToolRun after = program({"show", "8:0:0", "--json"});
    ASSERT_EQ(after.status, EXIT_DONE) << after.err;
    json now = after.json()["records"]["Power_EventsR"]["entries"];
    EXPECT_EQ(now.back(), (json{{"eventWord", 0xCAFE}, {"eventByte", 3}}));
    // The list holds at most 50 events. Six events become seven, but a full list stays at min(51,
    // 50) = 50 with the new event last.
    EXPECT_EQ(now.size(), std::min<size_t>(events.size() + 1, 50));

    ToolRun layout = program({"layout", "8:0:0"});
    EXPECT_TRUE(tool_test::matches(layout.out, "segment FD .* length 2949 ")) << layout.out;

    // This is 2^32, one more than a 32-bit word can hold. It has to be refused as a usage error
    // and not cut down to 0; the list read next must be unchanged.
    ToolRun bad = program({"add", "8:0:0", "power-event", "--word", "0x100000000"});
    EXPECT_EQ(bad.status, EXIT_USAGE);
    EXPECT_EQ(program({"show", "8:0:0", "--json"}).json()["records"]["Power_EventsR"]["entries"], now);
}

TEST_F(ToolBinaryTest, ACorruptedImageFailsItsFruOnlyWithTheLibraryCode) {
    initProgram();
    if (HasFatalFailure()) return;
    std::filesystem::path victim = images()[images().size() / 2];
    {
        // Opening for both reading and writing keeps the file's contents, so only three bytes in
        // the middle change. The block closes the stream, which puts them on disk before the
        // program starts.
        std::fstream image(victim, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(std::streamoff(std::filesystem::file_size(victim) / 2));
        image.put('\xA5').put('\x5A').put('\xA5');
    }

    ToolRun ls = program({"ls", "--json"});
    ASSERT_EQ(ls.status, EXIT_FAILED) << ls.err;
    EXPECT_TRUE(tool_test::matches(ls.err, "(^|\n)FRU_BAD_DATA: [^\n]+ cannot be read\\)\n")) << ls.err;
    // The lookahead lets FRU_BAD_DATA through and rejects a line that starts with the tool's own
    // prefix or another library code.
    EXPECT_FALSE(tool_test::matches(ls.err, "(^|\n)(orvane|FRU_(?!BAD_DATA))")) << "one failure line: " << ls.err;
    std::vector<json> broken;
    const json frus = ls.json()["frus"];
    for (const json& fru : frus)
        if (!fru["present"].get<bool>()) broken.push_back(fru);
    ASSERT_EQ(broken.size(), 1u) << ls.out;
    EXPECT_EQ(broken[0]["error"], "FRU_BAD_DATA");

    ToolRun show = program({"show", broken[0]["name"].get<std::string>()});
    EXPECT_EQ(show.status, EXIT_FAILED);
    EXPECT_TRUE(tool_test::matches(show.err, "^FRU_BAD_DATA: [^\n]+\n$")) << show.err;

    // The damaged image is picked by its position in the list, so it could be one of these two;
    // that one is left out.
    for (const char* healthy : {"0:0:0", "2:1:0"})
        if (broken[0]["name"] != healthy) {
            EXPECT_EQ(program({"show", healthy}).status, EXIT_DONE) << healthy;
        }
}

} // namespace
