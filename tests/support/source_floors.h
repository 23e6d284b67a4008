/*
 * source_floors.h - the floors a source tree stands on, as its build
 * declares them, and the includes that break them: shared by the checks of
 * the operator tool's floors (tool/tool_floors_test.cpp) and the library's
 * (api/library_floors_test.cpp).
 *
 * A floor is a folder; its files include the headers of their own floor
 * and of the floors below it, by file name, never a header of a floor
 * above or beside it.
 */
#ifndef SOURCE_FLOORS_H
#define SOURCE_FLOORS_H

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace source_floors {

std::string readFile(const std::filesystem::path& file);

/* Each floor and the floors its files may include: itself and every floor
 * below it. */
using Floors = std::map<std::string, std::set<std::string>>;

/* From the `<function>(<floor> <floors below>...)` calls of a CMake file,
 * bottom first; a floor below that is not declared yet is left out, and
 * shows as a floor that sees too little (so floors cannot stand on each
 * other in a circle). */
Floors declaredFloors(const std::string& cmake, const std::string& function);

struct Include {
    std::string file;  /* relative to the tree's root */
    int line;
    std::string named; /* what the quotes hold */
};

std::vector<Include> includesOf(const std::string& file, const std::string& text);

std::string floorOf(const std::string& file);
std::string nameOf(const std::string& path);

/* The .h and .cpp files under a root, each floor a folder of it. */
struct SourceTree {
    std::map<std::string, std::string> headers; /* name: floor */
    std::map<std::string, std::string> texts;   /* file: its text */
    std::vector<Include> includes;
    std::vector<std::string> loose;             /* files on no floor */
    std::vector<std::string> sharedNames;       /* a header name on two floors */
};

SourceTree readSourceTree(const std::filesystem::path& root);

/* "file:line: why" for each include of one of the tree's headers that
 * breaks the floors: by a path, from a folder that is no floor, or to a
 * floor the including one does not stand on. Includes of other headers
 * are the build's to check. */
std::vector<std::string> brokenIncludes(const Floors& floors, const std::map<std::string, std::string>& headers,
                                        const std::vector<Include>& includes);

/* A concept (x.h with x.cpp) that includes, through other concepts, its
 * own header: "a -> b -> a", or empty. Within a floor too, arrows go one
 * way only. */
std::string includeCycle(const std::map<std::string, std::string>& headers, const std::vector<Include>& includes);

} // namespace source_floors

#endif
