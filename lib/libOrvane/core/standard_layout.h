/*
 * standard_layout.h - the standard layout of a writable section as the
 * maintenance steps meet it in the daemon's lists: segments by name,
 * packets by tag and instance (the facts themselves: record_catalogue.h).
 *
 * Everything here is constant data or a pure function of its arguments and
 * the object's read-only tag table; safe from any thread.
 */
#ifndef ORVANE_STANDARD_LAYOUT_H
#define ORVANE_STANDARD_LAYOUT_H

#include <cstdint>

#include "Orvane.h"
#include "orvane_internal.h"
#include "record_catalogue.h"

namespace orvane {

/* The two-character name of a standard segment. */
inline const char* standardSegmentName(Orvane::DFRUSegment seg) { return kSegments[seg].name; }

/* The standard segment a two-character name denotes, or -1. */
inline int standardSegmentOf(const char name[2]) {
    for (int s = 0; s < kStandardSegments; ++s) {
        const char* wanted = standardSegmentName(Orvane::DFRUSegment(s));
        if (name[0] == wanted[0] && name[1] == wanted[1])
            return s;
    }
    return -1;
}

/* The instance number of a temperature packet, read from its payload:
 * 0, or the daemon's code. */
inline int readTemperatureInstance(FRUContainerProxy& proxy, unsigned long long pktHdl, unsigned& instance) {
    unsigned char payload[payloadSize(RECORD_TEMPERATURE)] = {};
    int length = 0;
    const int rc = proxy.getPayload(pktHdl, payload, int(sizeof payload), length);
    if (rc == 0)
        instance = payload[kInstanceByte];
    return rc;
}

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
