/*
 * container_identity.cpp - a container's identity (see container_identity.h).
 */
#include "container_identity.h"

#include <zlib.h>

#include <new>

#include "fru_tag.h"

namespace orvane {
namespace maintenance {
namespace {

constexpr int kLargestPayload = 1 << 16;

/* Adds one segment's name and packets to the running CRC. */
int digestSegment(FRUContainerProxy& proxy, const segment_t& segment, unsigned char* payload, uLong& crc) {
    crc = crc32(crc, reinterpret_cast<const Bytef*>(segment.name), 2);
    DaemonList<packet_t> packets;
    int rc = listPackets(proxy, segment.handle, packets);
    for (int p = 0; rc == 0 && p < packets.count; ++p) {
        tag_cell_t tag = packets[p].tag;
        const int length = get_payload_length(&tag);
        // The tag alone gives the length, so it is bounded before the daemon writes into the
        // shared buffer: 65536 bytes still fit exactly, while 65537 or a negative length fails the
        // whole identity.
        if (length < 0 || length > kLargestPayload)
            return -1;
        int reported = 0;
        rc = proxy.getPayload(packets[p].handle, payload, length, reported);
        // Runs even when getPayload failed; the CRC is then meaningless, but rc ends both callers'
        // loops and is returned.
        crc = crc32(crc, tag.bytes, sizeof tag.bytes);
        crc = crc32(crc, payload, uInt(length));
    }
    return rc;
}

} // namespace

int readContainerIdentity(FRUContainerProxy& proxy, const DaemonList<section_entry_t>& sections, uint32_t& identity) {
    // One buffer serves every packet in turn, so digestSegment must add each payload to the CRC
    // before reading the next.
    std::unique_ptr<unsigned char[]> payload(new (std::nothrow) unsigned char[kLargestPayload]);
    if (!payload)
        return -1;
    uLong crc = crc32(0L, Z_NULL, 0);
    int rc = 0;
    for (int s = 0; rc == 0 && s < sections.count; ++s) {
        // Writable sections are left out because record updates would change the CRC.
        if (sections[s].writeProtected == 0)
            continue;
        DaemonList<segment_t> segments;
        rc = listSegments(proxy, sections[s].handle, segments);
        for (int g = 0; rc == 0 && g < segments.count; ++g)
            rc = digestSegment(proxy, segments[g], payload.get(), crc);
    }
    // Stored on failure too, so callers must test the result first. With no write-protected
    // section the identity is 0 and the call succeeds.
    identity = uint32_t(crc);
    return rc;
}

} // namespace maintenance
} // namespace orvane
