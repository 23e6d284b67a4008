// The floors of the operator tool (tools/orvane/README.md): a file includes
// headers of its own floor and of the floors below it, as the
// orvane_tool_floor calls of tools/CMakeLists.txt declare them. The build
// stops a header that is not on a floor's include path; this check also
// stops what the build cannot see: a header reached by a path into another
// folder, and the stand-in's control API outside the sample chassis.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kToolDir = fs::path(ORVANE_SOURCE_DIR) / "tools" / "orvane";

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

/* Each floor and the floors its files may include: itself and every floor
 * below it. */
using Floors = std::map<std::string, std::set<std::string>>;

/* From the orvane_tool_floor(<floor> <floors below>...) calls, bottom
 * first; a floor below that is not declared yet is left out, and shows as
 * a floor that sees too little. */
Floors declaredFloors(const std::string& cmake) {
    Floors floors;
    const std::regex call(R"(\norvane_tool_floor\(([a-z_]+)((?: [a-z_]+)*)\))");
    for (std::sregex_iterator at(cmake.begin(), cmake.end(), call), end; at != end; ++at) {
        std::set<std::string>& sees = floors[(*at)[1]];
        sees.insert((*at)[1]);
        std::istringstream below((*at)[2]);
        for (std::string floor; below >> floor;) sees.insert(floors[floor].begin(), floors[floor].end());
    }
    return floors;
}

struct Include {
    std::string file;  /* relative to tools/orvane */
    int line;
    std::string named; /* what the quotes hold */
};

std::vector<Include> includesOf(const std::string& file, const std::string& text) {
    std::vector<Include> includes;
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::istringstream lines(text);
    int number = 0;
    for (std::string line; std::getline(lines, line);) {
        ++number;
        std::smatch match;
        if (std::regex_search(line, match, include)) includes.push_back({file, number, match[1]});
    }
    return includes;
}

std::string floorOf(const std::string& file) {
    return file.substr(0, file.find('/'));
}

std::string nameOf(const std::string& path) {
    return path.substr(path.find_last_of('/') + 1);
}

/* "file:line: why" for each include that breaks the floors; headers maps a
 * tool header's name to its floor. Includes of other headers (the
 * library's, the client interface) are the build's to check. */
std::vector<std::string> brokenIncludes(const Floors& floors, const std::map<std::string, std::string>& headers,
                                        const std::vector<Include>& includes) {
    std::vector<std::string> broken;
    for (const Include& include : includes) {
        const std::string where = include.file + ":" + std::to_string(include.line) + ": \"" + include.named + "\" ";
        const std::string floor = floorOf(include.file);
        const auto header = headers.find(nameOf(include.named));
        if (include.named == "qeld_control.h" && floor != "sample_chassis")
            broken.push_back(where + "is the stand-in's control API, for the sample chassis alone");
        if (header == headers.end()) continue;
        if (include.named.find('/') != std::string::npos)
            broken.push_back(where + "reaches into a folder: a floor's headers are included by name");
        const auto sees = floors.find(floor);
        if (sees == floors.end())
            broken.push_back(where + "is included from " + floor + ", which is no floor");
        else if (!sees->second.count(header->second))
            broken.push_back(where + "is on floor " + header->second + ", which " + floor + " does not stand on");
    }
    return broken;
}

struct ToolTree {
    std::map<std::string, std::string> headers; /* name: floor */
    std::vector<Include> includes;
    std::vector<std::string> loose;             /* files on no floor */
    std::vector<std::string> sharedNames;       /* a header name on two floors */
};

ToolTree readToolTree() {
    ToolTree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kToolDir)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string file = fs::relative(entry.path(), kToolDir).generic_string();
        if (file.find('/') == std::string::npos) tree.loose.push_back(file);
        if (ext == ".h" && !tree.headers.emplace(nameOf(file), floorOf(file)).second) tree.sharedNames.push_back(file);
        const std::vector<Include> includes = includesOf(file, readFile(entry.path()));
        tree.includes.insert(tree.includes.end(), includes.begin(), includes.end());
    }
    return tree;
}

TEST(ToolFloors, EveryFolderIsAFloorAndEveryFileOnOne) {
    const Floors floors = declaredFloors(readFile(fs::path(ORVANE_SOURCE_DIR) / "tools" / "CMakeLists.txt"));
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
    const ToolTree tree = readToolTree();
    EXPECT_TRUE(tree.loose.empty()) << tree.loose.front() << " is on no floor";
    EXPECT_TRUE(tree.sharedNames.empty()) << tree.sharedNames.front() << ": a header of that name is on another floor";
}

TEST(ToolFloors, IncludesReachOnlyTheirOwnFloorAndTheFloorsBelow) {
    const Floors floors = declaredFloors(readFile(fs::path(ORVANE_SOURCE_DIR) / "tools" / "CMakeLists.txt"));
    const ToolTree tree = readToolTree();
    ASSERT_GT(tree.includes.size(), 100u);
    std::string report;
    for (const std::string& line : brokenIncludes(floors, tree.headers, tree.includes)) report += line + "\n";
    EXPECT_EQ(report, "");
}

std::string stemOf(const std::string& path) {
    const std::string name = nameOf(path);
    return name.substr(0, name.find_last_of('.'));
}

/* A concept (x.h with x.cpp) that includes, through other concepts, its
 * own header: "a -> b -> a", or empty. Within a floor too, arrows go one
 * way only. */
std::string includeCycle(const std::map<std::string, std::string>& headers, const std::vector<Include>& includes) {
    std::map<std::string, std::set<std::string>> uses;
    for (const Include& include : includes)
        if (headers.count(nameOf(include.named)) && stemOf(include.named) != stemOf(include.file))
            uses[stemOf(include.file)].insert(stemOf(include.named));
    std::map<std::string, int> state; /* 1: on the path, 2: done */
    std::vector<std::string> path;
    std::function<std::string(const std::string&)> visit = [&](const std::string& concept) -> std::string {
        state[concept] = 1;
        path.push_back(concept);
        for (const std::string& used : uses[concept]) {
            if (state[used] == 1) {
                std::string cycle;
                for (auto at = std::find(path.begin(), path.end(), used); at != path.end(); ++at) cycle += *at + " -> ";
                return cycle + used;
            }
            if (state[used] == 0) {
                const std::string found = visit(used);
                if (!found.empty()) return found;
            }
        }
        state[concept] = 2;
        path.pop_back();
        return std::string();
    };
    for (const auto& concept : uses)
        if (state[concept.first] == 0) {
            const std::string found = visit(concept.first);
            if (!found.empty()) return found;
        }
    return std::string();
}

TEST(ToolFloors, NoConceptIncludesItselfThroughOthers) {
    const ToolTree tree = readToolTree();
    EXPECT_EQ(includeCycle(tree.headers, tree.includes), "");
    // A made-up cycle is found.
    EXPECT_EQ(includeCycle({{"a.h", "f"}, {"b.h", "f"}}, {{"f/a.cpp", 1, "b.h"}, {"f/b.cpp", 1, "a.h"}}), "a -> b -> a");
}

// The check itself, on a made-up tool: it must catch each way up.
TEST(ToolFloors, TheCheckCatchesEachWayUp) {
    const Floors floors = declaredFloors("\norvane_tool_floor(low)\norvane_tool_floor(mid low)\n"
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
        EXPECT_EQ(brokenIncludes(floors, headers, {c.include}).empty(), !c.broken)
            << c.include.file << " including " << c.include.named;
    EXPECT_TRUE(brokenIncludes(declaredFloors("\norvane_tool_floor(sample_chassis)\n"), {},
                               {{"sample_chassis/a.cpp", 1, "qeld_control.h"}})
                    .empty());
}

} // namespace
