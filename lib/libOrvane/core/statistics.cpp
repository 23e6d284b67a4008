/*
 * statistics.cpp - the library's counters (see statistics.h).
 */
#include "statistics.h"

#include <atomic>
#include <cstring>

namespace orvane {
namespace {

// Sized by the last enumerator: an event added after JournalDiscarded would index past the array,
// and count() makes no range check.
constexpr int kEvents = int(Event::JournalDiscarded) + 1;
constexpr int kReasons = int(SetAsideReason::Superseded) + 1;
// Follows the length of the public array, so the copy loop in readStatistics fits both.
constexpr int kCodes = sizeof(OrvaneStatistics::daemonErrors) / sizeof(OrvaneStatistics::daemonErrors[0]);

// Static storage starts every counter at zero.
std::atomic<uint64_t> gEvents[kEvents];
std::atomic<uint64_t> gDaemonErrors[kCodes];
std::atomic<uint64_t> gSetAside[kReasons];

// Relaxed order is enough, as no other data is published through a counter.
uint64_t load(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

} // namespace

void count(Event event) {
    gEvents[int(event)].fetch_add(1, std::memory_order_relaxed);
}

void countSetAside(SetAsideReason reason) {
    const int index = int(reason);
    // A value outside the enumeration gets no counter of its own but still enters the total below.
    if (index >= 0 && index < kReasons)
        gSetAside[index].fetch_add(1, std::memory_order_relaxed);
    count(Event::JournalSetAside);
}

// Each counter is read by itself, so counts made meanwhile may show in one field and not in
// another.
void readJournalStatistics(OrvaneJournalStatistics& out) {
    std::memset(&out, 0, sizeof out);
    out.setAsideDamaged = load(gSetAside[int(SetAsideReason::Damaged)]);
    out.setAsideForeign = load(gSetAside[int(SetAsideReason::Foreign)]);
    out.setAsideUnplaceable = load(gSetAside[int(SetAsideReason::Unplaceable)]);
    out.setAsideUntrusted = load(gSetAside[int(SetAsideReason::Untrusted)]);
    out.setAsideSuperseded = load(gSetAside[int(SetAsideReason::Superseded)]);
    out.pendingUnreadable = load(gEvents[int(Event::JournalUnreadable)]);
    out.pendingUntrusted = load(gEvents[int(Event::JournalUntrustedKept)]);
    out.unfinishedMigrations = load(gEvents[int(Event::MigrationUnfinished)]);
    out.discarded = load(gEvents[int(Event::JournalDiscarded)]);
}

void countDaemonError(int result) {
    // Result codes are negative: -3 is counted at index 3. Zero, positive codes and those beyond
    // the array are dropped, so element 0 stays 0.
    const int index = -result;
    if (index > 0 && index < kCodes)
        gDaemonErrors[index].fetch_add(1, std::memory_order_relaxed);
}

// Not one snapshot either: journalsSetAside may be read a moment apart from the counts by reason,
// which readJournalStatistics gives.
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

// Reading the counters cannot fail, and it resets none of them.
int Orvane::getStatistics(OrvaneStatistics& out) {
    orvane::readStatistics(out);
    return FRU_SUCCESS;
}

int Orvane::getJournalStatistics(OrvaneJournalStatistics& out) {
    orvane::readJournalStatistics(out);
    return FRU_SUCCESS;
}
