/*
 * journal_records.cpp - what the journal of an outdated "FD" holds, as
 * records (see journal_records.h).
 */
#include "journal_records.h"

#include <cstring>

namespace orvane {
namespace maintenance {

// Indexes the journal's packets by standard slot, so that a migration can look records up by slot.
// homesOf and fillSalvage rely on a sortJournal that returned true, with the same journal and
// container. The comparisons below work on the journal directly.
bool sortJournal(const Orvane& o, ContainerInfo_t ci, const MigrationJournal& journal, JournalRecords& records) {
    if (journal.packetCount() > int(sizeof records.carried))
        return false;
    records.count = journal.packetCount();
    for (int& slot : records.bySlot)
        slot = -1;
    for (int i = 0; i < records.count; ++i) {
        const JournalPacket& p = journal.packet(i);
        // A temperature packet whose payload ends before the instance byte gets no slot.
        const int slot = p.length > unsigned(kInstanceByte) || !isTemperatureTag(o, p.tag)
                             ? salvageSlotOf(o, p.tag, p.payload)
                             : -1;
        // The test for -1 comes first and keeps it out of homeOf and bySlot. If packets 2 and 5
        // share a slot with a home, bySlot ends at 5 and neither is carried.
        records.carried[i] = slot < 0 || homeOf(ci, slot) == kNoHome;
        if (!records.carried[i])
            records.bySlot[slot] = i;
    }
    return true;
}

uint16_t homesOf(ContainerInfo_t ci, const JournalRecords& records) {
    uint16_t homes = 1u << Orvane::SEG_FD;
    // sortJournal fills only slots that have a home, so kNoHome never reaches the shift.
    for (int slot = 0; slot < kStandardPackets; ++slot)
        if (records.bySlot[slot] >= 0)
            homes |= uint16_t(1u << homeOf(ci, slot));
    return homes;
}

void fillSalvage(const MigrationJournal& journal, const JournalRecords& records, std::bitset<10>& salvaged,
                 unsigned char** bufs, int numBufs) {
    // With numBufs 0 nothing is copied and no bit is set.
    for (int i = 0; i < records.count; ++i)
        for (int slot = 0; slot < kStandardPackets && slot < numBufs; ++slot)
            if (records.bySlot[slot] == i) {
                std::memcpy(bufs[slot], journal.packet(i).payload, journal.packet(i).length);
                salvaged.set(size_t(slot));
            }
}

// With preexisting() at 0x5, segment 1 counts as added and segment 2 does not.
bool addedByMigration(const MigrationJournal& journal, int seg) { return (journal.preexisting() & (1u << seg)) == 0; }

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

bool sameAsJournal(FRUContainerProxy& proxy, const segment_t& seg, const MigrationJournal& journal) {
    SegmentContent content;
    // A failed read counts as different, so recover() does not drop the journal on it.
    if (seg.length != journal.segment().length || readSegment(proxy, seg.handle, content) != 0 ||
        content.count != journal.packetCount())
        return false;
    // Order counts here, unlike in holdsPacket.
    for (int i = 0; i < content.count; ++i)
        if (!samePacket(content.packets[i], journal.packet(i)))
            return false;
    return true;
}

} // namespace maintenance
} // namespace orvane
