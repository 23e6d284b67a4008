/*
 * daemon_lists.h - a container's lists read through the client calls.
 *
 * Each function asks for the count, then for that many entries, and returns
 * 0 or the first daemon code; on failure the vector is left empty. Tests use
 * them to reach handles the way the library does. Depends only on the
 * stand-in and the standard library.
 */
#ifndef QELD_TEST_DAEMON_LISTS_H
#define QELD_TEST_DAEMON_LISTS_H

#include <cstddef>
#include <vector>

#include "qeld_client.h"

namespace qeld_test {

int listSections(FRUContainerProxy& proxy, unsigned long long cntHdl, std::vector<section_entry_t>& out);
int listSegments(FRUContainerProxy& proxy, unsigned long long secHdl, std::vector<segment_t>& out);
int listPackets(FRUContainerProxy& proxy, unsigned long long segHdl, std::vector<packet_t>& out);

/* Current handles, found by walking down from the container at address;
 * 0 (never a handle) when a call fails or there is no such entry. */
unsigned long long containerHandle(FRUContainerProxy& proxy, unsigned address);
unsigned long long sectionHandle(FRUContainerProxy& proxy, unsigned address, size_t section);
unsigned long long segmentHandle(FRUContainerProxy& proxy, unsigned address, size_t section, size_t segment);
unsigned long long packetHandle(FRUContainerProxy& proxy, unsigned address, size_t section, size_t segment,
                                size_t packet);

/* A segment descriptor for addSegment: the standard descriptor, offset 0. */
inline segment_t segmentDescriptor(const char* name, uint32_t length) {
    segment_t seg{};
    seg.name[0] = name[0];
    seg.name[1] = name[1];
    seg.descriptor = 0x61B6;
    seg.length = length;
    return seg;
}

} // namespace qeld_test

#endif
