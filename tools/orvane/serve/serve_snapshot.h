/*
 * serve_snapshot.h - what `orvane serve` shows of a store: every FRU with its
 * state, its records (as `show` reads them, and as `show --json` prints
 * them) and its layout (as `layout --json` prints it), read in one pass,
 * with when the pass ended, how long it took and what the library counted
 * meanwhile.
 *
 * Taking a snapshot uses the library and points QELD_DOOR at the store: one
 * thread at a time (ChassisCache's builder). A finished snapshot is
 * immutable and may be read from any number of threads.
 */
#ifndef ORVANE_TOOL_SERVE_SNAPSHOT_H
#define ORVANE_TOOL_SERVE_SNAPSHOT_H

#include <chrono>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Orvane.h"
#include "command_context.h"
#include "fru_health.h"
#include "record_read.h"
#include "site_names.h"

/* How a FRU looks to an operator. */
enum class FruState { Present, Absent, Corrupt, NotLaidOut };

const char* stateName(FruState state); /* "present", "absent", "corrupt", "not laid out" */

struct ServedFru {
    ContainerInfo_t ci{};
    std::string path;
    bool pending = false; /* listed, not read yet: nothing below is known */
    FruState state = FruState::Absent;
    int probe = FRU_PACKET_NOT_FOUND; /* hasContainer's result, diagnosed */
    Remedy remedy = Remedy::Import;   /* what brings it back when unreadable */
    bool anyRecordRead = false;
    FruRecords records;
    nlohmann::json show;   /* `show --json`'s document */
    nlohmann::json layout; /* `layout --json`'s document; null when the walk failed */
    int layoutResult = FRU_SUCCESS;
};

struct ServedChassis {
    std::vector<ServedFru> frus; /* by address, ascending */
    bool complete = false;       /* every FRU read; else each is pending */
    unsigned long number = 0;    /* 1 for the first complete snapshot, then counting */
    std::chrono::system_clock::time_point takenAt{}; /* when the pass ended */
    double buildSeconds = 0;
    /* The library's counters: what the pass added, and their values after it. */
    OrvaneStatistics duringBuild{};
    OrvaneStatistics libraryTotals{};
    /* /metrics but its number and age (serve_metrics.h), rendered once by
     * the cache once takeSnapshot returns; empty in a snapshot still being
     * listed. */
    std::string metrics;
    /* The site file's names of ManR members, read once when the server
     * starts (site_names.h): the pages name those members, /metrics gives
     * them as labels. */
    SiteNames siteNames;
};

/* The FRU at ci, or null. */
const ServedFru* findFru(const ServedChassis& chassis, ContainerInfo_t ci);
/* The FRU at a location path (of several, one that answers), or null. */
const ServedFru* findFruByPath(const ServedChassis& chassis, const std::string& path);

/* Called once the FRUs are listed, each pending, before any is read. */
using ListedFrus = std::function<void(const ServedChassis&)>;

/* Reads every FRU of the store, and every FRU of the snapshot before (when
 * given) that the store no longer holds: a FRU once seen stays listed, as
 * absent, rather than vanishing from every surface. False with the reason
 * on err when the store cannot be opened. Fills every member but number
 * and metrics, which the cache sets (serve_cache.h); the site's names are
 * the snapshot's, and each FRU's `show --json` carries them as `show` does. */
bool takeSnapshot(CommandContext& context, const std::string& store, ServedChassis& chassis, std::ostream& err,
                  const ListedFrus& listed = ListedFrus(), const ServedChassis* before = nullptr,
                  const SiteNames& names = SiteNames());

#endif
