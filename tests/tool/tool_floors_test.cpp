// The floors of the operator tool (tools/orvane/README.md): a file includes
// headers of its own floor and of the floors below it, as the
// orvane_tool_floor calls of tools/CMakeLists.txt declare them. The build
// stops a header that is not on a floor's include path; this check also
// stops what the build cannot see: a header reached by a path into another
// folder, and the stand-in's control API outside the sample chassis.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "source_floors.h"

namespace {

namespace fs = std::filesystem;
using namespace source_floors;

const fs::path kToolDir = fs::path(ORVANE_SOURCE_DIR) / "tools" / "orvane";

Floors toolFloors(const std::string& cmake) {
    return declaredFloors(cmake, "orvane_tool_floor");
}

/* The floors' rules, and the tool's own: the stand-in's control API is for
 * the sample chassis alone. */
std::vector<std::string> brokenToolIncludes(const Floors& floors, const std::map<std::string, std::string>& headers,
                                            const std::vector<Include>& includes) {
    std::vector<std::string> broken = brokenIncludes(floors, headers, includes);
    for (const Include& include : includes)
        if (include.named == "qeld_control.h" && floorOf(include.file) != "sample_chassis")
            broken.push_back(include.file + ":" + std::to_string(include.line) + ": \"" + include.named +
                             "\" is the stand-in's control API, for the sample chassis alone");
    return broken;
}

TEST(ToolFloors, EveryFolderIsAFloorAndEveryFileOnOne) {
    const Floors floors = toolFloors(readFile(fs::path(ORVANE_SOURCE_DIR) / "tools" / "CMakeLists.txt"));
    ASSERT_GE(floors.size(), 5u) << "the orvane_tool_floor calls are not found";
    std::set<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(kToolDir))
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    std::set<std::string> declared;
    for (const auto& floor : floors) declared.insert(floor.first);
    EXPECT_EQ(folders, declared);
    // The list the contract check and the fuzz build compile from.
    const std::string listed = readFile(kToolDir / "floors.cmake");
    for (const std::string& floor : declared)
        EXPECT_TRUE(std::regex_search(listed, std::regex("ORVANE_TOOL_FLOORS[^)]*\\b" + floor + "\\b")))
            << floor << " is not in floors.cmake";
    const SourceTree tree = readSourceTree(kToolDir);
    EXPECT_TRUE(tree.loose.empty()) << tree.loose.front() << " is on no floor";
    EXPECT_TRUE(tree.sharedNames.empty()) << tree.sharedNames.front() << ": a header of that name is on another floor";
}

TEST(ToolFloors, IncludesReachOnlyTheirOwnFloorAndTheFloorsBelow) {
    const Floors floors = toolFloors(readFile(fs::path(ORVANE_SOURCE_DIR) / "tools" / "CMakeLists.txt"));
    const SourceTree tree = readSourceTree(kToolDir);
    ASSERT_GT(tree.includes.size(), 100u);
    std::string report;
    for (const std::string& line : brokenToolIncludes(floors, tree.headers, tree.includes)) report += line + "\n";
    EXPECT_EQ(report, "");
}

TEST(ToolFloors, NoConceptIncludesItselfThroughOthers) {
    const SourceTree tree = readSourceTree(kToolDir);
    EXPECT_EQ(includeCycle(tree.headers, tree.includes), "");
    // A made-up cycle is found.
    EXPECT_EQ(includeCycle({{"a.h", "f"}, {"b.h", "f"}}, {{"f/a.cpp", 1, "b.h"}, {"f/b.cpp", 1, "a.h"}}), "a -> b -> a");
}

// The check itself, on a made-up tool: it must catch each way up.
TEST(ToolFloors, TheCheckCatchesEachWayUp) {
    const Floors floors = toolFloors("\norvane_tool_floor(low)\norvane_tool_floor(mid low)\n"
                                     "orvane_tool_floor(side low)\norvane_tool_floor(top mid side)\n");
    const std::map<std::string, std::string> headers{{"low.h", "low"}, {"mid.h", "mid"}, {"side.h", "side"},
                                                     {"top.h", "top"}};
    struct Case {
        Include include;
        bool broken;
    };
    const Case cases[] = {
        {{"top/a.cpp", 1, "low.h"}, false},          // down two floors
        {{"mid/a.cpp", 1, "mid.h"}, false},          // its own floor
        {{"mid/a.cpp", 1, "Orvane.h"}, false},       // not the tool's
        {{"low/a.cpp", 1, "mid.h"}, true},           // up
        {{"mid/a.h", 1, "top.h"}, true},             // up two floors
        {{"mid/a.cpp", 1, "side.h"}, true},          // across, to a floor beside it
        {{"top/a.cpp", 1, "../low/low.h"}, true},    // by a path, though down
        {{"top/a.cpp", 1, "qeld_control.h"}, true},  // the stand-in's control API
        {{"side/a.cpp", 1, "qeld_control.h"}, true}, // ... on any floor but the sample chassis
        {{"a.cpp", 1, "low.h"}, true},               // from no floor
    };
    for (const Case& c : cases)
        EXPECT_EQ(brokenToolIncludes(floors, headers, {c.include}).empty(), !c.broken)
            << c.include.file << " including " << c.include.named;
    EXPECT_TRUE(brokenToolIncludes(toolFloors("\norvane_tool_floor(sample_chassis)\n"), {},
                               {{"sample_chassis/a.cpp", 1, "qeld_control.h"}})
                    .empty());
}

} // namespace
