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
#include "layout_maintenance.h"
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

int Orvane::createSegmentTemplate(unsigned long long& secHdl, unsigned long long& newSegHdl, const DFRUSegment seg) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    newSegHdl = 0;
    if (seg < SEG_FD || seg > SEG_FE)
        return kInvalidSegment;
    segment_t entry = segmentTemplate(seg);
    const int rc = proxy.addSegment(secHdl, &entry, secHdl);
    newSegHdl = entry.handle;
    return rc == 0 ? FRU_SUCCESS : mapQELDErr(rc);
}

/* The migration of an outdated "FD" and the additions are one sequence with
 * the rest of the maintenance; this is its entry for one section. */
int Orvane::checkSegments(ContainerInfo_t ci, unsigned long long& secHdl, segment_t* segs, int numSegs,
                          std::bitset<6>& created, std::bitset<10>& salvaged, unsigned char** bufs,
                          const int numBufs) {
    return checkSectionSegments(*this, ci, secHdl, segs, numSegs, created, salvaged, bufs, numBufs);
}
