/*
 * segment_check.cpp - the standard segments of a writable section: their
 * templates, the addition of one from its template, and the entry of the
 * check that adds the missing ones and migrates an "FD" of an older length
 * (layout_maintenance.cpp).
 *
 * Every addition replaces the caller's section handle with the one the
 * daemon returns.
 */
#include <cstring>

#include "Orvane.h"
#include "daemon_door.h"
#include "layout_maintenance.h"
#include "layout_steps.h"
#include "standard_layout.h"

using namespace orvane;

namespace {

constexpr int kInvalidSegment = 22;

segment_t segmentTemplate(Orvane::DFRUSegment seg) {
    segment_t entry{};
    std::memcpy(entry.name, standardSegmentName(seg), sizeof entry.name);
    entry.descriptor = kSegmentDescriptor;
    entry.offset = 0;
    entry.length = kSegments[seg].length;
    return entry;
}

} // namespace

int orvane::addStandardSegment(Orvane& o, FRUContainerProxy& proxy, unsigned long long& secHdl,
                               const Orvane::DFRUSegment seg, segment_t& added) {
    added = segment_t{};
    if (seg < Orvane::SEG_FD || seg > Orvane::SEG_FE)
        return kInvalidSegment;
    added = segmentTemplate(seg);
    const int rc = proxy.addSegment(secHdl, &added, secHdl);
    return rc == 0 ? FRU_SUCCESS : o.mapQELDErr(rc);
}

int Orvane::createSegmentTemplate(unsigned long long& secHdl, unsigned long long& newSegHdl, const DFRUSegment seg) {
    FRUContainerProxy proxy(1, daemonDoor());
    segment_t added{};
    const int rc = addStandardSegment(*this, proxy, secHdl, seg, added);
    newSegHdl = added.handle;
    return rc;
}

/* The migration of an outdated "FD" and the additions are one sequence with
 * the rest of the maintenance; this is its entry for one section. */
int Orvane::checkSegments(ContainerInfo_t ci, unsigned long long& secHdl, segment_t* segs, int numSegs,
                          std::bitset<6>& created, std::bitset<10>& salvaged, unsigned char** bufs,
                          const int numBufs) {
    return checkSectionSegments(*this, ci, secHdl, segs, numSegs, created, salvaged, bufs, numBufs);
}
