/*
 * Copies the library's statistics into the counters for the metrics; without a library or its
 * statistics, the defaults are returned and known is not set.
 */
#include "serve_metrics.h"

LibraryCounters libraryCounters() {
    LibraryCounters counters;
    Orvane* lib = Orvane::createOrvane();
    OrvaneStatistics statistics{};
    if (!lib || lib->getStatistics(statistics) != FRU_SUCCESS) return counters;
    counters.known = true;
    counters.enumerations = statistics.enumerations;
    counters.enumerationFailures = statistics.enumerationFailures;
    counters.migrations = statistics.migrations;
    counters.rollbacks = statistics.rollbacks;
    counters.journalRecoveries = statistics.journalRecoveries;
    counters.journalsSetAside = statistics.journalsSetAside;
    // The code itself is the index on both sides; entry 0 is not copied.
    for (int code = 1; code <= 16; ++code) counters.daemonErrors[code] = statistics.daemonErrors[code];
    return counters;
}
