// A command line that forgives and values with their meaning: a mistyped
// command, record, option or path gets the nearest word; path takes an
// address in either form and says whether the store holds it; set without a
// member writes nothing; a ring entry's word is a time, shown in UTC and
// taken as ISO 8601; ls shows chosen ManR members, the names a site file
// gives them, and with --all the chassis's absent FRUs.
#include "tool_fixture.h"

#include <cstdlib>

using nlohmann::json;
using tool_test::runTool;
using tool_test::ToolRun;

namespace {

class ToolOperatorWords : public tool_test::ToolStoreTest {
protected:
    void SetUp() override { initSample(); }
    ~ToolOperatorWords() override {
        unsetenv("ORVANE_SITE_FILE");
        std::remove((store() + ".site").c_str());
    }
};

TEST_F(ToolOperatorWords, AMistypedWordGetsTheNearestOneAndAWordUnlikeAnyNone) {
    struct Case {
        std::vector<std::string> args;
        const char* says; /* null: no suggestion */
    } const cases[] = {
        {{"sho", "8:2:0"}, "orvane: unknown command 'sho'; did you mean 'show'?\n"},
        {{"add", "8:2:0", "power-evnt", "--word", "1"}, "orvane: unknown record 'power-evnt'; did you mean 'power-event'?\n"},
        {{"set", "8:2:0", "temprature"}, "orvane: unknown record 'temprature'; did you mean 'temperature'?\n"},
        {{"journal", "lst"}, "orvane: unknown command 'lst'; did you mean 'list'?\n"},
        {{"show", "8:2:0", "--jsn"}, "orvane: unknown option '--jsn'; did you mean '--json'?\n"},
        {{"show", "/chassis/cp/ex2/sb5"},
         "'/chassis/cp/ex2/sb5' is the location path of no FRU of this chassis; did you mean '/chassis/cp/ex2/sb2'?"},
        {{"show", "/chassis/cp/ex2/sb2/"},
         "'/chassis/cp/ex2/sb2/' is the location path of no FRU of this chassis; did you mean '/chassis/cp/ex2/sb2'?"},
        {{"frobnicate"}, nullptr},
        {{"show", "/nothing/like/it"}, nullptr},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        ToolRun run = tool(args);
        EXPECT_EQ(run.status, EXIT_USAGE) << args[0];
        EXPECT_EQ(run.out, "");
        if (c.says)
            EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
        else
            EXPECT_EQ(run.err.find("did you mean"), std::string::npos) << run.err;
    }
}

TEST_F(ToolOperatorWords, PathTakesEitherFormSaysWhetherTheStoreHoldsItAndGivesAPathsAddresses) {
    ToolRun held = tool({"path", "9:2:0"});
    EXPECT_EQ(held.status, EXIT_DONE) << held.err;
    EXPECT_EQ(held.out, "/chassis/cp/ex2/io2\n");
    EXPECT_EQ(held.err, "");
    ToolRun absent = tool({"path", "14", "3", "13"});
    EXPECT_EQ(absent.status, EXIT_DONE);
    EXPECT_EQ(absent.out, "/chassis/cp/ex3/sb3/p1/b1/d2\n");
    EXPECT_EQ(absent.err, "note: the store " + store() + " holds no FRU at 14:3:13\n");
    EXPECT_EQ(tool({"path", "14:3:13", "--json"}).json()["inStore"], false);
    EXPECT_EQ(tool({"path", "9", "2"}).status, EXIT_USAGE);

    ToolRun addresses = tool({"path", "--address", "/chassis/cp/ex0/io0"});
    EXPECT_EQ(addresses.status, EXIT_DONE) << addresses.err;
    EXPECT_EQ(addresses.out, "9:0:0\n10:0:0  (not in the store)\n11:0:0  (not in the store)\n12:0:0  (not in the store)\n");
    const json listed = tool({"path", "--address", "/chassis/cp/ex1/sb1", "--json"}).json();
    EXPECT_EQ(listed["addresses"], (json::array({json{{"name", "8:1:0"}, {"inStore", true}}})));
}

TEST_F(ToolOperatorWords, SetWithoutAMemberWritesNothing) {
    QELD_DOOR = store().c_str();
    const auto before = tool_test::storedContainers();
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"set", "8:1:0", "power-summary"},
          std::vector<std::string>{"set", "8:1:0", "temperature", "--instance", "1"}}) {
        ToolRun run = tool(args);
        EXPECT_EQ(run.status, EXIT_USAGE) << args[2];
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("needs a member to write"), std::string::npos) << run.err;
    }
    EXPECT_TRUE(tool_test::sameStore(before, tool_test::storedContainers()));
}

/* The ring entry's word in text and JSON, and ISO 8601 on the way in. */
TEST_F(ToolOperatorWords, ARingEntrysWordIsATimeInUtcAndTakesIso8601) {
    struct Case {
        const char* given;
        long long stored; /* -1: refused */
    } const cases[] = {
        {"2024-01-05", 1704412800},
        {"2024-01-05T10:30:00Z", 1704450600},
        {"2024-01-05T10:30", 1704450600},
        {"2024-01-05 11:30:00+01:00", 1704450600},
        {"2024-01-05T05:30-0500", 1704450600},
        {"2024-02-29", 1709164800},
        {"0x65A1B2C3", 0x65A1B2C3},
        {"2023-02-29", -1},
        {"2024-01-05T24:00", -1},
        {"1969-12-31T23:59:59Z", -1},
        {"2106-02-07T06:28:16Z", -1},
        {"yesterday", -1},
    };
    for (const Case& c : cases) {
        ToolRun add = tool({"add", "8:1:0", "power-event", "--word", c.given, "--byte", "1"});
        if (c.stored < 0) {
            EXPECT_EQ(add.status, EXIT_USAGE) << c.given;
            EXPECT_NE(add.err.find("nor an ISO 8601 time"), std::string::npos) << add.err;
            continue;
        }
        ASSERT_EQ(add.status, EXIT_DONE) << c.given << ": " << add.err;
        const json entries = tool({"show", "8:1:0", "--json"}).json()["records"]["Power_EventsR"]["entries"];
        EXPECT_EQ(entries.back()["eventWord"], c.stored) << c.given;
    }
    const json newest = tool({"show", "8:1:0", "--json"}).json()["records"]["Power_EventsR"]["entries"].back();
    EXPECT_EQ(newest["eventWordUtc"], "2024-01-12T21:44:35Z");
    EXPECT_NE(tool({"show", "8:1:0"}).out.find("1705095875 (0x65A1B2C3) 2024-01-12T21:44:35Z"), std::string::npos);
    /* a member that is no time stays a number */
    EXPECT_EQ(tool({"add", "8:1:0", "power-event", "--word", "1", "--byte", "2024-01-05"}).status, EXIT_USAGE);
    EXPECT_EQ(tool({"show", "8:1:0", "--json"}).json()["records"]["ManR"]["record"].count("manWordUtc"), 0u);
}

TEST_F(ToolOperatorWords, LsShowsChosenMembersTheSitesNamesAndAbsentFrus) {
    ToolRun columns = tool({"ls", "--columns", "manBlock3,manBlock5"});
    EXPECT_EQ(columns.status, EXIT_DONE) << columns.err;
    EXPECT_TRUE(tool_test::matches(columns.out, "^PATH +KIND +INDEX1 +INDEX2 +STATE +HEALTH +MANBLOCK3 +MANBLOCK5\n"))
        << columns.out;
    EXPECT_TRUE(tool_test::matches(columns.out, "\n/chassis/cp/ex1/sb1 +8 +1 +0 +present +healthy +\"3700800\" +"
                                                "\"OS232508010065\"\n"))
        << columns.out;
    EXPECT_EQ(tool({"ls", "--columns", "manBlok5"}).status, EXIT_USAGE);

    std::ofstream(store() + ".site") << "# this site's names\nmanBlock1 = board\n  manBlock5=serial  \nnot a line\n"
                                        "eventWord = time\n";
    setenv("ORVANE_SITE_FILE", (store() + ".site").c_str(), 1);
    ToolRun named = tool({"ls"});
    EXPECT_EQ(named.status, EXIT_DONE);
    EXPECT_TRUE(tool_test::matches(named.out, "\n/chassis/cp/ex1/sb1 +8 +1 +0 +present +healthy +\"System board, 4 "
                                              "processor sockets, 32 DIMM slots\" +\"OS232508010065\"\n"))
        << named.out;
    EXPECT_TRUE(tool_test::matches(named.out, "HEALTH +BOARD +SERIAL\n")) << named.out;
    EXPECT_NE(named.err.find(".site:4: not MEMBER = NAME"), std::string::npos) << named.err;
    EXPECT_NE(named.err.find(".site:5: not MEMBER = NAME"), std::string::npos) << named.err;
    EXPECT_EQ(tool({"ls", "--columns", "serial", "--json"}).json()["frus"][0]["members"].count("manBlock5"), 1u);
    EXPECT_TRUE(tool_test::matches(tool({"show", "8:1:0"}).out, "\n  manBlock5 +\"OS232508010065\" +\\(serial\\)\n"));
    EXPECT_EQ(tool({"show", "8:1:0", "--json"}).json()["records"]["ManR"]["siteNames"]["manBlock5"], "serial");

    /* one image moved away: absent under --all, not listed without */
    std::filesystem::rename(store() + "/k09-01-00_ex1-io1.eeprom", store() + ".moved");
    ToolRun all = tool({"ls", "--all", "--columns", "manBlock5"});
    EXPECT_EQ(all.status, EXIT_DONE) << all.err;
    EXPECT_TRUE(tool_test::matches(all.out, "\n/chassis/cp/ex1/io1 +9 +1 +0 +absent +- +-\n")) << all.out;
    EXPECT_EQ(tool({"ls"}).out.find("/chassis/cp/ex1/io1 "), std::string::npos);
    json absent;
    const json listing = tool({"ls", "--all", "--json"}).json();
    for (const json& fru : listing["frus"])
        if (fru["name"] == "9:1:0") absent = fru;
    EXPECT_EQ(absent["present"], false);
    EXPECT_EQ(absent.count("health"), 0u);
    EXPECT_GT(listing["frus"].size(), 46u);
    std::filesystem::rename(store() + ".moved", store() + "/k09-01-00_ex1-io1.eeprom");
}

} // namespace
