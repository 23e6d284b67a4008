#include "sample_image.h"

#include <algorithm>

#include "fru_address.h"
#include "qeld_control.h"

namespace {

/* The sample's section sizes (sample_chassis.cpp), or more when the copy's
 * segments need it: no client library reports a section's capacity, so an
 * export does not hold it. */
constexpr uint32_t kProtectedCapacity = 512, kWritableCapacity = 4096;

qeld::Section sectionOf(const SectionCopy& copied) {
    qeld::Section section;
    section.writeProtected = copied.writeProtected;
    uint32_t used = 0;
    for (const SegmentCopy& segmentCopy : copied.segments) {
        qeld::Segment segment;
        segment.name = segmentCopy.name;
        segment.descriptor = segmentCopy.descriptor;
        segment.offset = segmentCopy.offset;
        segment.length = segmentCopy.length;
        for (const PacketCopy& packetCopy : segmentCopy.packets) segment.packets.push_back({packetCopy.tag, packetCopy.payload});
        used = std::max(used, segmentCopy.offset + segmentCopy.length);
        section.segments.push_back(segment);
    }
    section.capacity = std::max(used, copied.writeProtected ? kProtectedCapacity : kWritableCapacity);
    return section;
}

} // namespace

int rewriteSampleImage(Orvane& lib, ContainerInfo_t ci, const FruCopy& copy, std::string& context) {
    qeld::Container container;
    for (const SectionCopy& section : copy.sections) container.sections.push_back(sectionOf(section));
    /* Under the FRU's restore locks: no writer or maintenance of another
     * process is halfway through the image being replaced. */
    const int locked = lib.beginRestore(ci);
    if (locked != FRU_SUCCESS) {
        context = "taking the locks of " + addressName(ci);
        return locked;
    }
    qeld::putContainer(addressWordOf(ci), container);
    lib.endRestore(ci);
    lib.refreshContainerCache(ci);
    /* putContainer reports nothing: the image read back is the proof. */
    qeld::Container written;
    if (!qeld::readContainer(addressWordOf(ci), written) || written.sections.size() != container.sections.size()) {
        context = "rewriting the image of " + addressName(ci) + ": it does not read back as written";
        return FRU_WRITE_FAILED;
    }
    return FRU_SUCCESS;
}
