/*
 * maintained_section.cpp - a writable section as layout maintenance holds
 * it (see maintained_section.h).
 */
#include "maintained_section.h"

#include <cstring>
#include <new>
#include <utility>

namespace orvane {
namespace maintenance {

/* ---- Where each record lives, by FRU kind (record_catalogue.h) ------- */

int homeOf(ContainerInfo_t ci, int slot) { return homeSegmentOf(ci, slot); }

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

uint16_t segmentsToAdd(ContainerInfo_t ci, const Section& section, bool withFD) {
    const SegmentOrder required = requiredSegments(ci);
    uint16_t bits = 0;
    for (int i = 0; i < required.count; ++i) {
        const Seg seg = required.order[i];
        if ((seg != Orvane::SEG_FD || withFD) && findCurrent(section, seg) < 0)
            bits |= uint16_t(1u << seg);
    }
    return bits;
}


namespace {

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

} // namespace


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

} // namespace maintenance
} // namespace orvane
