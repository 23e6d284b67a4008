// The store-free commands: location paths and packet tags.
#include "tool_fixture.h"

using nlohmann::json;
using tool_test::runTool;
using tool_test::ToolRun;

namespace {

// The indices are strings because they go to the tool as command-line words; this also lets a case
// give one in hexadecimal.
struct PathCase {
    const char* kind;
    const char* index1;
    const char* index2;
    const char* path;
};

// Index2 can select several path levels at once: 13 under kind 14 gives p1/b1/d2. For kinds 0, 8
// and 10 the expected path shows no trace of it. The last case passes 0xC and expects ex12 and
// io12, so hexadecimal input must print as decimal.
TEST(ToolPath, PrintsTheLibrarysLocationPath) {
    const PathCase cases[] = {
        {"0", "1", "0", "/chassis/cp"},
        {"8", "3", "0", "/chassis/cp/ex3/sb3"},
        {"10", "7", "0", "/chassis/cp/ex7/io7"},
        {"13", "2", "5", "/chassis/cp/ex2/sb2/p2/e0"},
        {"14", "3", "13", "/chassis/cp/ex3/sb3/p1/b1/d2"},
        {"19", "0xC", "3", "/chassis/cp/ex12/io12/wpcidimm3"},
    };
    for (const PathCase& c : cases) {
        ToolRun run = runTool({"path", c.kind, c.index1, c.index2});
        EXPECT_EQ(run.status, EXIT_DONE) << run.err;
        EXPECT_EQ(run.out, std::string(c.path) + "\n");
    }
    // The colon form replaces the three separate words. The named store does not exist, yet a path
    // must still come back, with inStore false. Comparing the whole object makes an added or
    // dropped field fail too.
    json fru = runTool({"path", "8:3:0", "--json", "--store", "/nonexistent"}).json();
    EXPECT_EQ(fru, (json{{"path", "/chassis/cp/ex3/sb3"}, {"kind", 8}, {"index1", 3}, {"index2", 0}, {"name", "8:3:0"},
                         {"inStore", false}, {"schemaVersion", 1}}));
    ToolRun malformed = runTool({"path", "9:2"});
    EXPECT_EQ(malformed.status, EXIT_USAGE);
    EXPECT_NE(malformed.err.find("'9:2' is not KIND:INDEX1:INDEX2"), std::string::npos) << malformed.err;
}

TEST(ToolPath, RejectsAddressesOutsideTheChassis) {
    // Each address breaks a range of its own kind: kind 8 takes index1 0 to 12 and index2 0 only,
    // so both 8:13:0 and 8:3:1 are refused, while kind 0 takes index1 0 or 1.
    const std::vector<std::vector<std::string>> outside = {
        {"14", "3", "255"}, {"8", "13", "0"}, {"0", "5", "5"}, {"8", "3", "1"}, {"19", "255", "255"}};
    for (const auto& address : outside) {
        std::vector<std::string> args{"path"};
        args.insert(args.end(), address.begin(), address.end());
        ToolRun run = runTool(args);
        EXPECT_EQ(run.status, EXIT_USAGE) << address[0] << " " << address[1] << " " << address[2];
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find("is not a FRU address of this chassis"), std::string::npos) << run.err;
    }
}

struct TagCase {
    // TYPE may be a number or a class letter: F stands for 248 and C for 192 in the cases below.
    std::vector<std::string> encode; /* TYPE DENSE LENGTH */
    const char* bytes;
    int type;
    int dense;
    long long payloadLength;
    const char* record; /* null: none */
};

// The cases cover tags of one, two, three, four and six bytes. In F800144B the bytes after F8 are
// 0x00144B: the low 12 bits, 0x44B, are length 1099 and the bits above give dense 1. In C050 the
// low five bits of 0x50 are length 16 and the rest gives dense 2. In FDFF00001000 dense 511 fills
// nine bits, the lowest bit of FD and all of FF, and the last four bytes hold length 4096.
const TagCase kTags[] = {
    {{"248", "1", "1099"}, "F800144B", 248, 1, 1099, "InstallationR"},
    {{"F", "1", "183"}, "F80010B7", 248, 1, 183, "ManR"},
    {{"C", "2", "16"}, "C050", 192, 2, 16, "Power_SummaryR"},
    {{"240", "1", "32"}, "F000A0", 240, 1, 32, "Temperature_HistoryR"},
    {{"0", "15", "7"}, "7F", 0, 15, 7, nullptr},
    {{"252", "511", "4096"}, "FDFF00001000", 252, 511, 4096, nullptr},
};

TEST(ToolTag, EncodeAndDecodeAgreeWithTheCodec) {
    for (const TagCase& c : kTags) {
        std::vector<std::string> args{"tag", "encode"};
        args.insert(args.end(), c.encode.begin(), c.encode.end());
        args.push_back("--json");
        ToolRun encoded = runTool(args);
        ASSERT_EQ(encoded.status, EXIT_DONE) << encoded.err;
        json tag = encoded.json();
        EXPECT_EQ(tag["tag"], c.bytes);

        ToolRun decoded = runTool({"tag", "decode", c.bytes, "--json"});
        ASSERT_EQ(decoded.status, EXIT_DONE) << decoded.err;
        // Decoding must rebuild the same object that encoding printed, so the field checks below
        // hold for both directions.
        EXPECT_EQ(decoded.json(), tag) << c.bytes;
        EXPECT_EQ(tag["type"], c.type);
        EXPECT_EQ(tag["dense"], c.dense);
        EXPECT_EQ(tag["payloadLength"], c.payloadLength);
        // A tag without a known record must report JSON null, not an empty string or a missing
        // name.
        EXPECT_EQ(tag["record"], c.record ? json(c.record) : json(nullptr));
    }
}

TEST(ToolTag, DecodeTextShowsTheFieldsAndTheRecord) {
    // The bytes are one argument with spaces inside, where the table above passes them unspaced.
    ToolRun run = runTool({"tag", "decode", "F8 00 14 4B"});
    EXPECT_EQ(run.status, EXIT_DONE) << run.err;
    EXPECT_EQ(run.out,
              "tag             F8 00 14 4B\n"
              "type            248 (F)\n"
              "dense           1\n"
              "payload length  1099\n"
              "tag size        4 bytes\n"
              "record          InstallationR\n");
}

} // namespace

namespace {

TEST(ToolKinds, ListsEachKindWithItsChassisIndicesAndRecords) {
    ToolRun run = runTool({"kinds", "--json"});
    ASSERT_EQ(run.status, EXIT_DONE) << run.err;
    json kinds = run.json()["kinds"];
    // The checks below index the array by kind number, so a wrong size has to stop the test first.
    ASSERT_EQ(kinds.size(), 24u);
    EXPECT_EQ(kinds[14]["pattern"], "/chassis/cp/ex#/sb#/p#/b#/d#");
    EXPECT_EQ(kinds[17]["pattern"], "/chassis/cp/ex#/io#/c3v#");
    EXPECT_EQ(kinds[14]["index2"].size(), 32u);
    EXPECT_EQ(kinds[0]["index1"], (json{0, 1}));
    json temperature = kinds[8]["records"][5];
    // A record kept by instance lists its instance numbers, while an event record such as
    // Power_EventsR gives a capacity instead.
    EXPECT_EQ(temperature, (json{{"record", "Temperature_HistoryR"}, {"segment", "TH, CB"}, {"instances", {0, 1, 2, 3, 4}}}));
    EXPECT_EQ(kinds[8]["records"][2], (json{{"record", "Power_EventsR"}, {"segment", "PE"}, {"capacity", 50}}));
    /* the ranges are those path accepts, and no more */
    for (const json& kind : kinds) {
        // The last index listed is taken as the highest. For kind 8 that is 12 and 0: path must
        // accept 8 12 0 and refuse 8 13 0 and 8 0 1. Each refusal moves one index past its end and
        // leaves the other at 0, so a failure points to one range.
        const std::string k = std::to_string(kind["kind"].get<int>());
        const std::string last1 = std::to_string(kind["index1"].back().get<int>());
        const std::string last2 = std::to_string(kind["index2"].back().get<int>());
        EXPECT_EQ(runTool({"path", k, last1, last2}).status, EXIT_DONE) << k;
        EXPECT_EQ(runTool({"path", k, std::to_string(kind["index1"].back().get<int>() + 1), "0"}).status, EXIT_USAGE) << k;
        EXPECT_EQ(runTool({"path", k, "0", std::to_string(kind["index2"].back().get<int>() + 1)}).status, EXIT_USAGE) << k;
    }
    ToolRun text = runTool({"kinds"});
    // The spacing between columns is left open, but the leading newline ties the match to the
    // start of a row. The number in parentheses is the capacity, 50 for Power_EventsR as in the
    // JSON above.
    EXPECT_TRUE(tool_test::matches(text.out, "\n8 +/chassis/cp/ex#/sb# +0-12 +0 +ManR InstallationR\\(5\\) Power_EventsR\\(50\\)"))
        << text.out;
}

} // namespace
