/*
 * Reads the library's counters through its instance into a zero-initialised struct.
 */
#include "serve_metrics.h"

OrvaneStatistics libraryCounters() {
    OrvaneStatistics statistics{};
    Orvane* lib = Orvane::createOrvane();
    if (lib) lib->getStatistics(statistics);
    return statistics;
}
