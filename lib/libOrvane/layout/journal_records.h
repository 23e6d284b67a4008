/*
 * journal_records.h - what the journal of an outdated "FD" holds, as the
 * records a migration places: each standard slot's packet and its home,
 * the packets the new "FD" carries as they are, and the comparison of what
 * a segment holds with what the journal holds.
 *
 * Pure functions of their arguments except those that read the daemon
 * through the given proxy; values belong to one maintenance.
 */
#ifndef ORVANE_JOURNAL_RECORDS_H
#define ORVANE_JOURNAL_RECORDS_H

#include <bitset>

#include "maintained_section.h"
#include "migration_journal.h"

namespace orvane {
namespace maintenance {

/* The journal's packets by standard slot (the last of a slot wins, as a
 * salvage takes it), and the packets the new "FD" carries as they are:
 * those with no standard slot, or none on this FRU. Earlier packets of a
 * slot that a later one overrides are not carried. */
struct JournalRecords {
    int bySlot[kStandardPackets];
    bool carried[256];
    int count = 0;
};

/* Sorts the journal's packets; false when it holds more than are sorted. */
bool sortJournal(const Orvane& o, ContainerInfo_t ci, const MigrationJournal& journal, JournalRecords& records);

/* The segments that are to hold a journaled record, as bits. */
uint16_t homesOf(ContainerInfo_t ci, const JournalRecords& records);

/* The salvaged set and buffers of checkSegments, from the journal. */
void fillSalvage(const MigrationJournal& journal, const JournalRecords& records, std::bitset<10>& salvaged,
                 unsigned char** bufs, int numBufs);

/* Whether the migration added standard segment `seg` (it was not there
 * when the journal was written). */
bool addedByMigration(const MigrationJournal& journal, int seg);

/* Whether a packet read from the daemon is a journaled one, tag and bytes. */
bool samePacket(const ReadPacket& read, const JournalPacket& journaled);
bool holdsPacket(const SegmentContent& content, const JournalPacket& journaled);
/* True when a segment holds exactly the journal's packets. */
bool sameAsJournal(FRUContainerProxy& proxy, const segment_t& seg, const MigrationJournal& journal);

} // namespace maintenance
} // namespace orvane

#endif
