/*
 * layout_steps.h - the template and packet steps of layout maintenance, on
 * a proxy the caller holds: one standard segment added from its template,
 * one standard packet appended, a segment completed with the standard
 * packets it lacks (and the plan of that completion, which reads only), a
 * segment's standard payloads copied aside.
 *
 * The exported layout members (createSegmentTemplate, checkPackets,
 * createPacketTemplate, getPacketData) are these steps on a proxy of their
 * own; the maintenance sequence calls them on its one proxy. Each returns
 * what the member of the same task returns, and replaces the caller's
 * handle as that member does.
 *
 * Thread safety: a proxy serves one thread; the caller holds the locks the
 * member's contract names.
 */
#ifndef ORVANE_LAYOUT_STEPS_H
#define ORVANE_LAYOUT_STEPS_H

#include <bitset>

#include "Orvane.h"
#include "daemon_list.h"

namespace orvane {

/* `added` receives the segment's entry as the daemon left it (its handle
 * the new segment's on success). */
int addStandardSegment(Orvane& o, FRUContainerProxy& proxy, unsigned long long& secHdl, Orvane::DFRUSegment seg,
                       segment_t& added);

int appendStandardPacket(Orvane& o, FRUContainerProxy& proxy, unsigned long long& segHdl,
                         Orvane::DFRUPacket pkt, const unsigned char* salvaged);

/* The standard packets a segment holds on a FRU of `kind`, as slot bits. */
std::bitset<10> requiredSlots(Orvane::DFRUSegment seg, uint8_t kind);

/* What completing a segment decides before it writes: the standard slots
 * the segment's packets fill and those of the FRU's required ones it
 * lacks. `rc` is the daemon's code of a call that failed (kListNoMemory
 * for an allocation), `failed` which step: Count, Allocate, or List for
 * the listing or a temperature packet's read. Reads only. */
struct PacketPlan {
    std::bitset<10> present;
    std::bitset<10> missing;
    int rc = 0;
    ListStep failed = ListStep::None;
};

PacketPlan planStandardPackets(const Orvane& o, FRUContainerProxy& proxy, ContainerInfo_t ci,
                               unsigned long long segHdl, Orvane::DFRUSegment seg);

/* Appends the standard packets planStandardPackets finds missing, in
 * creation order (with salvaged bytes where offered). */
int completeStandardPackets(Orvane& o, FRUContainerProxy& proxy, ContainerInfo_t ci,
                            unsigned long long& segHdl, Orvane::DFRUSegment seg, const std::bitset<10>& salvaged,
                            unsigned char* const* bufs);

int copyStandardPayloads(Orvane& o, FRUContainerProxy& proxy, unsigned long long segHdl,
                         std::bitset<10>& salvaged, unsigned char** bufs, int numBufs);

} // namespace orvane

#endif
