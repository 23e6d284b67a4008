/*
 * journal_recovery.cpp - a journal left by an interrupted migration: applied, found
 * obsolete, or set aside when it belongs to another board, cannot be placed
 * or was superseded by a later write (maintenance_sequence.h).
 */
#include "maintenance_sequence.h"

#include "container_identity.h"
#include "daemon_door.h"
#include "migration_states.h"
#include "section_rewrite.h"
#include "statistics.h"
#include "update_lock.h"

namespace orvane {
namespace maintenance {

/* Renames the journal aside; when it cannot be, it stays pending. */
StepResult Maintenance::setAsideFor(MigrationJournal& journal, SetAsideReason reason) {
    if (!journal.setAside(_folder, reason))
        return endedAs(Outcome::LeftAsItStands);
    countSetAside(reason);
    return StepResult{};
}

/* Whether the section was written after the migration stopped: a partial
 * old "FD" holding other than the journal's first packets, or a record the
 * journal would replace holding other than what the migration writes. */
bool Maintenance::supersededSince(const Section& section, const MigrationJournal& journal,
                                  const JournalRecords& records) {
    const int old = findOutdatedFD(section);
    SegmentContent partial;
    if (old >= 0 && readSegment(_proxy, section.segs[old].handle, partial) != 0)
        return true;
    for (int i = 0; i < partial.count; ++i)
        if (i >= journal.packetCount() || !samePacket(partial.packets[i], journal.packet(i)))
            return true;
    for (int slot = 0; slot < kStandardPackets; ++slot) {
        const int packet = records.bySlot[slot];
        const int segment = homeOf(_ci, slot);
        const int home = packet >= 0 && addedByMigration(journal, segment) ? findCurrent(section, Seg(segment)) : -1;
        ReadPacket held;
        bool present = false;
        if (home >= 0 && (!findSlotPacket(section, home, slot, held, present).done() ||
                          (present && !leftByMigration(journal, segment, slot, journal.packet(packet).payload,
                                                       held.payload.get(), held.length))))
            return true;
    }
    return false;
}

/* Completes a migration a journal records. The old "FD" untouched (the
 * crash came before its deletion): the journal is obsolete, and the
 * section's own maintenance migrates it again. A section written since the
 * migration stopped keeps what was written: the journal is set aside as
 * superseded. Otherwise whatever of the old "FD" was put back is removed
 * and the migration goes on from the journal. 0 when no journal remains. */
StepResult Maintenance::recover() {
    /* The container's journal may be a rewrite's (section_rewrite.h). */
    const RewriteRecovery rewrite =
        _haveFolder ? recoverRewrite(_o, _ci, _proxy, _sections, _folder) : RewriteRecovery::NotARewrite;
    if (rewrite == RewriteRecovery::Pending)
        return endedAs(Outcome::LeftAsItStands);
    if (rewrite == RewriteRecovery::Finished) {
        _journalLoaded = true; /* it may have written: the sections are listed again */
        return StepResult{};
    }
    using Load = MigrationJournal::LoadResult;
    MigrationJournal journal;
    SectionsIdentity identity(_proxy, _sections);
    const Load loaded = _haveFolder ? journal.loadAdopting(_folder, _address, daemonDoor(), &identity) : Load::Missing;
    if (loaded == Load::SetAside)
        countSetAside(journal.setAsideReason());
    if (loaded == Load::Unreadable || loaded == Load::Untrusted)
        count(loaded == Load::Unreadable ? Event::JournalUnreadable : Event::JournalUntrustedKept);
    if (loaded != Load::Loaded)
        return loaded == Load::Missing || loaded == Load::SetAside ? StepResult{} : endedAs(Outcome::LeftAsItStands);
    _journalLoaded = true;
    UpdateAttempt updates(_ci);
    if (!updates.held())
        return endedAs(Outcome::LeftAsItStands);
    const unsigned char* man = nullptr;
    unsigned manLength = 0;
    StepResult rc = fingerprint(man, manLength);
    if (!rc.done())
        return rc;
    if (!journal.sameBoard(man, manLength))
        return setAsideFor(journal, SetAsideReason::Foreign);
    if (journal.section() >= uint32_t(_sections.count) || _sections[int(journal.section())].writeProtected != 0)
        return setAsideFor(journal, SetAsideReason::Unplaceable);
    Section section;
    section.handle = _sections[int(journal.section())].handle;
    section.position = journal.section();
    rc = reread(section);
    if (!rc.done())
        return rc;
    const int old = findOutdatedFD(section);
    if (old >= 0 && sameAsJournal(_proxy, section.segs[old], journal))
        return journal.remove(_folder) ? StepResult{} : endedAs(Outcome::LeftAsItStands);
    JournalRecords records;
    if (!sortJournal(_o, _ci, journal, records))
        return endedAs(Outcome::LeftAsItStands);
    if (supersededSince(section, journal, records))
        return setAsideFor(journal, SetAsideReason::Superseded);
    if (old >= 0 && !(rc = deleteSegmentAt(section, old)).done())
        return rc;
    std::bitset<6> created;
    StepResult creation;
    rc = migrate(section, journal, records, created, creation);
    if (rc.done())
        count(Event::JournalRecovery);
    return rc;
}

} // namespace maintenance
} // namespace orvane
