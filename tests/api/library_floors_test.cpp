// The floors of the library (lib/libOrvane/README.md): a file includes
// headers of its own floor and of the floors below it, as the
// orvane_library_floor calls of lib/libOrvane/CMakeLists.txt declare them,
// and whatever a header declares is defined on that header's floor. The
// build stops a header that is not on a floor's include path; this check
// also stops what the build cannot see: a header reached by a path, a
// concept that includes itself through others on one floor, a definition
// on a floor above (or beside) its declaration, which makes the floor of
// the declaration call up, a name declared in two headers, and the
// daemon's door read anywhere but in one place.
#include <gtest/gtest.h>

#include <algorithm>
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

const fs::path kLibraryDir = fs::path(ORVANE_SOURCE_DIR) / "lib" / "libOrvane";

Floors libraryFloors(const std::string& cmake) {
    return declaredFloors(cmake, "orvane_library_floor");
}

Floors builtFloors() {
    return libraryFloors(readFile(kLibraryDir / "CMakeLists.txt"));
}

/* What a C++ file declares and defines at namespace scope: functions and
 * variables by name, classes by name, and definitions by the name they are
 * written with ("Class::member", "orvane::f" or "f"). Anonymous
 * namespaces, class bodies and function bodies are not namespace scope,
 * nor is what is static or constexpr: what they hold is nobody else's to
 * use. */
struct Names {
    std::set<std::string> declared; /* functions and extern variables */
    std::set<std::string> classes;  /* classes and structs with a body */
    std::set<std::string> defined;  /* functions and variables */
};

/* The text without comments, preprocessor lines and the contents of string
 * and character literals, which could hold braces. */
std::string codeOf(const std::string& text) {
    std::string code;
    bool lineStart = true;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (c == '/' && next == '/') {
            i = std::min(text.find('\n', i), text.size()) - 1;
        } else if (c == '/' && next == '*') {
            i = std::min(text.find("*/", i + 2), text.size() - 2) + 1;
            code += ' ';
        } else if (c == '#' && lineStart) {
            for (; i < text.size() && (text[i] != '\n' || text[i - 1] == '\\'); ++i) {}
            code += '\n';
        } else if (c == '"' || c == '\'') {
            size_t end = i + 1;
            while (end < text.size() && text[end] != c) end += text[end] == '\\' ? 2 : 1;
            code += c;
            code += c;
            i = end;
        } else {
            code += c;
        }
        if (c == '\n' || (c == '#' && lineStart))
            lineStart = true;
        else if (c != ' ' && c != '\t')
            lineStart = false;
    }
    return code;
}

/* The name before the statement's first parenthesis ("orvane::f" of
 * "int orvane::f(int x)"), or empty when the parenthesis follows no name
 * or an '=' comes first (an initialised variable). */
std::string calledName(const std::string& statement) {
    static const std::regex name(R"(((?:\w+\s*::\s*)*~?\w+)\s*$)");
    const size_t paren = statement.find('(');
    if (paren == std::string::npos || statement.substr(0, paren).find('=') != std::string::npos) return "";
    std::smatch match;
    const std::string before = statement.substr(0, paren);
    if (!std::regex_search(before, match, name)) return "";
    const std::string qualified = std::regex_replace(match[1].str(), std::regex(R"(\s+)"), "");
    return qualified.find("operator") != std::string::npos ? "" : qualified;
}

std::string lastPart(const std::string& qualified) {
    const size_t at = qualified.rfind("::");
    return at == std::string::npos ? qualified : qualified.substr(at + 2);
}

/* The class of "Class::member" ("Class"), or empty when there is no
 * qualifier. */
std::string ownerOf(const std::string& qualified) {
    const size_t at = qualified.rfind("::");
    return at == std::string::npos ? "" : lastPart(qualified.substr(0, at));
}

/* The names of one file's namespace scope, by its braces: a statement
 * that opens a brace opens a namespace, a class or a body; one that ends
 * with ';' at namespace scope is a declaration, or the definition of a
 * variable. */
Names namesOf(const std::string& text) {
    static const std::regex named(R"(\bnamespace\s+\w+(\s*::\s*\w+)*\s*$)"), anonymous(R"(\bnamespace\s*$)");
    static const std::regex externC(R"(\bextern\s*""\s*$)");
    static const std::regex classHead(R"(\b(class|struct)\s+(\w+)[^()]*$)");
    static const std::regex externVariable(R"(\bextern\b[^(]*?\b(\w+)\s*(\[[^\]]*\])?\s*$)");
    static const std::regex variableDefinition(R"(^[\w\s:<>*&,]*?\b(\w+)\s*(\[[^\]]*\])?\s*=)");
    static const std::regex ownOnly(R"(^\s*(static|constexpr|using|typedef|friend|static_assert|enum|template)\b)");
    Names names;
    std::vector<char> scopes; /* 'n' namespace, 'a' anonymous, 'c' class, 'b' body */
    std::string statement;
    auto atNamespaceScope = [&] {
        for (char s : scopes)
            if (s != 'n') return false;
        return true;
    };
    for (const char c : codeOf(text)) {
        std::smatch match;
        if (c == '{') {
            if (!atNamespaceScope()) {
                scopes.push_back('b');
            } else if (std::regex_search(statement, named) || std::regex_search(statement, externC)) {
                scopes.push_back('n');
            } else if (std::regex_search(statement, anonymous)) {
                scopes.push_back('a');
            } else if (std::regex_search(statement, match, classHead)) {
                names.classes.insert(match[2]);
                scopes.push_back('c');
            } else {
                const std::string function = calledName(statement);
                if (!function.empty() && !std::regex_search(statement, ownOnly)) names.defined.insert(function);
                scopes.push_back('b');
            }
            statement.clear();
        } else if (c == '}') {
            if (!scopes.empty()) scopes.pop_back();
            statement.clear();
        } else if (c == ';') {
            if (atNamespaceScope() && !std::regex_search(statement, ownOnly)) {
                const std::string function = calledName(statement);
                if (std::regex_search(statement, match, externVariable))
                    names.declared.insert(match[1]);
                else if (!function.empty() && function.find("::") == std::string::npos)
                    names.declared.insert(function);
                else if (std::regex_search(statement, match, variableDefinition))
                    names.defined.insert(match[1]);
            }
            statement.clear();
        } else {
            statement += c;
        }
    }
    return names;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

/* "file: why" for each definition on another floor than the header that
 * declares it (a member of a class: the class's header), and for each name
 * two headers declare. */
std::vector<std::string> misplacedDefinitions(const std::map<std::string, std::string>& texts) {
    std::map<std::string, Names> files;
    std::set<std::string> classes; /* of every file, headers or not */
    for (const auto& file : texts) {
        files[file.first] = namesOf(file.second);
        classes.insert(files[file.first].classes.begin(), files[file.first].classes.end());
    }
    std::map<std::string, std::string> declaredIn; /* a name, or "Class::": its header */
    std::vector<std::string> broken;
    for (const auto& file : files) {
        if (!endsWith(file.first, ".h")) continue;
        for (const std::string& name : file.second.declared) {
            const auto first = declaredIn.emplace(name, file.first);
            if (!first.second)
                broken.push_back(file.first + ": " + name + " is declared in " + first.first->second + " too");
        }
        for (const std::string& name : file.second.classes) declaredIn.emplace(name + "::", file.first);
    }
    for (const auto& file : files) {
        if (!endsWith(file.first, ".cpp")) continue;
        for (const std::string& name : file.second.defined) {
            const std::string owner = ownerOf(name);
            const auto declaration = declaredIn.find(classes.count(owner) ? owner + "::" : lastPart(name));
            if (declaration != declaredIn.end() && floorOf(declaration->second) != floorOf(file.first))
                broken.push_back(file.first + ": " + name + " is declared in " + declaration->second + ", on floor " +
                                 floorOf(declaration->second));
        }
    }
    return broken;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string report;
    for (const std::string& line : lines) report += line + "\n";
    return report;
}

TEST(LibraryFloors, EveryFolderIsAFloorAndEveryFileOnOne) {
    const Floors floors = builtFloors();
    ASSERT_GE(floors.size(), 6u) << "the orvane_library_floor calls are not found";
    std::set<std::string> folders;
    for (const fs::directory_entry& entry : fs::directory_iterator(kLibraryDir))
        if (entry.is_directory()) folders.insert(entry.path().filename().string());
    std::set<std::string> declared;
    for (const auto& floor : floors) declared.insert(floor.first);
    EXPECT_EQ(folders, declared);
    const SourceTree tree = readSourceTree(kLibraryDir);
    EXPECT_TRUE(tree.loose.empty()) << tree.loose.front() << " is on no floor";
    EXPECT_TRUE(tree.sharedNames.empty()) << tree.sharedNames.front() << ": a header of that name is on another floor";
}

TEST(LibraryFloors, IncludesReachOnlyTheirOwnFloorAndTheFloorsBelow) {
    const SourceTree tree = readSourceTree(kLibraryDir);
    ASSERT_GT(tree.includes.size(), 100u);
    EXPECT_EQ(joined(brokenIncludes(builtFloors(), tree.headers, tree.includes)), "");
    EXPECT_EQ(includeCycle(tree.headers, tree.includes), "");
}

TEST(LibraryFloors, WhatAHeaderDeclaresIsDefinedOnItsFloor) {
    const SourceTree tree = readSourceTree(kLibraryDir);
    EXPECT_EQ(joined(misplacedDefinitions(tree.texts)), "");
}

TEST(LibraryFloors, TheDaemonsDoorIsReadInOnePlace) {
    const SourceTree tree = readSourceTree(kLibraryDir);
    std::vector<std::string> readers;
    for (const auto& file : tree.texts)
        if (std::regex_search(codeOf(file.second), std::regex(R"(\bQELD_DOOR\b)"))) readers.push_back(file.first);
    EXPECT_EQ(readers, std::vector<std::string>{"core/daemon_door.h"});
}

// The checks themselves, on a made-up library: each must catch its fault.
TEST(LibraryFloors, TheChecksCatchEachWayUp) {
    const Floors floors = libraryFloors("\norvane_library_floor(apart)\norvane_library_floor(low)\n"
                                        "orvane_library_floor(mid low)\norvane_library_floor(top mid apart)\n");
    const std::map<std::string, std::string> headers{{"low.h", "low"}, {"mid.h", "mid"}, {"top.h", "top"},
                                                     {"apart.h", "apart"}};
    struct Case {
        Include include;
        bool broken;
    };
    const Case cases[] = {
        {{"top/a.cpp", 1, "low.h"}, false},       // down two floors
        {{"top/a.cpp", 1, "apart.h"}, false},     // the floor apart, stood on
        {{"mid/a.cpp", 1, "Orvane.h"}, false},    // a public header
        {{"low/a.cpp", 1, "mid.h"}, true},        // up
        {{"low/a.h", 1, "top.h"}, true},          // up two floors
        {{"mid/a.cpp", 1, "apart.h"}, true},      // across, to the floor apart
        {{"apart/a.cpp", 1, "low.h"}, true},      // from the floor apart
        {{"top/a.cpp", 1, "../low/low.h"}, true}, // by a path, though down
        {{"a.cpp", 1, "low.h"}, true},            // from no floor
    };
    for (const Case& c : cases)
        EXPECT_EQ(brokenIncludes(floors, headers, {c.include}).empty(), !c.broken)
            << c.include.file << " including " << c.include.named;

    // Floors declared in a circle: the one declared first sees nothing of
    // the other, so an include along the circle is caught.
    const Floors circle = libraryFloors("\norvane_library_floor(a b)\norvane_library_floor(b a)\n");
    EXPECT_FALSE(brokenIncludes(circle, {{"b.h", "b"}}, {{"a/x.cpp", 1, "b.h"}}).empty());
    // Concepts in a circle on one floor.
    EXPECT_EQ(includeCycle({{"a.h", "f"}, {"b.h", "f"}}, {{"f/a.cpp", 1, "b.h"}, {"f/b.h", 1, "a.h"}}), "a -> b -> a");
}

TEST(LibraryFloors, TheDefinitionCheckCatchesADefinitionAboveItsDeclaration) {
    const std::string internal = "class Internal {\npublic:\n    static int step(int x);\n};\n";
    const std::string declared = "namespace orvane {\n/* a { in a comment */\nint lookUp(const char* s);\n"
                                 "extern const char kLock[];\n} // namespace orvane\n";
    struct Case {
        const char* what;
        std::map<std::string, std::string> tree;
        std::string broken; /* what the report names, or empty */
    };
    const Case cases[] = {
        {"each on its floor",
         {{"low/internal.h", internal}, {"low/names.h", declared},
          {"low/internal.cpp", "int Internal::step(int x) { return x; }\n"},
          {"low/names.cpp", "namespace orvane {\nint lookUp(const char* s) { return s[0] == '{'; }\n"
                            "const char kLock[] = \"{\";\n}\n"},
          {"top/user.cpp", "namespace {\nint lookUp(int) { return 0; }\n}\nint use() { return lookUp(1); }\n"}},
         ""},
        {"a member defined above its class",
         {{"low/internal.h", internal}, {"top/internal_part.cpp", "int Internal::step(int x) {\n    return x;\n}\n"}},
         "top/internal_part.cpp: Internal::step is declared in low/internal.h"},
        {"a function defined above its declaration",
         {{"low/names.h", declared}, {"top/look_up.cpp", "int orvane::lookUp(const char* s) { return *s; }\n"}},
         "top/look_up.cpp: orvane::lookUp is declared in low/names.h"},
        {"... inside its namespace",
         {{"low/names.h", declared}, {"top/look_up.cpp", "namespace orvane {\nint lookUp(const char*) {}\n}\n"}},
         "top/look_up.cpp: lookUp is declared in low/names.h"},
        {"a variable defined above its declaration",
         {{"low/names.h", declared}, {"top/lock.cpp", "namespace orvane {\nconst char kLock[] = \"x\";\n}\n"}},
         "top/lock.cpp: kLock is declared in low/names.h"},
        {"a name declared in two headers",
         {{"low/names.h", declared}, {"mid/more.h", "namespace orvane {\nextern const char kLock[];\n}\n"}},
         "kLock is declared in"},
    };
    for (const Case& c : cases) {
        const std::string report = joined(misplacedDefinitions(c.tree));
        if (c.broken.empty())
            EXPECT_EQ(report, "") << c.what;
        else
            EXPECT_NE(report.find(c.broken), std::string::npos) << c.what << ": " << report;
    }
}

} // namespace
