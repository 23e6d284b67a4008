/*
 * store.h - the chassis store a command works on, and the library's handle.
 *
 * A store is a directory; the tool hands its absolute path to the container
 * daemon client library as the door name before its first library call.
 * Single-threaded, like the tool: selecting a store changes QELD_DOOR for the
 * whole process.
 */
#ifndef ORVANE_TOOL_STORE_H
#define ORVANE_TOOL_STORE_H

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Orvane.h"
#include "chassis_listing.h"
#include "command_context.h" /* storeAddresses, storeHolds: the FRUs a store holds */

/* Where earlier versions kept the library's state (locks, journals)
 * inside a store: never a FRU, never exported, compared or imported. */
extern const char* const kStateFolder;

/* Whether dir, which need not exist, could be made by this user. */
bool canCreate(const std::filesystem::path& dir);
/* Whether dir holds nothing but what a store holds (images, their locks,
 * the state folder, temporary files); true for an empty directory. */
bool looksLikeStore(const std::string& dir);

/* Whether the current store is a folder of EEPROM image files, as the
 * stand-in's file store keeps them (docs/eeprom-image.md): where the sample
 * chassis can rewrite an image the daemon will not open. */
bool storeHoldsImages();

/* $ORVANE_STORE, else "chassis" under the current directory. */
std::string defaultStoreDir();

/* Points QELD_DOOR at the absolute form of dir (created first when create is
 * set) and returns the library, or null with the reason on err; a store
 * this user cannot write turns the command read-only. Null when the store
 * does not exist (with how to make one where that works), is not a
 * directory, cannot be opened (the system's reason), cannot be created, or
 * the library cannot be created. */
Orvane* openStore(CommandContext& context, const std::string& dir, bool create, std::ostream& err);


/* Drops the library's cached view of ci so that the command sees the
 * container as stored now; another process or an earlier command may have
 * changed it. */
void forgetCachedView(Orvane& lib, ContainerInfo_t ci);

/* Runs a library operation on ci; when the library reports a stale cache,
 * refreshes ci's cache and tries once more, as the library expects of its
 * callers. */
template <class Operation>
int retryIfStale(Orvane& lib, ContainerInfo_t ci, Operation operation) {
    int result = operation();
    if (result == FRU_CACHE_INVALID) {
        lib.refreshContainerCache(ci);
        result = operation();
    }
    return result;
}

#endif
