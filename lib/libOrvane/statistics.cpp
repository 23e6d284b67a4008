/*
 * statistics.cpp - the library's counters (see statistics.h).
 */
#include "statistics.h"

#include <atomic>

namespace orvane {
namespace {

constexpr int kEvents = int(Event::JournalSetAside) + 1;
constexpr int kCodes = sizeof(OrvaneStatistics::daemonErrors) / sizeof(OrvaneStatistics::daemonErrors[0]);

std::atomic<uint64_t> gEvents[kEvents];
std::atomic<uint64_t> gDaemonErrors[kCodes];

} // namespace

void count(Event event) {
    gEvents[int(event)].fetch_add(1, std::memory_order_relaxed);
}

void countDaemonError(int result) {
    const int index = -result;
    if (index > 0 && index < kCodes)
        gDaemonErrors[index].fetch_add(1, std::memory_order_relaxed);
}

void readStatistics(OrvaneStatistics& out) {
    out.enumerations = gEvents[int(Event::Enumeration)].load(std::memory_order_relaxed);
    out.enumerationFailures = gEvents[int(Event::EnumerationFailure)].load(std::memory_order_relaxed);
    out.migrations = gEvents[int(Event::Migration)].load(std::memory_order_relaxed);
    out.rollbacks = gEvents[int(Event::Rollback)].load(std::memory_order_relaxed);
    out.journalRecoveries = gEvents[int(Event::JournalRecovery)].load(std::memory_order_relaxed);
    out.journalsSetAside = gEvents[int(Event::JournalSetAside)].load(std::memory_order_relaxed);
    for (int i = 0; i < kCodes; ++i)
        out.daemonErrors[i] = gDaemonErrors[i].load(std::memory_order_relaxed);
}

} // namespace orvane

int Orvane::getStatistics(OrvaneStatistics& out) {
    orvane::readStatistics(out);
    return FRU_SUCCESS;
}
