/*
 * record_placement.cpp - placing the records of a journal in the segments that hold them,
 * and checking that every one reads back as placed (maintenance_sequence.h).
 */
#include "maintenance_sequence.h"

#include <cassert>
#include <cstring>
#include <utility>

#include "layout_steps.h"

namespace orvane {
namespace maintenance {

/* The packet of `slot` in segment segIndex, with its payload. */
StepResult Maintenance::findSlotPacket(const Section& section, int segIndex, int slot, ReadPacket& found,
                                       bool& present) {
    present = false;
    SegmentContent content;
    const StepResult rc = fromDaemon(readSegment(_proxy, section.segs[segIndex].handle, content), Call::ReadPayload);
    if (!rc.done())
        return rc;
    const Seg seg = Seg(standardSegmentOf(section.segs[segIndex].name));
    for (int i = 0; i < content.count; ++i) {
        ReadPacket& p = content.packets[i];
        if (p.length > unsigned(kInstanceByte) || !isTemperatureTag(_o, p.packet.tag))
            if (slotInSegment(_o, seg, p.packet.tag, p.payload.get()) == slot) {
                found = std::move(p);
                present = true;
                return rc;
            }
    }
    return rc;
}

/* Puts one journaled record into its home segment. A home that held the
 * record before the migration keeps its own (presence wins); in a home
 * the migration added, the journal's record replaces what is there. */
StepResult Maintenance::placeRecord(Section& section, const MigrationJournal& journal, int packet, int slot,
                                    bool journalWins) {
    assert(homeOf(_ci, slot) != kNoHome && journal.packet(packet).length == standardPayloadLength(Pkt(slot)));
    const int home = findCurrent(section, Seg(homeOf(_ci, slot)));
    if (home < 0)
        return StepResult{};
    unsigned char wanted[kPayloadBytes];
    buildStandardPayload(Pkt(slot), journal.packet(packet).payload, wanted);
    const unsigned length = standardPayloadLength(Pkt(slot));
    ReadPacket held;
    bool present = false;
    StepResult rc = findSlotPacket(section, home, slot, held, present);
    if (!rc.done())
        return rc;
    if (!present) {
        rc = fromResult(
            appendStandardPacket(_o, _proxy, section.segs[home].handle, Pkt(slot), journal.packet(packet).payload),
            Call::AppendPacket);
    } else if (journalWins && std::memcmp(held.payload.get(), wanted, length) != 0) {
        unsigned long long ignored = 0;
        rc = fromDaemon(_proxy.updatePayload(held.packet.handle, wanted, length, ignored), Call::UpdatePayload);
    } else {
        return rc;
    }
    return afterChange(section, rc);
}

/* Appends a packet the journal holds to the new "FD" unless it holds one
 * of the same tag and bytes already. */
StepResult Maintenance::carryPacket(Section& section, const JournalPacket& packet) {
    const int fd = findCurrent(section, Orvane::SEG_FD);
    if (fd < 0)
        return StepResult{};
    SegmentContent content;
    StepResult rc = fromDaemon(readSegment(_proxy, section.segs[fd].handle, content), Call::ReadPayload);
    if (!rc.done() || holdsPacket(content, packet))
        return rc;
    packet_t descriptor{};
    descriptor.tag = packet.tag;
    rc = fromDaemon(_proxy.appendPacket(section.segs[fd].handle, &descriptor, packet.payload, packet.length,
                                        section.segs[fd].handle),
                    Call::AppendPacket);
    return afterChange(section, rc);
}

/* Places every journaled record whose home exists; the records of "FD" and
 * the carried packets only when intoFD (the new "FD" exists). */
StepResult Maintenance::placeRecords(Section& section, const MigrationJournal& journal,
                                     const JournalRecords& records, bool intoFD) {
    for (int slot = 0; slot < kStandardPackets; ++slot) {
        const int packet = records.bySlot[slot];
        if (packet < 0 || (homeOf(_ci, slot) == Orvane::SEG_FD && !intoFD))
            continue;
        const StepResult rc =
            placeRecord(section, journal, packet, slot, addedByMigration(journal, homeOf(_ci, slot)));
        if (!rc.done())
            return rc;
    }
    for (int i = 0; intoFD && i < records.count; ++i)
        if (records.carried[i]) {
            const StepResult rc = carryPacket(section, journal.packet(i));
            if (!rc.done())
                return rc;
        }
    return StepResult{};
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
        if (home < 0 || !findSlotPacket(section, home, slot, held, present).done() || !present)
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

} // namespace maintenance
} // namespace orvane
