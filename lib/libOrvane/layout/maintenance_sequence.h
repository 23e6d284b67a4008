/*
 * maintenance_sequence.h - the maintenance of one container, as one object
 * that holds the container's one proxy, its section list and its state
 * folder for the whole sequence. Its steps live by concern:
 *
 *   layout_maintenance.cpp  the sequence top to bottom, the layout of a
 *                           current section (segments, standard packets)
 *   record_placement.cpp    placing a journal's records and checking them
 *   fd_migration.cpp        the migration of an outdated "FD", its rollback
 *   journal_recovery.cpp    a journal left by an interrupted migration
 *
 * Handles: every addition or deletion of a segment, and every appended
 * packet, renews handles. A change the daemon accepts is applied to the
 * sequence's own list of the section (maintained_section.h), so a section
 * is listed once per step; a change it refuses leaves the layout unknown,
 * and the list is read again. No handle is kept across a change otherwise.
 *
 * Thread safety: the caller holds the container's maintenance lock and its
 * slot lock; an object serves one call on one thread.
 */
#ifndef ORVANE_MAINTENANCE_SEQUENCE_H
#define ORVANE_MAINTENANCE_SEQUENCE_H

#include <bitset>
#include <cstdint>

#include "journal_records.h"
#include "daemon_door.h"
#include "maintained_section.h"
#include "migration_journal.h"
#include "orvane_internal.h"
#include "state_folder.h"
#include "step_result.h"

namespace orvane {
namespace maintenance {

class Maintenance {
public:
    /* `sections` is the container's section list, or `listed` the failure
     * that left it unread; the sequence keeps its handles current. */
    Maintenance(Orvane& o, ContainerInfo_t ci, FRUContainerProxy& proxy, DaemonList<section_entry_t>& sections,
                int listed = 0)
        : _o(o), _ci(ci), _proxy(proxy), _sections(sections), _listed(listed),
          _address(OrvaneInternal::addressWord(ci)), _haveFolder(stateFolderOf(daemonDoor(), _folder)) {}

    /* checkSegments reads the section's list again after every change,
     * as its callers have always seen it do. */
    void relistEachChange() { _relistEachChange = true; }

    StepResult run(unsigned long long cntHdl);
    bool journalLeft() const { return _journalLeft; }
    /* Done, LayoutChanged or Unfinishable; or Failed with the failure of a
     * segment creation, which checkSegments reports. */
    StepResult segmentStep(Section& section, std::bitset<6>& created, std::bitset<10>& salvaged,
                           unsigned char** bufs, int numBufs);

private:
    StepResult reread(Section& section) {
        return fromDaemon(listSegments(_proxy, section.handle, section.segs), Call::List);
    }
    StepResult afterChange(Section& section, StepResult change);
    StepResult addSegment(Section& section, Seg seg);
    StepResult deleteSegmentAt(Section& section, int index);
    StepResult addMissingSegments(Section& section, bool withFD, std::bitset<6>& created, StepResult& creation,
                                  uint16_t needed = 0);

    StepResult findSlotPacket(const Section& section, int segIndex, int slot, ReadPacket& found, bool& present);
    StepResult placeRecord(Section& section, const MigrationJournal& journal, int packet, int slot,
                           bool journalWins);
    StepResult carryPacket(Section& section, const JournalPacket& packet);
    StepResult placeRecords(Section& section, const MigrationJournal& journal, const JournalRecords& records,
                            bool intoFD);
    bool holdsRecords(const Section& section, const MigrationJournal& journal, const JournalRecords& records);

    StepResult fingerprint(const unsigned char*& man, unsigned& length);
    StepResult journalFD(Section& section, int fdIndex, MigrationJournal& journal);
    bool digestStates(MigrationJournal& journal, const JournalRecords& records) const;
    bool supersededSince(const Section& section, const MigrationJournal& journal, const JournalRecords& records);
    StepResult setAsideFor(MigrationJournal& journal, SetAsideReason reason);
    StepResult migrate(Section& section, MigrationJournal& journal, const JournalRecords& records,
                       std::bitset<6>& created, StepResult& creation);
    StepResult rollBack(Section& section, MigrationJournal& journal);
    StepResult putBackOldFD(Section& section, const MigrationJournal& journal);
    StepResult recover();
    StepResult completePackets(Section& section);

    Orvane& _o;
    const ContainerInfo_t _ci;
    FRUContainerProxy& _proxy;
    DaemonList<section_entry_t>& _sections;
    const int _listed;
    const unsigned _address;
    StatePath _folder;
    const bool _haveFolder;
    bool _journalLoaded = false; /* recovery read a journal */
    bool _relistEachChange = false;
    bool _fingerprintRead = false;
    unsigned char _man[kManLength] = {};
    unsigned _manLength = 0;
    bool _journalLeft = false;
};

} // namespace maintenance
} // namespace orvane

#endif
