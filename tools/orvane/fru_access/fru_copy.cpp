#include "fru_copy.h"

#include <cstring>
#include <tuple>

namespace {

/* The library's walk with payloads, gathered into the copy as it comes: a
 * walk that fails has given what was read before the failing call. */
void gather(const OrvaneLayoutItem& item, void* context) {
    // The walk must give a section before its segments and a segment before its packets, since
    // each item is added to the last parent through back().
    std::vector<SectionCopy>& sections = *static_cast<std::vector<SectionCopy>*>(context);
    if (item.kind == ORVANE_LAYOUT_SECTION) {
        sections.emplace_back();
        sections.back().handle = item.sectionEntry.handle;
        sections.back().writeProtected = item.sectionEntry.writeProtected != 0;
        return;
    }
    std::vector<SegmentCopy>& segments = sections.back().segments;
    if (item.kind == ORVANE_LAYOUT_SEGMENT) {
        const segment_t& listed = item.segmentEntry;
        segments.emplace_back();
        SegmentCopy& segment = segments.back();
        segment.handle = listed.handle;
        segment.name.assign(listed.name, 2);
        segment.descriptor = listed.descriptor;
        segment.offset = listed.offset;
        segment.length = listed.length;
        return;
    }
    PacketCopy packet;
    packet.handle = item.packetEntry.handle;
    packet.tag = item.packetEntry.tag;
    packet.payload.assign(item.payload, item.payload + item.payloadLength);
    segments.back().packets.push_back(packet);
}

std::vector<SectionCopy> sectionsWhere(const FruCopy& copy, bool writeProtected) {
    std::vector<SectionCopy> chosen;
    for (const SectionCopy& section : copy.sections)
        if (section.writeProtected == writeProtected) chosen.push_back(section);
    return chosen;
}

/* Sections of a copy as the library's image: views of the copy's own
 * bytes, which outlive the image. */
class SectionImage {
public:
    explicit SectionImage(const std::vector<SectionCopy>& sections) {
        for (const SectionCopy& section : sections) writable_.push_back(&section);
        for (const SectionCopy* section : writable_)
            for (const SegmentCopy& segment : section->segments) {
                packets_.emplace_back();
                for (const PacketCopy& packet : segment.packets)
                    packets_.back().push_back(OrvaneImagePacket{packet.tag, uint32_t(packet.payload.size()),
                                                                packet.payload.data()});
            }
        size_t next = 0;
        for (const SectionCopy* section : writable_) {
            segments_.emplace_back();
            for (const SegmentCopy& segment : section->segments) {
                OrvaneImageSegment entry{};
                std::memcpy(entry.name, segment.name.data(), segment.name.size() < 2 ? segment.name.size() : 2);
                entry.descriptor = segment.descriptor;
                entry.offset = segment.offset;
                entry.length = segment.length;
                entry.packetCount = uint32_t(packets_[next].size());
                entry.packets = packets_[next++].data();
                segments_.back().push_back(entry);
            }
        }
        for (const std::vector<OrvaneImageSegment>& segments : segments_)
            sections_.push_back(OrvaneImageSection{uint32_t(segments.size()), segments.data()});
    }
    const OrvaneImageSection* sections() const { return sections_.data(); }
    uint32_t count() const { return uint32_t(sections_.size()); }

private:
    std::vector<const SectionCopy*> writable_;
    std::vector<std::vector<OrvaneImagePacket>> packets_;
    std::vector<std::vector<OrvaneImageSegment>> segments_;
    std::vector<OrvaneImageSection> sections_;
};

} // namespace

// Handles are left out here and in the two operators below, so copies read at different times
// compare by content.
bool operator==(const PacketCopy& a, const PacketCopy& b) {
    return std::memcmp(&a.tag, &b.tag, sizeof(tag_cell_t)) == 0 && a.payload == b.payload;
}

bool operator==(const SegmentCopy& a, const SegmentCopy& b) {
    return std::tie(a.name, a.descriptor, a.offset, a.length, a.packets) ==
           std::tie(b.name, b.descriptor, b.offset, b.length, b.packets);
}

bool operator==(const SectionCopy& a, const SectionCopy& b) {
    return a.writeProtected == b.writeProtected && a.segments == b.segments;
}

FruCopy readFruCopy(Orvane& lib, ContainerInfo_t ci) {
    FruCopy copy;
    const char* failedCall = nullptr;
    copy.failure = lib.walkLayout(ci, ORVANE_WALK_PAYLOADS, gather, &copy.sections, failedCall);
    // The pointer may still be null after the walk, and a std::string must not be assigned a null
    // pointer.
    copy.failedCall = failedCall ? failedCall : "";
    return copy;
}

std::vector<SectionCopy> protectedSections(const FruCopy& copy) {
    return sectionsWhere(copy, true);
}

std::vector<SectionCopy> writableSections(const FruCopy& copy) {
    return sectionsWhere(copy, false);
}

std::string sectionsProblem(const std::vector<SectionCopy>& sections) {
    const SectionImage image(sections);
    OrvaneImageProblem problem{};
    problem.size = sizeof problem;
    const int rc = Orvane::checkSectionImage(image.sections(), image.count(), problem);
    if (rc == FRU_SUCCESS) return std::string();
    std::string where = problem.section >= 0 && image.count() > 1
                            ? "section " + std::to_string(problem.section) + " of these: "
                            : std::string();
    return where + (rc == FRU_BAD_DATA ? std::string(problem.reason) : "no image");
}

int restoreWritableSections(Orvane& lib, ContainerInfo_t ci, const FruCopy& wanted, std::string& failedCall) {
    const std::vector<SectionCopy> writable = writableSections(wanted);
    const SectionImage image(writable);
    const char* call = nullptr;
    const int rc = lib.rewriteWritableSections(ci, image.sections(), image.count(), call);
    failedCall = call ? call : "rewriting its writable sections";
    return rc;
}
