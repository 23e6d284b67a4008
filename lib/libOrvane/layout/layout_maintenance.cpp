/*
 * layout_maintenance.cpp - the maintenance sequence (see layout_maintenance.h
 * and maintenance_sequence.h), read top to bottom from the entry points at
 * the end: recovery of a journal left behind, then on each writable section
 * its segments (with the migration of an outdated "FD") and its standard
 * packets. Here too the layout of a current section: the additions of the
 * standard segments it lacks and of the standard packets each one lacks.
 */
#include "layout_maintenance.h"

#include "daemon_list.h"
#include "host_lock.h"
#include "layout_steps.h"
#include "library_options.h"
#include "maintenance_sequence.h"
#include "pending_journal.h"
#include "statistics.h"
#include "update_lock.h"

namespace orvane {

const char kMaintenanceLock[] = ".maintenance.lock";

bool maintenanceEnabled() {
    return maintenanceSetting();
}

namespace maintenance {

/* ---- The layout of a current section ----------------------------------- */

/* The list after a change: as the sequence applied it, or read again
 * when the daemon refused the change (or checkSegments asks for it). */
int Maintenance::afterChange(Section& section, int rc) {
    if (rc == 0 && !_relistEachChange)
        return 0;
    const int listed = reread(section);
    return rc != 0 ? rc : listed;
}

int Maintenance::addSegment(Section& section, Seg seg) {
    segment_t added{};
    const int rc = addStandardSegment(_o, _proxy, section.handle, seg, added);
    if (rc == 0 && !appendSegment(section, added))
        return reread(section); /* no room to apply it: the daemon's list */
    return afterChange(section, rc);
}

int Maintenance::deleteSegmentAt(Section& section, int index) {
    unsigned long long secHdl = 0;
    const int rc = _proxy.deleteSegment(section.segs[index].handle, secHdl);
    if (rc == 0)
        forgetSegment(section, index, secHdl);
    return afterChange(section, rc);
}

/* Adds the required segments the section lacks, in order ("FD" only when
 * asked: an outdated "FD" still holds the name). A core segment that cannot
 * be added ends the additions; the kind segment's failure is reported at
 * the end, and counts as a failure only when it is to hold a record
 * (`needed`). creationRc gets the result checkSegments reports. */
int Maintenance::addMissingSegments(Section& section, bool withFD, std::bitset<6>& created, int& creationRc,
                                    uint16_t needed) {
    const SegmentOrder required = requiredSegments(_ci);
    const uint16_t missing = segmentsToAdd(_ci, section, withFD);
    for (int i = 0; i < required.count; ++i) {
        const Seg seg = required.order[i];
        if ((missing & (1u << seg)) == 0)
            continue;
        const int rc = addSegment(section, seg);
        if (rc == 0) {
            created.set(seg);
            continue;
        }
        creationRc = rc;
        const bool kindSegment = seg == Orvane::SEG_CB || seg == Orvane::SEG_FE;
        if (!kindSegment || hosed(rc) || (needed & (1u << seg)) != 0)
            return rc;
    }
    return 0;
}

/* ---- The board's identity ---------------------------------------------- */

/* The container's identity, read once for recovery and every migration:
 * the records that identify the board are in no section maintenance
 * changes. */
int Maintenance::fingerprint(const unsigned char*& man, unsigned& length) {
    if (!_fingerprintRead) {
        const int rc = _listed != 0 ? _listed : readFingerprint(_proxy, _sections, _man, _manLength);
        if (rc != 0)
            return rc;
        _fingerprintRead = true;
    }
    man = _man;
    length = _manLength;
    return 0;
}

/* ---- The standard packets ---------------------------------------------- */

/* Appends the standard packets each current segment lacks. An outdated
 * "FD" is left as it stands: its records are what a later migration takes. */
int Maintenance::completePackets(Section& section) {
    const std::bitset<10> none;
    unsigned char* const noBuffers[kStandardPackets] = {};
    for (int i = 0; i < section.segs.count; ++i) {
        const int seg = standardSegmentOf(section.segs[i].name);
        if (seg < 0 || isOutdatedFD(section.segs[i]))
            continue;
        unsigned long long segHdl = section.segs[i].handle;
        const int rc = completeStandardPackets(_o, _proxy, _ci, segHdl, Seg(seg), none, noBuffers);
        if (rc != 0)
            return rc;
        section.segs[i].handle = segHdl;
    }
    return 0;
}

/* ---- The sequence -------------------------------------------------------- */

/* The segments of one section, with the migration of an outdated "FD". */
int Maintenance::segmentStep(Section& section, std::bitset<6>& created, std::bitset<10>& salvaged,
                             unsigned char** bufs, int numBufs) {
    created.reset();
    salvaged.reset();
    int creationRc = 0;
    const int old = findOutdatedFD(section);
    if (old < 0) {
        const int rc = addMissingSegments(section, true, created, creationRc);
        return hosed(rc) ? rc : creationRc;
    }
    /* No writer may change the old "FD" between its reading and its
     * deletion, nor a record the migration is placing. */
    UpdateAttempt updates(_ci);
    if (!updates.held())
        return 0; /* writers busy: the old "FD" stays until the next enumeration */
    MigrationJournal journal;
    JournalRecords records;
    int rc = journalFD(section, old, journal);
    if (rc == 0 && (!sortJournal(_o, _ci, journal, records) || !digestStates(journal, records)))
        rc = kListNoMemory;
    if (rc == 0 && !(_haveFolder && journal.write(_folder)))
        rc = FRU_WRITE_FAILED;
    if (rc != 0) {
        if (journal.packetCount() > 0 && sortJournal(_o, _ci, journal, records))
            fillSalvage(journal, records, salvaged, bufs, numBufs);
        return hosed(rc) ? rc : 0; /* not journaled: the old "FD" stays as it is */
    }
    fillSalvage(journal, records, salvaged, bufs, numBufs);
    rc = migrate(section, journal, records, created, creationRc);
    if (rc == 0)
        count(Event::Migration);
    return hosed(rc) || rc == kUnfinishable ? rc : creationRc;
}

int Maintenance::run(unsigned long long cntHdl) {
    int rc = recover();
    /* A journal that stays pending keeps the container as it stands: a
     * layout laid out now would hide the records the journal holds. */
    if (rc != 0) {
        _journalLeft = _journalLoaded && !hosed(rc);
        return hosed(rc) ? QELD_SI_CACHE_IS_HOSED : 0;
    }
    /* A recovery that wrote renewed handles of its section. */
    if (_journalLoaded)
        rc = listSections(_proxy, cntHdl, _sections);
    for (int s = 0; !hosed(rc) && s < _sections.count; ++s) {
        if (_sections[s].writeProtected != 0)
            continue;
        Section section;
        section.handle = _sections[s].handle;
        section.position = uint32_t(s);
        rc = reread(section);
        if (rc != 0)
            continue;
        std::bitset<6> created;
        std::bitset<10> salvaged;
        unsigned char* noBuffers[kStandardPackets] = {};
        rc = segmentStep(section, created, salvaged, noBuffers, 0);
        _sections[s].handle = section.handle;
        if (rc == kUnfinishable) {
            _journalLeft = true;
            return 0; /* no further write until the next enumeration */
        }
        /* Beside an outdated "FD", a fresh packet would later hide the
         * record the old "FD" holds for it: the section stays as it is. */
        if (!hosed(rc) && findOutdatedFD(section) < 0)
            rc = completePackets(section);
    }
    return hosed(rc) ? QELD_SI_CACHE_IS_HOSED : 0;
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
    const int rc = maintenance.run(cntHdl);
    journalLeft = maintenance.journalLeft();
    return rc;
}

int checkSectionSegments(Orvane& o, ContainerInfo_t ci, unsigned long long& secHdl, const segment_t* segs,
                         int numSegs, std::bitset<6>& created, std::bitset<10>& salvaged, unsigned char** bufs,
                         int numBufs) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    created.reset();
    salvaged.reset();
    HostLock lock;
    if (!lock.acquire(QELD_DOOR, OrvaneInternal::addressWord(ci), kMaintenanceLock))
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
    const int rc = maintenance.segmentStep(section, created, salvaged, bufs, numBufs);
    secHdl = section.handle;
    return rc == kUnfinishable ? FRU_SUCCESS : rc;
}

} // namespace orvane