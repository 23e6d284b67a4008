/*
 * source_floors.cpp - the floors of a source tree and the includes that
 * break them (see source_floors.h).
 */
#include "source_floors.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace source_floors {

namespace fs = std::filesystem;

std::string readFile(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

Floors declaredFloors(const std::string& cmake, const std::string& function) {
    Floors floors;
    const std::regex call("\n" + function + R"(\(([a-z_]+)((?: [a-z_]+)*)\))");
    for (std::sregex_iterator at(cmake.begin(), cmake.end(), call), end; at != end; ++at) {
        std::set<std::string>& sees = floors[(*at)[1]];
        sees.insert((*at)[1]);
        std::istringstream below((*at)[2]);
        for (std::string floor; below >> floor;) {
            const auto declared = floors.find(floor);
            if (declared != floors.end()) sees.insert(declared->second.begin(), declared->second.end());
        }
    }
    return floors;
}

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

SourceTree readSourceTree(const fs::path& root) {
    SourceTree tree;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root)) {
        const std::string ext = entry.path().extension().string();
        if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
        const std::string file = fs::relative(entry.path(), root).generic_string();
        if (file.find('/') == std::string::npos) tree.loose.push_back(file);
        if (ext == ".h" && !tree.headers.emplace(nameOf(file), floorOf(file)).second) tree.sharedNames.push_back(file);
        const std::string& text = tree.texts[file] = readFile(entry.path());
        const std::vector<Include> includes = includesOf(file, text);
        tree.includes.insert(tree.includes.end(), includes.begin(), includes.end());
    }
    return tree;
}

std::vector<std::string> brokenIncludes(const Floors& floors, const std::map<std::string, std::string>& headers,
                                        const std::vector<Include>& includes) {
    std::vector<std::string> broken;
    for (const Include& include : includes) {
        const auto header = headers.find(nameOf(include.named));
        if (header == headers.end()) continue;
        const std::string where = include.file + ":" + std::to_string(include.line) + ": \"" + include.named + "\" ";
        const std::string floor = floorOf(include.file);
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

namespace {

std::string stemOf(const std::string& path) {
    const std::string name = nameOf(path);
    return name.substr(0, name.find_last_of('.'));
}

} // namespace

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

} // namespace source_floors
