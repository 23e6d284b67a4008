#include "store.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "failure_report.h"
#include "fru_location.h"
#include "maintenance_watch.h"

namespace fs = std::filesystem;

const char* const kStateFolder = ".orvane-state";

namespace {

/* QELD_DOOR points into this string; it must outlive every library call.
 * The client library reads its door from that process-wide variable, so
 * the door alone stays the process's: this is the one place that sets it. */
std::string& doorName() {
    static std::string door;
    return door;
}

void selectDoor(const fs::path& dir) {
    // Gives one spelling per path: "/a/b/../c/" becomes "/a/c". The size test keeps the root "/"
    // from becoming empty.
    std::string path = dir.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    doorName() = path;
    // The pointer is taken after the assignment, which may move the string's buffer and leave an
    // older pointer dangling.
    QELD_DOOR = doorName().c_str();
    /* The library finds the store's locks and journals by what the store
     * is, in the host's state folder: the tool names no folder of its own. */
}

bool isStoreEntry(const std::string& name) {
    auto endsWith = [&](const char* suffix) {
        std::string s(suffix);
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    // The leading dot admits hidden names of any kind, not just the state folder.
    return name == kStateFolder || name[0] == '.' || endsWith(".eeprom") || endsWith(".lock");
}

/* Why dir cannot serve as an existing store, or empty. */
std::string storeProblem(const std::string& dir, const fs::path& absolute) {
    struct stat info {};
    if (stat(absolute.c_str(), &info) != 0) {
        // Only a missing path earns the hint to create a store; other causes, such as a denied
        // parent folder, are reported as the system gives them.
        if (errno != ENOENT) return "cannot open the store " + dir + ": " + std::strerror(errno);
        std::string hint = canCreate(absolute) ? "; make one with: orvane init --store " + dir : std::string();
        return "no store at " + dir + hint;
    }
    if (!S_ISDIR(info.st_mode)) return "the store " + dir + " is not a directory";
    // Listing needs read and entering needs execute permission. Write permission is not required
    // here, since openStore answers its lack with read-only mode.
    if (access(absolute.c_str(), R_OK | X_OK) != 0)
        return "cannot open the store " + dir + ": " + std::strerror(errno);
    return std::string();
}

} // namespace

std::string defaultStoreDir() {
    const char* fromEnvironment = std::getenv("ORVANE_STORE");
    // A variable set to an empty string counts as unset.
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    return "chassis";
}

bool canCreate(const fs::path& dir) {
    fs::path parent = dir.lexically_normal().parent_path();
    // Climbs to the nearest existing ancestor: for "/srv/a/b" with only "/srv" present, "/srv" is
    // tested. The root is its own parent, which ends the loop; a bare relative name has an empty
    // parent and is tested against ".".
    while (!parent.empty() && access(parent.c_str(), F_OK) != 0 && parent != parent.parent_path())
        parent = parent.parent_path();
    return access(parent.empty() ? "." : parent.c_str(), W_OK | X_OK) == 0;
}

bool looksLikeStore(const std::string& dir) {
    std::error_code ec;
    // The error_code forms keep the iteration from throwing; a directory that cannot be read gives
    // false.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (!isStoreEntry(it->path().filename().string())) return false;
    return !ec;
}

bool storeHoldsImages() {
    std::error_code ec;
    for (fs::directory_iterator it(doorName(), ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".eeprom") return true;
    return false;
}

Orvane* openStore(CommandContext& context, const std::string& dir, bool create, std::ostream& err) {
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    if (ec) {
        reportFailure(context, err,
                      toolFailure(ToolFailure::Store, "cannot resolve store directory " + dir + ": " + ec.message(), dir));
        return nullptr;
    }
    if (create) {
        fs::create_directories(absolute, ec);
        if (ec) {
            reportFailure(context, err,
                          toolFailure(ToolFailure::Store, "cannot create store directory " + dir + ": " + ec.message(), dir));
            return nullptr;
        }
    }
    std::string problem = storeProblem(dir, absolute);
    if (!problem.empty()) {
        reportFailure(context, err, toolFailure(ToolFailure::Store, problem, dir));
        return nullptr;
    }
    selectDoor(absolute);
    if (!context.readOnly && access(absolute.c_str(), W_OK) != 0) {
        const int cause = errno;
        enterReadOnly(context);
        err << "note: the store " << dir << " is not writable (" << std::strerror(cause)
            << "): reading it as it is (--read-only)\n";
    }
    Orvane* lib = Orvane::createOrvane();
    if (!lib) reportFailure(context, err, toolFailure(ToolFailure::Other, "the library could not be created (out of memory)"));
    return lib;
}

void forgetCachedView(Orvane& lib, ContainerInfo_t ci) {
    lib.refreshContainerCache(ci);
}
