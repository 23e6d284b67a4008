/*
 * Opens a store directory and tells which containers it holds. openStore resolves the path,
 * creates the directory on request, points QELD_DOOR at it and only then creates the Orvane
 * object. The selection belongs to the whole process, so opening another store replaces it.
 * storeAddresses and storeHolds take no directory, so a store must be opened before they are
 * called.
 */
#include "store.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "fru_name.h"
#include "qeld_control.h"

namespace fs = std::filesystem;

namespace {

/* QELD_DOOR points into this string; it must outlive every library call. */
std::string& doorName() {
    static std::string door;
    return door;
}

void selectDoor(const fs::path& dir) {
    // Normalising keeps a slash at the end, so the loop below removes it: /a/b/ becomes /a/b,
    // while a lone / stays.
    std::string path = dir.lexically_normal().string();
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    // Assign first, then take the pointer: the assignment may move the buffer, and a pointer taken
    // earlier would dangle.
    doorName() = path;
    QELD_DOOR = doorName().c_str();
    /* Every user of a store shares its locks and journals, kept inside it,
     * unless the environment names a state folder of its own. */
    setenv("ORVANE_STATE_DIR", (path + "/.orvane-state").c_str(), 0);
}

} // namespace

std::string defaultStoreDir() {
    const char* fromEnvironment = std::getenv("ORVANE_STORE");
    // A variable that is set but empty counts as unset.
    if (fromEnvironment && *fromEnvironment) return fromEnvironment;
    return "chassis";
}

Orvane* openStore(const std::string& dir, bool create, std::ostream& err) {
    std::error_code ec;
    fs::path absolute = fs::absolute(dir, ec);
    if (ec) {
        err << "orvane: cannot resolve store directory " << dir << ": " << ec.message() << "\n";
        return nullptr;
    }
    if (create) {
        fs::create_directories(absolute, ec);
        if (ec) {
            err << "orvane: cannot create store directory " << dir << ": " << ec.message() << "\n";
            return nullptr;
        }
    }
    // With ec the check returns false instead of throwing, so a plain file and a path that cannot
    // be examined end in the same message.
    if (!fs::is_directory(absolute, ec)) {
        err << "orvane: no store at " << dir << "; make one with: orvane init --store " << dir << "\n";
        return nullptr;
    }
    // Reached only when the directory exists, so an open that fails earlier leaves the former
    // selection in place.
    selectDoor(absolute);
    Orvane* lib = Orvane::createOrvane();
    if (!lib) err << "orvane: the library could not be created (out of memory)\n";
    return lib;
}

Orvane* openStoreFru(const std::string& dir, const std::string& fru, ContainerInfo_t& ci, std::ostream& err) {
    Orvane* lib = openStore(dir, false, err);
    if (!lib || !resolveFru(*lib, fru, ci, err)) return nullptr;
    return lib;
}

std::vector<unsigned> storeAddresses() {
    std::vector<unsigned> addresses = qeld::containerAddresses();
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

bool storeHolds(ContainerInfo_t ci) {
    std::vector<unsigned> addresses = storeAddresses();
    // binary_search needs ascending order, which storeAddresses provides by sorting.
    return std::binary_search(addresses.begin(), addresses.end(), addressWordOf(ci));
}

void forgetCachedView(Orvane& lib, ContainerInfo_t ci) {
    lib.refreshContainerCache(ci);
}
