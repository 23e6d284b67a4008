/*
 * layout_steps.h - the template and packet steps of layout maintenance, on
 * a proxy the caller holds: one standard segment added from its template,
 * one standard packet appended, a segment completed with the standard
 * packets it lacks, a segment's standard payloads copied aside.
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

namespace orvane {

/* `added` receives the segment's entry as the daemon left it (its handle
 * the new segment's on success). */
int addStandardSegment(Orvane& o, FRUContainerProxy& proxy, unsigned long long& secHdl, Orvane::DFRUSegment seg,
                       segment_t& added);

int appendStandardPacket(Orvane& o, FRUContainerProxy& proxy, unsigned long long& segHdl,
                         Orvane::DFRUPacket pkt, const unsigned char* salvaged);

int completeStandardPackets(Orvane& o, FRUContainerProxy& proxy, ContainerInfo_t ci,
                            unsigned long long& segHdl, Orvane::DFRUSegment seg, const std::bitset<10>& salvaged,
                            unsigned char* const* bufs);

int copyStandardPayloads(Orvane& o, FRUContainerProxy& proxy, unsigned long long segHdl,
                         std::bitset<10>& salvaged, unsigned char** bufs, int numBufs);

} // namespace orvane

#endif
