/*
 * statistics.h - the library's own counters (Orvane::getStatistics): what
 * it has done since the process started.
 *
 * Counted only on paths that are slow anyway (a list built, a migration, a
 * daemon failure), so that a cached lookup writes no shared cache line.
 * Thread safety: relaxed atomic counters; any thread.
 */
#ifndef ORVANE_STATISTICS_H
#define ORVANE_STATISTICS_H

#include "Orvane.h"
#include "set_aside_reason.h"

namespace orvane {

enum class Event {
    Enumeration,
    EnumerationFailure,
    Migration,
    Rollback,
    JournalRecovery,
    JournalSetAside,
    JournalUnreadable,
    JournalUntrustedKept,
    MigrationUnfinished,
    JournalDiscarded
};

/* A journal renamed aside: counted by reason and in the ORVANE_1.1 total. */
void countSetAside(SetAsideReason reason);

void count(Event event);
/* A daemon failure, by the result code it maps to (negative). */
void countDaemonError(int result);
void readStatistics(OrvaneStatistics& out);
void readJournalStatistics(OrvaneJournalStatistics& out);

} // namespace orvane

#endif
