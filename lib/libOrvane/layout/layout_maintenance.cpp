/*
 * layout_maintenance.cpp - the maintenance sequence (see layout_maintenance.h
 * and maintenance_sequence.h), read top to bottom from the entry points at
 * the end: recovery of a journal left behind, then on each writable section
 * its segments (with the migration of an outdated "FD") and its standard
 * packets. Here too the layout of a current section: the additions of the
 * standard segments it lacks and of the standard packets each one lacks.
 */
#include "layout_maintenance.h"

#include "daemon_door.h"
#include "daemon_list.h"
#include "host_lock.h"
#include "layout_steps.h"
#include "library_options.h"
#include "maintenance_sequence.h"
#include "pending_journal.h"
#include "statistics.h"
#include "update_lock.h"

namespace orvane {

bool maintenanceEnabled() {
    return maintenanceSetting();
}

namespace maintenance {

/* ---- The layout of a current section ----------------------------------- */

/* The list after a change: as the sequence applied it, or read again
 * when the daemon refused the change (or checkSegments asks for it). */
StepResult Maintenance::afterChange(Section& section, StepResult change) {
    if (change.done() && !_relistEachChange)
        return change;
    const StepResult listed = reread(section);
    return change.done() ? listed : change;
}

StepResult Maintenance::addSegment(Section& section, Seg seg) {
    segment_t added{};
    const StepResult rc = fromResult(addStandardSegment(_o, _proxy, section.handle, seg, added), Call::AddSegment);
    if (rc.done() && !appendSegment(section, added))
        return reread(section); /* no room to apply it: the daemon's list */
    return afterChange(section, rc);
}

StepResult Maintenance::deleteSegmentAt(Section& section, int index) {
    unsigned long long secHdl = 0;
    const StepResult rc = fromDaemon(_proxy.deleteSegment(section.segs[index].handle, secHdl), Call::DeleteSegment);
    if (rc.done())
        forgetSegment(section, index, secHdl);
    return afterChange(section, rc);
}

/* Adds the required segments the section lacks, in order ("FD" only when
 * asked: an outdated "FD" still holds the name). A core segment that cannot
 * be added ends the additions; the kind segment's failure is reported at
 * the end, and counts as a failure only when it is to hold a record
 * (`needed`). `creation` gets the failure checkSegments reports. */
StepResult Maintenance::addMissingSegments(Section& section, bool withFD, std::bitset<6>& created,
                                           StepResult& creation, uint16_t needed) {
    const SegmentOrder required = requiredSegments(_ci);
    const uint16_t missing = segmentsToAdd(_ci, section, withFD);
    for (int i = 0; i < required.count; ++i) {
        const Seg seg = required.order[i];
        if ((missing & (1u << seg)) == 0)
            continue;
        const StepResult rc = addSegment(section, seg);
        if (rc.done()) {
            created.set(seg);
            continue;
        }
        creation = rc;
        const bool kindSegment = seg == Orvane::SEG_CB || seg == Orvane::SEG_FE;
        if (!kindSegment || rc.layoutChanged() || (needed & (1u << seg)) != 0)
            return rc;
    }
    return StepResult{};
}

/* ---- The board's identity ---------------------------------------------- */

/* The container's identity, read once for recovery and every migration:
 * the records that identify the board are in no section maintenance
 * changes. */
StepResult Maintenance::fingerprint(const unsigned char*& man, unsigned& length) {
    if (!_fingerprintRead) {
        const StepResult rc = _listed != 0 ? fromDaemon(_listed, Call::List)
                                           : fromDaemon(readFingerprint(_proxy, _sections, _man, _manLength),
                                                        Call::ReadPayload);
        if (!rc.done())
            return rc;
        _fingerprintRead = true;
    }
    man = _man;
    length = _manLength;
    return StepResult{};
}

/* ---- The standard packets ---------------------------------------------- */

/* Appends the standard packets each current segment lacks. An outdated
 * "FD" is left as it stands: its records are what a later migration takes. */
StepResult Maintenance::completePackets(Section& section) {
    const std::bitset<10> none;
    unsigned char* const noBuffers[kStandardPackets] = {};
    for (int i = 0; i < section.segs.count; ++i) {
        const int seg = standardSegmentOf(section.segs[i].name);
        if (seg < 0 || isOutdatedFD(section.segs[i]))
            continue;
        unsigned long long segHdl = section.segs[i].handle;
        const StepResult rc =
            fromMember(completeStandardPackets(_o, _proxy, _ci, segHdl, Seg(seg), none, noBuffers), Call::AppendPacket);
        if (!rc.done())
            return rc;
        section.segs[i].handle = segHdl;
    }
    return StepResult{};
}

/* ---- The sequence -------------------------------------------------------- */

/* The segments of one section, with the migration of an outdated "FD". */
StepResult Maintenance::segmentStep(Section& section, std::bitset<6>& created, std::bitset<10>& salvaged,
                                    unsigned char** bufs, int numBufs) {
    created.reset();
    salvaged.reset();
    StepResult creation;
    const int old = findOutdatedFD(section);
    if (old < 0) {
        const StepResult rc = addMissingSegments(section, true, created, creation);
        return rc.layoutChanged() ? rc : creation;
    }
    /* No writer may change the old "FD" between its reading and its
     * deletion, nor a record the migration is placing. */
    UpdateAttempt updates(_ci);
    if (!updates.held())
        return StepResult{}; /* writers busy: the old "FD" stays until the next enumeration */
    MigrationJournal journal;
    JournalRecords records;
    StepResult rc = journalFD(section, old, journal);
    if (rc.done() && (!sortJournal(_o, _ci, journal, records) || !digestStates(journal, records)))
        rc = fromDaemon(kListNoMemory, Call::Allocate);
    if (rc.done() && !(_haveFolder && journal.write(_folder)))
        rc = fromResult(FRU_WRITE_FAILED, Call::WriteJournal);
    if (!rc.done()) {
        if (journal.packetCount() > 0 && sortJournal(_o, _ci, journal, records))
            fillSalvage(journal, records, salvaged, bufs, numBufs);
        return rc.layoutChanged() ? rc : StepResult{}; /* not journaled: the old "FD" stays as it is */
    }
    fillSalvage(journal, records, salvaged, bufs, numBufs);
    rc = migrate(section, journal, records, created, creation);
    if (rc.done())
        count(Event::Migration);
    return rc.layoutChanged() || rc.outcome == Outcome::Unfinishable ? rc : creation;
}

StepResult Maintenance::run(unsigned long long cntHdl) {
    StepResult rc = recover();
    /* A journal that stays pending keeps the container as it stands: a
     * layout laid out now would hide the records the journal holds. */
    if (!rc.done()) {
        _journalLeft = _journalLoaded && !rc.layoutChanged();
        return rc.layoutChanged() ? rc : StepResult{};
    }
    /* A recovery that wrote renewed handles of its section. */
    if (_journalLoaded)
        rc = fromDaemon(listSections(_proxy, cntHdl, _sections), Call::List);
    for (int s = 0; !rc.layoutChanged() && s < _sections.count; ++s) {
        if (_sections[s].writeProtected != 0)
            continue;
        Section section;
        section.handle = _sections[s].handle;
        section.position = uint32_t(s);
        rc = reread(section);
        if (!rc.done())
            continue;
        std::bitset<6> created;
        std::bitset<10> salvaged;
        unsigned char* noBuffers[kStandardPackets] = {};
        rc = segmentStep(section, created, salvaged, noBuffers, 0);
        _sections[s].handle = section.handle;
        if (rc.outcome == Outcome::Unfinishable) {
            _journalLeft = true;
            return StepResult{}; /* no further write until the next enumeration */
        }
        /* Beside an outdated "FD", a fresh packet would later hide the
         * record the old "FD" holds for it: the section stays as it is. */
        if (!rc.layoutChanged() && findOutdatedFD(section) < 0)
            rc = completePackets(section);
    }
    return rc.layoutChanged() ? rc : StepResult{};
}

/* The position of a section among the container's, for its journal. */
uint32_t sectionPosition(const DaemonList<section_entry_t>& sections, unsigned long long secHdl) {
    for (int i = 0; i < sections.count; ++i)
        if (sections[i].handle == secHdl)
            return uint32_t(i);
    return 0;
}

} // namespace maintenance

using namespace maintenance;

int maintainContainer(Orvane& o, ContainerInfo_t ci, FRUContainerProxy& proxy, unsigned long long cntHdl,
                      DaemonList<section_entry_t>& sections, bool& journalLeft) {
    Maintenance maintenance(o, ci, proxy, sections);
    const StepResult rc = maintenance.run(cntHdl);
    journalLeft = maintenance.journalLeft();
    return rc.layoutChanged() ? QELD_SI_CACHE_IS_HOSED : 0;
}

int checkSectionSegments(Orvane& o, ContainerInfo_t ci, unsigned long long& secHdl, const segment_t* segs,
                         int numSegs, std::bitset<6>& created, std::bitset<10>& salvaged, unsigned char** bufs,
                         int numBufs) {
    FRUContainerProxy proxy(1, daemonDoor());
    created.reset();
    salvaged.reset();
    HostLock lock;
    if (!lock.acquire(daemonDoor(), OrvaneInternal::addressWord(ci), kMaintenanceLock))
        return FRU_SUCCESS; /* no lock, no change: the section stays as it is */
    /* A pending journal is the enumeration's to recover: a migration
     * journaled now would be written over it. */
    char journal[PATH_MAX];
    int error = 0;
    if (journalPresent(ci, journal, error))
        return FRU_SUCCESS;
    unsigned long long cntHdl = 0;
    DaemonList<section_entry_t> sections;
    Section section;
    section.handle = secHdl;
    int listed = proxy.openContainer(OrvaneInternal::addressWord(ci), cntHdl);
    if (listed == 0)
        listed = listSections(proxy, cntHdl, sections);
    if (listed == 0)
        section.position = sectionPosition(sections, secHdl);
    /* The layout as it stands now, under the lock, not as the caller last
     * listed it: a stale entry must never name the segment deleted. */
    (void)segs;
    (void)numSegs;
    if (listSegments(proxy, secHdl, section.segs) != 0)
        return FRU_SUCCESS;
    Maintenance maintenance(o, ci, proxy, sections, listed);
    maintenance.relistEachChange();
    const StepResult rc = maintenance.segmentStep(section, created, salvaged, bufs, numBufs);
    secHdl = section.handle;
    return rc.outcome == Outcome::Unfinishable ? FRU_SUCCESS : rc.code();
}

} // namespace orvane