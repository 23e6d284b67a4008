/*
 * standard_layout.h - the standard layout of a writable section: the six
 * standard segments by name and the ten standard packet slots, shared by
 * salvage, packet check, segment check and the packet index.
 *
 * Everything here is constant data or a pure function of its arguments and
 * the object's read-only tag table; safe from any thread.
 */
#ifndef ORVANE_STANDARD_LAYOUT_H
#define ORVANE_STANDARD_LAYOUT_H

#include <cstdint>

#include "Orvane.h"
#include "orvane_internal.h"

namespace orvane {

constexpr int kStandardSegments = 6;
constexpr int kStandardPackets = 10;

/* Every standard segment carries this descriptor. */
constexpr uint32_t kSegmentDescriptor = 0x61B6;
/* The length of an "FD" of the current layout; any other is rebuilt. */
constexpr uint32_t kCurrentFDLength = 2949;

/* The two-character name of a standard segment. */
inline const char* standardSegmentName(Orvane::DFRUSegment seg) {
    static const char* const kNames[kStandardSegments] = {"FD", "PE", "PS", "TH", "CB", "FE"};
    return kNames[seg];
}

/* The standard segment a two-character name denotes, or -1. */
inline int standardSegmentOf(const char name[2]) {
    for (int s = 0; s < kStandardSegments; ++s) {
        const char* wanted = standardSegmentName(Orvane::DFRUSegment(s));
        if (name[0] == wanted[0] && name[1] == wanted[1])
            return s;
    }
    return -1;
}

/* Index of the last "FD" entry of a segment list, or -1. */
inline int lastFDEntry(const segment_t* segs, int numSegs) {
    int fd = -1;
    for (int i = 0; i < numSegs; ++i)
        if (standardSegmentOf(segs[i].name) == Orvane::SEG_FD)
            fd = i;
    return fd;
}

/* True when the list's "FD" is of an older length: a rebuild is pending. */
inline bool holdsOutdatedFD(const segment_t* segs, int numSegs) {
    const int fd = lastFDEntry(segs, numSegs);
    return fd >= 0 && segs[fd].length != kCurrentFDLength;
}

inline bool isTemperatureSlot(int slot) {
    return slot >= Orvane::PKT_TEMPERATURE_0 && slot <= Orvane::PKT_TEMPERATURE_4;
}

/* Instance numbers 0 to 4 map onto the temperature slots. */
constexpr int kTemperatureInstances = 5;
/* Payload byte that holds a temperature packet's instance number. */
constexpr int kInstanceByte = 4;

inline bool isTemperatureTag(const Orvane& o, const tag_cell_t& tag) {
    return tags_equal(tag, *OrvaneInternal::standardTag(o, Orvane::PKT_TEMPERATURE_0)) == 1;
}

/* The first standard slot whose tag equals `tag`, or -1. The temperature
 * slots share one tag, so only slot 3 of them can be returned; callers tell
 * instances apart by payload byte 4. */
inline int firstSlotWithTag(const Orvane& o, const tag_cell_t& tag) {
    for (int slot = 0; slot < kStandardPackets; ++slot)
        if (tags_equal(tag, *OrvaneInternal::standardTag(o, Orvane::DFRUPacket(slot))) == 1)
            return slot;
    return -1;
}

/* The standard slot of a packet found in an "FD" being salvaged, or -1:
 * temperature packets by their instance byte (0 to 4), others by tag. */
inline int salvageSlotOf(const Orvane& o, const tag_cell_t& tag, const unsigned char* payload) {
    if (!isTemperatureTag(o, tag))
        return firstSlotWithTag(o, tag);
    const unsigned instance = payload[kInstanceByte];
    return instance < unsigned(kTemperatureInstances) ? Orvane::PKT_TEMPERATURE_0 + int(instance) : -1;
}

/* The payload length of a standard packet. */
unsigned standardPayloadLength(Orvane::DFRUPacket pkt);

/* The payload a standard packet is created with: the salvaged bytes when
 * given and sound (a ring's control block must verify), else the initial
 * payload; a temperature packet's instance byte is set to its slot's. */
void buildStandardPayload(Orvane::DFRUPacket pkt, const unsigned char* salvaged, unsigned char* payload);

} // namespace orvane

#endif
