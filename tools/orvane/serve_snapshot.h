/*
 * serve_snapshot.h - what `orvane serve` shows of a store: every FRU with its
 * state, its records (as `show` reads them, and as `show --json` prints
 * them) and its layout (as `layout --json` prints it), read in one pass.
 *
 * Taking a snapshot uses the library and points QELD_DOOR at the store: one
 * thread at a time (ChassisCache serialises it). A finished snapshot is
 * immutable and may be read from any number of threads.
 */
#ifndef ORVANE_TOOL_SERVE_SNAPSHOT_H
#define ORVANE_TOOL_SERVE_SNAPSHOT_H

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Orvane.h"
#include "record_read.h"

/* How a FRU looks to an operator. */
enum class FruState { Present, Absent, Corrupt, NotLaidOut };

const char* stateName(FruState state); /* "present", "absent", "corrupt", "not laid out" */

struct ServedFru {
    ContainerInfo_t ci{};
    std::string path;
    FruState state = FruState::Absent;
    int probe = FRU_PACKET_NOT_FOUND; /* hasContainer's result, diagnosed */
    bool anyRecordRead = false;
    FruRecords records;
    nlohmann::json show;   /* `show --json`'s document */
    nlohmann::json layout; /* `layout --json`'s document; null when the walk failed */
    int layoutResult = FRU_SUCCESS;
};

struct ServedChassis {
    std::string store; /* absolute */
    std::vector<ServedFru> frus; /* by address, ascending */
};

/* The FRU at ci, or null. */
const ServedFru* findFru(const ServedChassis& chassis, ContainerInfo_t ci);

/* Reads every FRU of the store; false with the reason on err when the store
 * cannot be opened. */
bool takeSnapshot(const std::string& store, ServedChassis& chassis, std::ostream& err);

#endif
