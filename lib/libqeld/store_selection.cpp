/*
 * store_selection.cpp - which store a door names.
 *
 * The built-in door and every name that is not an existing directory name
 * the in-memory store; a directory names the file store of that directory.
 * The door is looked at anew by every proxy and control call, so a program
 * switches stores by pointing QELD_DOOR elsewhere. One file store object
 * serves a directory for the life of the process; should the directory be
 * replaced by another of the same name, a new object serves the new one (the
 * old one's lock files belong to the old directory). Store objects are never
 * destroyed: proxies may hold them until the process ends.
 */
#include <sys/stat.h>

#include <atomic>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <string>
#include <vector>

#include "container_store.h"
#include "file_store.h"
#include "fork_gate.h"

namespace qeld {
namespace detail {
namespace {

struct DirectoryStore {
    dev_t device;
    ino_t inode;
    ContainerStore* store;
};

struct FileStores {
    ForkGatedMutex lock;
    std::map<std::string, DirectoryStore> byPath;
    std::vector<std::unique_ptr<ContainerStore>> all; /* kept alive, see the file comment */
};

FileStores& fileStores() {
    static FileStores* stores = new FileStores; /* never destroyed: outlives every proxy */
    return *stores;
}

} // namespace

/* Generations are never reused, not even across reset() or stores, so a
 * handle kept from earlier content can never name later content. */
uint32_t nextGeneration() {
    static std::atomic<uint32_t> counter{0};
    return ++counter;
}

ContainerStore* fileStoreOf(const char* directory) {
    struct stat st {};
    if (::stat(directory, &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    FileStores& stores = fileStores();
    std::lock_guard<ForkGatedMutex> hold(stores.lock);
    auto found = stores.byPath.find(directory);
    if (found != stores.byPath.end() && found->second.device == st.st_dev && found->second.inode == st.st_ino)
        return found->second.store;
    stores.all.push_back(makeFileStore(directory));
    ContainerStore* store = stores.all.back().get();
    stores.byPath[directory] = DirectoryStore{st.st_dev, st.st_ino, store};
    return store;
}

ContainerStore* storeForDoor(const char* door) {
    if (door == nullptr) return nullptr;
    if (std::strcmp(door, kBuiltInDoor) == 0) return &memoryStore();
    try {
        if (ContainerStore* files = fileStoreOf(door)) return files;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    return &memoryStore();
}

} // namespace detail
} // namespace qeld
