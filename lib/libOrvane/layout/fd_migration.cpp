/*
 * fd_migration.cpp - the migration of an outdated "FD": journaled, its records
 * placed, the old segment deleted, and put back from the journal when the
 * migration cannot be finished (maintenance_sequence.h).
 */
#include "maintenance_sequence.h"

#include <cstring>

#include "container_identity.h"
#include "daemon_door.h"
#include "migration_states.h"
#include "statistics.h"

namespace orvane {
namespace maintenance {

/* Reads the outdated "FD" whole into the journal, with the board's
 * identity. A read cut short still leaves the packets read before it in
 * the journal: never written then, they are the salvaged set a salvage
 * that failed part-way reports. */
StepResult Maintenance::journalFD(Section& section, int fdIndex, MigrationJournal& journal) {
    SegmentContent content;
    StepResult rc = fromDaemon(readSegment(_proxy, section.segs[fdIndex].handle, content), Call::ReadPayload);
    const unsigned char* man = nullptr;
    unsigned manLength = 0;
    if (rc.done())
        rc = fingerprint(man, manLength);
    uint32_t payloadBytes = 0;
    for (int i = 0; i < content.count; ++i)
        payloadBytes += content.packets[i].length;
    const StepResult noMemory = rc.done() ? fromDaemon(kListNoMemory, Call::Allocate) : rc; /* the first failure */
    if (!journal.begin(_address, section.position, section.segs[fdIndex], content.count, payloadBytes) ||
        (rc.done() && !journal.setFingerprint(man, manLength)))
        return noMemory;
    journal.setPreexisting(currentSegments(section));
    /* Whose journal it is, so that it is found again under another key. */
    uint32_t identity = 0;
    if (readContainerIdentity(_proxy, _sections, identity) == 0)
        journal.setOrigin(daemonDoor(), identity);
    for (int i = 0; i < content.count; ++i)
        if (!journal.addPacket(content.packets[i].packet.tag, content.packets[i].payload.get(),
                               content.packets[i].length))
            return noMemory;
    return rc;
}

/* The digest of what the migration may leave where its records replace
 * what is there: the segments it adds. */
bool Maintenance::digestStates(MigrationJournal& journal, const JournalRecords& records) const {
    for (int slot = 0; slot < kStandardPackets; ++slot) {
        const int packet = records.bySlot[slot];
        if (packet >= 0 && addedByMigration(journal, homeOf(_ci, slot)) &&
            !addMigrationStates(journal, homeOf(_ci, slot), slot, journal.packet(packet).payload))
            return false;
    }
    return true;
}

/* The section holds an outdated "FD" (or, in recovery, once held it)
 * whose every packet is in the durable journal.
 *
 * Up to the deletion every step only adds, and a failure leaves the old
 * "FD" holding every record: the records go first into the segments that
 * already hold their kind (beside a current "FD", that is every record, so
 * the old one is deleted only once the current layout holds them all).
 * Then the old "FD" is deleted, the missing segments are added in their
 * order and the records placed; a failure from here on puts the old "FD"
 * back. A refused deletion keeps the journal: should it have happened all
 * the same, the next enumeration finishes the migration from it. Nothing
 * is added beside an old "FD" that stays: a segment added then could take
 * the room the new "FD" needs. */
StepResult Maintenance::migrate(Section& section, MigrationJournal& journal, const JournalRecords& records,
                                std::bitset<6>& created, StepResult& creation) {
    const bool besideCurrentFD = findCurrent(section, Orvane::SEG_FD) >= 0;
    StepResult rc;
    if (findOutdatedFD(section) >= 0) {
        if (besideCurrentFD)
            rc = addMissingSegments(section, false, created, creation, homesOf(_ci, records));
        if (rc.done())
            rc = placeRecords(section, journal, records, besideCurrentFD);
        if (!rc.done()) {
            journal.remove(_folder);
            return rc;
        }
        const int old = findOutdatedFD(section);
        unsigned long long secHdl = 0;
        rc = fromDaemon(_proxy.deleteSegment(section.segs[old].handle, secHdl), Call::DeleteSegment);
        if (!rc.done())
            return rc;
        forgetSegment(section, old, secHdl);
        rc = afterChange(section, rc);
    }
    if (rc.done())
        rc = addMissingSegments(section, true, created, creation, homesOf(_ci, records));
    /* A record whose placement failed once is tried again before the
     * migration is given up: placing is idempotent. */
    for (int attempt = 0; attempt < 2 && (attempt == 0 ? rc.done() : !rc.done() && !rc.layoutChanged());
         ++attempt)
        rc = placeRecords(section, journal, records, true);
    if (rc.done() && !holdsRecords(section, journal, records))
        rc = fromResult(FRU_BAD_DATA, Call::Check);
    /* A layout that changed under the migration: the enumeration starts
     * again and resumes from the journal. When the old "FD" cannot be put
     * back either (a daemon refusing every write), retrying would only
     * write again: the journal stays for the next enumeration. */
    if (rc.layoutChanged())
        return rc;
    const StepResult back = rc.done() ? StepResult{} : rollBack(section, journal);
    if (!back.done()) {
        if (back.layoutChanged())
            return back;
        count(Event::MigrationUnfinished);
        return endedAs(Outcome::Unfinishable);
    }
    if (rc.done())
        journal.remove(_folder);
    return rc;
}

/* Puts the old "FD" back exactly as the journal holds it, packet by packet,
 * in place of every segment the migration added: the section is left as it
 * was found. The journal is removed only once the old "FD" reads back whole. */
StepResult Maintenance::rollBack(Section& section, MigrationJournal& journal) {
    /* Each pass starts from the layout as it stands, so a pass cut short
     * by one failing call is made good by the next. */
    StepResult rc;
    for (int pass = 0; pass < 2; ++pass) {
        rc = putBackOldFD(section, journal);
        if (rc.done()) {
            journal.remove(_folder);
            count(Event::Rollback);
            return rc;
        }
        if (rc.layoutChanged())
            break;
    }
    return rc; /* the journal stays for the next enumeration */
}

StepResult Maintenance::putBackOldFD(Section& section, const MigrationJournal& journal) {
    StepResult rc = reread(section);
    for (int s = 0; rc.done() && s < kStandardSegments; ++s) {
        const int added = findCurrent(section, Seg(s));
        if (added >= 0 && addedByMigration(journal, s))
            rc = deleteSegmentAt(section, added);
    }
    const int partial = rc.done() ? findOutdatedFD(section) : -1;
    if (partial >= 0)
        rc = deleteSegmentAt(section, partial);
    segment_t old = journal.segment();
    old.handle = 0;
    if (rc.done())
        rc = fromDaemon(_proxy.addSegment(section.handle, &old, section.handle), Call::AddSegment);
    unsigned long long segHdl = old.handle;
    for (int i = 0; rc.done() && i < journal.packetCount(); ++i) {
        packet_t descriptor{};
        descriptor.tag = journal.packet(i).tag;
        rc = fromDaemon(
            _proxy.appendPacket(segHdl, &descriptor, journal.packet(i).payload, journal.packet(i).length, segHdl),
            Call::AppendPacket);
    }
    if (rc.done())
        rc = reread(section);
    const int back = rc.done() ? findOutdatedFD(section) : -1;
    if (rc.done() && (back < 0 || !sameAsJournal(_proxy, section.segs[back], journal)))
        rc = fromResult(FRU_BAD_DATA, Call::Check);
    return rc;
}

} // namespace maintenance
} // namespace orvane
