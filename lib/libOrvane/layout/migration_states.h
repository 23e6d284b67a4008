/*
 * migration_states.h - what an interrupted migration may have left in the
 * segments where its records replace what is there (the segments it added):
 * a record's fresh template, or its copy from the journal. Recovery applies
 * a journal only over these states; any other content was written after the
 * migration stopped (an import, another writer), and the journal must not
 * revert it.
 *
 * Pure functions of their arguments; safe from any thread.
 */
#ifndef ORVANE_MIGRATION_STATES_H
#define ORVANE_MIGRATION_STATES_H

#include <cstdint>

#include "migration_journal.h"

namespace orvane {

/* Records in the journal's digest the states the record of `slot`, journaled
 * as `journaled`, may be left in within standard segment `segment`. False
 * when the digest is full. */
bool addMigrationStates(MigrationJournal& journal, int segment, int slot, const unsigned char* journaled);

/* Whether `payload` (`length` bytes) found for `slot` in `segment` is one of
 * those states. A journal written without a digest is judged by the states
 * derived from its own record the same way. */
bool leftByMigration(const MigrationJournal& journal, int segment, int slot, const unsigned char* journaled,
                     const unsigned char* payload, uint32_t length);

} // namespace orvane

#endif
