/*
 * layout_maintenance.cpp - the maintenance sequence (see layout_maintenance.h).
 *
 * Reading order: the record homes of each FRU kind; the section as the
 * daemon holds it; the journal of an outdated "FD"; placing and checking
 * records; the migration with its rollback; recovery; the entry points.
 *
 * Handles: every addition or deletion of a segment, and every appended
 * packet, renews handles, so the section's segment list is read again after
 * each change and no handle is kept across one.
 */
#include "layout_maintenance.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "daemon_list.h"
#include "host_lock.h"
#include "layout_steps.h"
#include "library_options.h"
#include "migration_journal.h"
#include "migration_states.h"
#include "orvane_internal.h"
#include "standard_layout.h"
#include "state_folder.h"
#include "statistics.h"
#include "update_lock.h"

namespace orvane {

const char kMaintenanceLock[] = ".maintenance.lock";

bool maintenanceEnabled() {
    return maintenanceSetting();
}

namespace {

using Seg = Orvane::DFRUSegment;
using Pkt = Orvane::DFRUPacket;

constexpr int kPayloadBytes = 2048; /* above every standard payload */
constexpr unsigned kManLength = payloadSize(RECORD_MAN);

bool hosed(int rc) { return rc == QELD_SI_CACHE_IS_HOSED || rc == FRU_CACHE_INVALID; }

/* A journal stays pending (unreadable, untrusted and not movable, writers
 * busy, or a recovery step failed): the container is left as it stands,
 * with no layout, migration or fresh record, until its next enumeration. */
constexpr int kLeaveAsItStands = 1;
/* A migration could neither finish nor be rolled back: its journal stays,
 * and the container is listed as it stands, with no further write, until
 * its next enumeration. */
constexpr int kUnfinishable = 2;

/* ---- Where each record lives, by FRU kind (record_catalogue.h) ------- */

constexpr int kNoHome = -1;

int homeOf(ContainerInfo_t ci, int slot) { return homeSegmentOf(ci, slot); }

/* The standard segments a writable section of this FRU holds, in the order
 * they are added. */
struct SegmentOrder {
    Seg order[5];
    int count;
};

SegmentOrder requiredSegments(ContainerInfo_t ci) {
    SegmentOrder s{{Orvane::SEG_FD, Orvane::SEG_PE, Orvane::SEG_PS, Orvane::SEG_TH, Orvane::SEG_FD}, 4};
    if (kindSegmentOf(ci.kind) >= 0)
        s.order[s.count++] = Seg(kindSegmentOf(ci.kind));
    return s;
}

/* The standard slot a packet fills in segment `seg`, or -1. */
int slotInSegment(const Orvane& o, Seg seg, const tag_cell_t& tag, const unsigned char* payload) {
    return isTemperatureTag(o, tag) ? temperatureSlotIn(seg, payload[kInstanceByte]) : firstSlotWithTag(o, tag);
}

/* ---- The section as the daemon holds it ------------------------------ */

struct Section {
    unsigned long long handle = 0;
    uint32_t position = 0; /* among the container's sections */
    DaemonList<segment_t> segs;
};

/* A change the daemon accepted is applied to the list as the daemon applies
 * it (an added segment at the end, a deleted one gone, the section handle
 * renewed), so that a section is listed once per step; a change it refused
 * leaves the layout unknown, and the list is read again. */
bool appendSegment(Section& section, const segment_t& added) {
    std::unique_ptr<segment_t[]> grown(new (std::nothrow) segment_t[size_t(section.segs.count) + 1]);
    if (!grown)
        return false;
    for (int i = 0; i < section.segs.count; ++i)
        grown[i] = section.segs[i];
    grown[section.segs.count] = added;
    section.segs.entries = std::move(grown);
    ++section.segs.count;
    return true;
}

void forgetSegment(Section& section, int index, unsigned long long renewedSecHdl) {
    for (int i = index; i + 1 < section.segs.count; ++i)
        section.segs[i] = section.segs[i + 1];
    --section.segs.count;
    if (renewedSecHdl != 0)
        section.handle = renewedSecHdl;
}

bool isOutdatedFD(const segment_t& s) {
    return standardSegmentOf(s.name) == Orvane::SEG_FD && s.length != kCurrentFDLength;
}

/* The segment of the current layout named by `seg`, or -1. */
int findCurrent(const Section& section, Seg seg) {
    for (int i = 0; i < section.segs.count; ++i)
        if (standardSegmentOf(section.segs[i].name) == seg && !isOutdatedFD(section.segs[i]))
            return i;
    return -1;
}

/* The last "FD" of an older length, or -1. */
int findOutdatedFD(const Section& section) {
    int found = -1;
    for (int i = 0; i < section.segs.count; ++i)
        if (isOutdatedFD(section.segs[i]))
            found = i;
    return found;
}

uint16_t currentSegments(const Section& section) {
    uint16_t bits = 0;
    for (int s = 0; s < kStandardSegments; ++s)
        if (findCurrent(section, Seg(s)) >= 0)
            bits |= uint16_t(1u << s);
    return bits;
}

/* One packet of a segment with its payload. */
struct ReadPacket {
    packet_t packet;
    uint32_t length;
    std::unique_ptr<unsigned char[]> payload;
};

/* The payload of a packet, as long as its tag says. */
int readPacketPayload(FRUContainerProxy& proxy, const packet_t& packet, ReadPacket& out) {
    tag_cell_t tag = packet.tag;
    const int length = get_payload_length(&tag);
    out.packet = packet;
    out.length = length < 0 ? 0 : uint32_t(length);
    out.payload.reset(new (std::nothrow) unsigned char[size_t(out.length) + 1]);
    if (!out.payload)
        return kListNoMemory;
    std::memset(out.payload.get(), 0, size_t(out.length) + 1);
    int reported = 0;
    return proxy.getPayload(packet.handle, out.payload.get(), int(out.length), reported);
}

/* Every packet of a segment with its payload. */
struct SegmentContent {
    std::unique_ptr<ReadPacket[]> packets;
    int count = 0;
};

int readSegment(FRUContainerProxy& proxy, unsigned long long segHdl, SegmentContent& content) {
    DaemonList<packet_t> list;
    int rc = listPackets(proxy, segHdl, list);
    if (rc != 0)
        return rc;
    content.count = 0;
    content.packets.reset(new (std::nothrow) ReadPacket[size_t(list.count) + 1]);
    if (!content.packets)
        return kListNoMemory;
    for (int i = 0; i < list.count; ++i) {
        rc = readPacketPayload(proxy, list[i], content.packets[i]);
        if (rc != 0)
            return rc;
        content.count = i + 1;
    }
    return 0;
}

/* Whether a packet read from the daemon is a journaled one, tag and bytes. */
bool samePacket(const ReadPacket& read, const JournalPacket& journaled) {
    return read.length == journaled.length && std::memcmp(read.packet.tag.bytes, journaled.tag.bytes, 8) == 0 &&
           std::memcmp(read.payload.get(), journaled.payload, journaled.length) == 0;
}

bool holdsPacket(const SegmentContent& content, const JournalPacket& journaled) {
    for (int i = 0; i < content.count; ++i)
        if (samePacket(content.packets[i], journaled))
            return true;
    return false;
}

/* Whether the migration added standard segment `seg` (it was not there
 * when the journal was written). */
bool addedByMigration(const MigrationJournal& journal, int seg) { return (journal.preexisting() & (1u << seg)) == 0; }

/* The container's "ManR" payload (empty when it holds none), from the
 * sections as the sequence holds them: their handles are current. */
int readFingerprint(FRUContainerProxy& proxy, const DaemonList<section_entry_t>& sections, unsigned char* man,
                    unsigned& length) {
    length = 0;
    tag_cell_t manTag;
    const TagShape& shape = kRecords[RECORD_MAN].tag;
    if (mk_tag(shape.type, shape.dense, shape.payloadLength, &manTag) == -1)
        return kListNoMemory;
    int rc = 0;
    for (int s = 0; rc == 0 && s < sections.count; ++s) {
        DaemonList<segment_t> segs;
        rc = listSegments(proxy, sections[s].handle, segs);
        for (int g = 0; rc == 0 && g < segs.count; ++g) {
            DaemonList<packet_t> packets;
            rc = listPackets(proxy, segs[g].handle, packets);
            for (int p = 0; rc == 0 && p < packets.count; ++p) {
                if (tags_equal(packets[p].tag, manTag) != 1)
                    continue;
                int reported = 0;
                rc = proxy.getPayload(packets[p].handle, man, int(kManLength), reported);
                if (rc == 0)
                    length = kManLength;
                return rc;
            }
        }
    }
    return rc;
}

/* ---- What a journal holds, as records ---------------------------------- */

/* The journal's packets by standard slot (the last of a slot wins, as a
 * salvage takes it), and the packets the new "FD" carries as they are:
 * those with no standard slot, or none on this FRU. Earlier packets of a
 * slot that a later one overrides are not carried. */
struct JournalRecords {
    int bySlot[kStandardPackets];
    bool carried[256];
    int count = 0;
};

bool sortJournal(const Orvane& o, ContainerInfo_t ci, const MigrationJournal& journal, JournalRecords& records) {
    if (journal.packetCount() > int(sizeof records.carried))
        return false;
    records.count = journal.packetCount();
    for (int& slot : records.bySlot)
        slot = -1;
    for (int i = 0; i < records.count; ++i) {
        const JournalPacket& p = journal.packet(i);
        const int slot = p.length > unsigned(kInstanceByte) || !isTemperatureTag(o, p.tag)
                             ? salvageSlotOf(o, p.tag, p.payload)
                             : -1;
        records.carried[i] = slot < 0 || homeOf(ci, slot) == kNoHome;
        if (!records.carried[i])
            records.bySlot[slot] = i;
    }
    return true;
}

/* The segments that are to hold a journaled record. */
uint16_t homesOf(ContainerInfo_t ci, const JournalRecords& records) {
    uint16_t homes = 1u << Orvane::SEG_FD;
    for (int slot = 0; slot < kStandardPackets; ++slot)
        if (records.bySlot[slot] >= 0)
            homes |= uint16_t(1u << homeOf(ci, slot));
    return homes;
}

/* The salvaged set and buffers of checkSegments, from the journal. */
void fillSalvage(const MigrationJournal& journal, const JournalRecords& records, std::bitset<10>& salvaged,
                 unsigned char** bufs, int numBufs) {
    for (int i = 0; i < records.count; ++i)
        for (int slot = 0; slot < kStandardPackets && slot < numBufs; ++slot)
            if (records.bySlot[slot] == i) {
                std::memcpy(bufs[slot], journal.packet(i).payload, journal.packet(i).length);
                salvaged.set(size_t(slot));
            }
}

/* ---- The maintenance of one container -------------------------------- */

class Maintenance {
public:
    /* `sections` is the container's section list, or `listed` the failure
     * that left it unread; the sequence keeps its handles current. */
    Maintenance(Orvane& o, ContainerInfo_t ci, FRUContainerProxy& proxy, DaemonList<section_entry_t>& sections,
                int listed = 0)
        : _o(o), _ci(ci), _proxy(proxy), _sections(sections), _listed(listed),
          _address(OrvaneInternal::addressWord(ci)), _haveFolder(stateFolderOf(QELD_DOOR, _folder)) {}

    /* checkSegments reads the section's list again after every change,
     * as its callers have always seen it do. */
    void relistEachChange() { _relistEachChange = true; }

    int run(unsigned long long cntHdl);
    bool journalLeft() const { return _journalLeft; }
    int segmentStep(Section& section, std::bitset<6>& created, std::bitset<10>& salvaged, unsigned char** bufs,
                    int numBufs);

private:
    int reread(Section& section) { return listSegments(_proxy, section.handle, section.segs); }
    int afterChange(Section& section, int rc);
    int addSegment(Section& section, Seg seg);
    int deleteSegmentAt(Section& section, int index);
    int addMissingSegments(Section& section, bool withFD, std::bitset<6>& created, int& creationRc,
                           uint16_t needed = 0);

    int findSlotPacket(const Section& section, int segIndex, int slot, ReadPacket& found, bool& present);
    int placeRecord(Section& section, const MigrationJournal& journal, int packet, int slot, bool journalWins);
    int carryPacket(Section& section, const JournalPacket& packet);
    int placeRecords(Section& section, const MigrationJournal& journal, const JournalRecords& records, bool intoFD);
    bool holdsRecords(const Section& section, const MigrationJournal& journal, const JournalRecords& records);

    int fingerprint(const unsigned char*& man, unsigned& length);
    int journalFD(Section& section, int fdIndex, MigrationJournal& journal);
    bool digestStates(MigrationJournal& journal, const JournalRecords& records) const;
    bool supersededSince(const Section& section, const MigrationJournal& journal, const JournalRecords& records);
    int setAsideFor(MigrationJournal& journal, SetAsideReason reason);
    int migrate(Section& section, MigrationJournal& journal, const JournalRecords& records,
                std::bitset<6>& created, int& creationRc);
    int rollBack(Section& section, MigrationJournal& journal);
    int putBackOldFD(Section& section, const MigrationJournal& journal);
    int recover();
    int completePackets(Section& section);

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
    for (int i = 0; i < required.count; ++i) {
        const Seg seg = required.order[i];
        if ((seg == Orvane::SEG_FD && !withFD) || findCurrent(section, seg) >= 0)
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

/* ---- Placing records ---------------------------------------------------- */

/* The packet of `slot` in segment segIndex, with its payload. */
int Maintenance::findSlotPacket(const Section& section, int segIndex, int slot, ReadPacket& found, bool& present) {
    present = false;
    SegmentContent content;
    const int rc = readSegment(_proxy, section.segs[segIndex].handle, content);
    if (rc != 0)
        return rc;
    const Seg seg = Seg(standardSegmentOf(section.segs[segIndex].name));
    for (int i = 0; i < content.count; ++i) {
        ReadPacket& p = content.packets[i];
        if (p.length > unsigned(kInstanceByte) || !isTemperatureTag(_o, p.packet.tag))
            if (slotInSegment(_o, seg, p.packet.tag, p.payload.get()) == slot) {
                found = std::move(p);
                present = true;
                return 0;
            }
    }
    return 0;
}

/* Puts one journaled record into its home segment. A home that held the
 * record before the migration keeps its own (presence wins); in a home
 * the migration added, the journal's record replaces what is there. */
int Maintenance::placeRecord(Section& section, const MigrationJournal& journal, int packet, int slot,
                             bool journalWins) {
    assert(homeOf(_ci, slot) != kNoHome && journal.packet(packet).length == standardPayloadLength(Pkt(slot)));
    const int home = findCurrent(section, Seg(homeOf(_ci, slot)));
    if (home < 0)
        return 0;
    unsigned char wanted[kPayloadBytes];
    buildStandardPayload(Pkt(slot), journal.packet(packet).payload, wanted);
    const unsigned length = standardPayloadLength(Pkt(slot));
    ReadPacket held;
    bool present = false;
    int rc = findSlotPacket(section, home, slot, held, present);
    if (rc != 0)
        return rc;
    if (!present) {
        rc = appendStandardPacket(_o, _proxy, section.segs[home].handle, Pkt(slot), journal.packet(packet).payload);
    } else if (journalWins && std::memcmp(held.payload.get(), wanted, length) != 0) {
        unsigned long long ignored = 0;
        rc = _proxy.updatePayload(held.packet.handle, wanted, length, ignored);
    } else {
        return 0;
    }
    return afterChange(section, rc);
}

/* Appends a packet the journal holds to the new "FD" unless it holds one
 * of the same tag and bytes already. */
int Maintenance::carryPacket(Section& section, const JournalPacket& packet) {
    const int fd = findCurrent(section, Orvane::SEG_FD);
    if (fd < 0)
        return 0;
    SegmentContent content;
    int rc = readSegment(_proxy, section.segs[fd].handle, content);
    if (rc != 0)
        return rc;
    if (holdsPacket(content, packet))
        return 0;
    packet_t descriptor{};
    descriptor.tag = packet.tag;
    rc = _proxy.appendPacket(section.segs[fd].handle, &descriptor, packet.payload, packet.length,
                             section.segs[fd].handle);
    return afterChange(section, rc);
}

/* Places every journaled record whose home exists; the records of "FD" and
 * the carried packets only when intoFD (the new "FD" exists). */
int Maintenance::placeRecords(Section& section, const MigrationJournal& journal, const JournalRecords& records,
                              bool intoFD) {
    for (int slot = 0; slot < kStandardPackets; ++slot) {
        const int packet = records.bySlot[slot];
        if (packet < 0 || (homeOf(_ci, slot) == Orvane::SEG_FD && !intoFD))
            continue;
        const int rc = placeRecord(section, journal, packet, slot, addedByMigration(journal, homeOf(_ci, slot)));
        if (rc != 0)
            return rc;
    }
    for (int i = 0; intoFD && i < records.count; ++i)
        if (records.carried[i]) {
            const int rc = carryPacket(section, journal.packet(i));
            if (rc != 0)
                return rc;
        }
    return 0;
}

/* True when every journaled record reads back from its home as placed. */
bool Maintenance::holdsRecords(const Section& section, const MigrationJournal& journal,
                               const JournalRecords& records) {
    for (int slot = 0; slot < kStandardPackets; ++slot) {
        const int packet = records.bySlot[slot];
        if (packet < 0)
            continue;
        const int home = findCurrent(section, Seg(homeOf(_ci, slot)));
        ReadPacket held;
        bool present = false;
        if (home < 0 || findSlotPacket(section, home, slot, held, present) != 0 || !present)
            return false;
        unsigned char wanted[kPayloadBytes];
        buildStandardPayload(Pkt(slot), journal.packet(packet).payload, wanted);
        if (addedByMigration(journal, homeOf(_ci, slot)) &&
            std::memcmp(held.payload.get(), wanted, standardPayloadLength(Pkt(slot))) != 0)
            return false;
    }
    const int fd = findCurrent(section, Orvane::SEG_FD);
    SegmentContent content;
    if (fd < 0 || readSegment(_proxy, section.segs[fd].handle, content) != 0)
        return false;
    for (int i = 0; i < records.count; ++i)
        if (records.carried[i] && !holdsPacket(content, journal.packet(i)))
            return false;
    return true;
}

/* True when a segment holds exactly the journal's packets. */
bool sameAsJournal(FRUContainerProxy& proxy, const segment_t& seg, const MigrationJournal& journal) {
    SegmentContent content;
    if (seg.length != journal.segment().length || readSegment(proxy, seg.handle, content) != 0 ||
        content.count != journal.packetCount())
        return false;
    for (int i = 0; i < content.count; ++i)
        if (!samePacket(content.packets[i], journal.packet(i)))
            return false;
    return true;
}

/* ---- The migration of an outdated "FD" ---------------------------------- */

/* Reads the outdated "FD" whole into the journal and makes it durable. */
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

int Maintenance::journalFD(Section& section, int fdIndex, MigrationJournal& journal) {
    SegmentContent content;
    int rc = readSegment(_proxy, section.segs[fdIndex].handle, content);
    if (rc != 0)
        return rc;
    uint32_t payloadBytes = 0;
    for (int i = 0; i < content.count; ++i)
        payloadBytes += content.packets[i].length;
    const unsigned char* man = nullptr;
    unsigned manLength = 0;
    rc = fingerprint(man, manLength);
    if (rc != 0)
        return rc;
    if (!journal.begin(_address, section.position, section.segs[fdIndex], content.count, payloadBytes) ||
        !journal.setFingerprint(man, manLength))
        return kListNoMemory;
    journal.setPreexisting(currentSegments(section));
    for (int i = 0; i < content.count; ++i)
        if (!journal.addPacket(content.packets[i].packet.tag, content.packets[i].payload.get(),
                               content.packets[i].length))
            return kListNoMemory;
    return 0;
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
int Maintenance::migrate(Section& section, MigrationJournal& journal, const JournalRecords& records,
                         std::bitset<6>& created, int& creationRc) {
    const bool besideCurrentFD = findCurrent(section, Orvane::SEG_FD) >= 0;
    int rc = 0;
    if (findOutdatedFD(section) >= 0) {
        if (besideCurrentFD)
            rc = addMissingSegments(section, false, created, creationRc, homesOf(_ci, records));
        if (rc == 0)
            rc = placeRecords(section, journal, records, besideCurrentFD);
        if (rc != 0) {
            journal.remove(_folder);
            return rc;
        }
        const int old = findOutdatedFD(section);
        unsigned long long secHdl = 0;
        rc = _proxy.deleteSegment(section.segs[old].handle, secHdl);
        if (rc != 0)
            return rc;
        forgetSegment(section, old, secHdl);
        rc = afterChange(section, rc);
    }
    if (rc == 0)
        rc = addMissingSegments(section, true, created, creationRc, homesOf(_ci, records));
    /* A record whose placement failed once is tried again before the
     * migration is given up: placing is idempotent. */
    for (int attempt = 0; attempt < 2 && (attempt == 0 ? rc == 0 : rc != 0 && !hosed(rc)); ++attempt)
        rc = placeRecords(section, journal, records, true);
    if (rc == 0 && !holdsRecords(section, journal, records))
        rc = FRU_BAD_DATA;
    /* A layout that changed under the migration: the enumeration starts
     * again and resumes from the journal. When the old "FD" cannot be put
     * back either (a daemon refusing every write), retrying would only
     * write again: the journal stays for the next enumeration. */
    if (rc != 0 && hosed(rc))
        return QELD_SI_CACHE_IS_HOSED;
    const int back = rc != 0 ? rollBack(section, journal) : 0;
    if (back != 0) {
        if (hosed(back))
            return QELD_SI_CACHE_IS_HOSED;
        count(Event::MigrationUnfinished);
        return kUnfinishable;
    }
    if (rc == 0)
        journal.remove(_folder);
    return rc;
}

/* Puts the old "FD" back exactly as the journal holds it, packet by packet,
 * in place of every segment the migration added: the section is left as it
 * was found. The journal is removed only once the old "FD" reads back whole. */
int Maintenance::rollBack(Section& section, MigrationJournal& journal) {
    /* Each pass starts from the layout as it stands, so a pass cut short
     * by one failing call is made good by the next. */
    int rc = 0;
    for (int pass = 0; pass < 2; ++pass) {
        rc = putBackOldFD(section, journal);
        if (rc == 0) {
            journal.remove(_folder);
            count(Event::Rollback);
            return 0;
        }
        if (hosed(rc))
            break;
    }
    return rc; /* the journal stays for the next enumeration */
}

int Maintenance::putBackOldFD(Section& section, const MigrationJournal& journal) {
    int rc = reread(section);
    for (int s = 0; rc == 0 && s < kStandardSegments; ++s) {
        const int added = findCurrent(section, Seg(s));
        if (added >= 0 && addedByMigration(journal, s))
            rc = deleteSegmentAt(section, added);
    }
    const int partial = rc == 0 ? findOutdatedFD(section) : -1;
    if (partial >= 0)
        rc = deleteSegmentAt(section, partial);
    segment_t old = journal.segment();
    old.handle = 0;
    if (rc == 0)
        rc = _proxy.addSegment(section.handle, &old, section.handle);
    unsigned long long segHdl = old.handle;
    for (int i = 0; rc == 0 && i < journal.packetCount(); ++i) {
        packet_t descriptor{};
        descriptor.tag = journal.packet(i).tag;
        rc = _proxy.appendPacket(segHdl, &descriptor, journal.packet(i).payload, journal.packet(i).length, segHdl);
    }
    if (rc == 0)
        rc = reread(section);
    const int back = rc == 0 ? findOutdatedFD(section) : -1;
    if (rc == 0 && (back < 0 || !sameAsJournal(_proxy, section.segs[back], journal)))
        rc = FRU_BAD_DATA;
    return rc;
}

/* ---- Recovery ------------------------------------------------------------ */


/* Renames the journal aside; when it cannot be, it stays pending. */
int Maintenance::setAsideFor(MigrationJournal& journal, SetAsideReason reason) {
    if (!journal.setAside(_folder, reason))
        return kLeaveAsItStands;
    countSetAside(int(reason));
    return 0;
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
        if (home >= 0 && (findSlotPacket(section, home, slot, held, present) != 0 ||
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
int Maintenance::recover() {
    using Load = MigrationJournal::LoadResult;
    MigrationJournal journal;
    const Load loaded = _haveFolder ? journal.load(_folder, _address) : Load::Missing;
    if (loaded == Load::SetAside)
        countSetAside(int(journal.setAsideReason()));
    if (loaded == Load::Unreadable || loaded == Load::Untrusted)
        count(loaded == Load::Unreadable ? Event::JournalUnreadable : Event::JournalUntrustedKept);
    if (loaded != Load::Loaded)
        return loaded == Load::Missing || loaded == Load::SetAside ? 0 : kLeaveAsItStands;
    _journalLoaded = true;
    UpdateAttempt updates(_ci);
    if (!updates.held())
        return kLeaveAsItStands;
    const unsigned char* man = nullptr;
    unsigned manLength = 0;
    int rc = fingerprint(man, manLength);
    if (rc != 0)
        return rc;
    if (!journal.sameBoard(man, manLength))
        return setAsideFor(journal, SetAsideReason::Foreign);
    if (journal.section() >= uint32_t(_sections.count) || _sections[int(journal.section())].writeProtected != 0)
        return setAsideFor(journal, SetAsideReason::Unplaceable);
    Section section;
    section.handle = _sections[int(journal.section())].handle;
    section.position = journal.section();
    rc = reread(section);
    if (rc != 0)
        return rc;
    const int old = findOutdatedFD(section);
    if (old >= 0 && sameAsJournal(_proxy, section.segs[old], journal))
        return journal.remove(_folder) ? 0 : kLeaveAsItStands;
    JournalRecords records;
    if (!sortJournal(_o, _ci, journal, records))
        return kLeaveAsItStands;
    if (supersededSince(section, journal, records))
        return setAsideFor(journal, SetAsideReason::Superseded);
    if (old >= 0 && (rc = deleteSegmentAt(section, old)) != 0)
        return rc;
    std::bitset<6> created;
    int creationRc = 0;
    rc = migrate(section, journal, records, created, creationRc);
    if (rc == 0)
        count(Event::JournalRecovery);
    return rc;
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

} // namespace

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
