/*
 * Judges copies of FRU containers and answers with the first objection as a phrase, an empty
 * string meaning none. containerProblem looks at an export alone, descending from sections through
 * segments to packets, and completes the noun phrases of its helpers with "it holds".
 * placementProblem compares the export with the container in place; it tests whole() on the stored
 * copy alone, so an export has to pass containerProblem first.
 */
#include "import_checks.h"

#include <cctype>

#include "result_codes.h"

namespace {

std::string packetProblem(const PacketCopy& packet) {
    tag_cell_t tag = packet.tag;
    const int type = get_tag_type(&tag);
    if (type < 0) return "a packet tag that is no tag";
    const int length = get_payload_length(&tag);
    // The sign is tested before the cast, which would turn -1 into a huge size. A tag announcing
    // 10 bytes over a payload of 9 is refused.
    if (length < 0 || size_t(length) != packet.payload.size())
        return "a packet whose tag announces " + std::to_string(length) + " payload bytes but holds " +
               std::to_string(packet.payload.size());
    return std::string();
}

std::string segmentProblem(const SegmentCopy& segment) {
    // isprint is undefined for negative char values, hence the casts.
    if (segment.name.size() != 2 || !std::isprint(static_cast<unsigned char>(segment.name[0])) ||
        !std::isprint(static_cast<unsigned char>(segment.name[1])))
        return "a segment name that is not two characters";
    if (segment.length == 0 || segment.length > kLongestSegment)
        return "segment " + segment.name + " of length " + std::to_string(segment.length) + " (1 to " +
               std::to_string(kLongestSegment) + " bytes)";
    unsigned long long used = 0;
    for (const PacketCopy& packet : segment.packets) {
        std::string problem = packetProblem(packet);
        if (!problem.empty()) return problem + " in segment " + segment.name;
        tag_cell_t tag = packet.tag;
        // packetProblem has already refused a negative tag type, so the size lookup gets a valid
        // one. A 2-byte tag with 10 payload bytes adds 12; a sum equal to the segment's length
        // still fits.
        used += unsigned(get_tag_size(get_tag_type(&tag))) + packet.payload.size();
    }
    if (used > segment.length)
        return "segment " + segment.name + " holding " + std::to_string(used) + " bytes in " +
               std::to_string(segment.length);
    return std::string();
}

// One letter per section, in order: a protected section followed by a writable one gives "PW".
// Comparing two shapes thus compares section count, order and protection at once.
std::string shapeOf(const FruCopy& copy) {
    std::string shape;
    for (const SectionCopy& section : copy.sections) shape += section.writeProtected ? 'P' : 'W';
    return shape;
}

} // namespace

std::string containerProblem(const FruCopy& exported) {
    if (!exported.whole())
        return "it was unreadable when exported (" + resultName(exported.failure) + " from " + exported.failedCall + ")";
    if (exported.sections.empty()) return "it has no sections";
    if (shapeOf(exported).find('W') == std::string::npos) return "it has no writable section";
    for (const SectionCopy& section : exported.sections)
        for (const SegmentCopy& segment : section.segments) {
            std::string problem = segmentProblem(segment);
            if (!problem.empty()) return "it holds " + problem;
        }
    return std::string();
}

std::string placementProblem(const FruCopy& stored, const FruCopy& exported, bool replaceBoard) {
    if (!stored.whole())
        return "the FRU in place is unreadable (" + resultLine(stored.failure) + ", " + stored.failedCall +
               "): the client library cannot write it";
    if (shapeOf(stored) != shapeOf(exported)) return "its sections are not those of the FRU in place";
    if (!replaceBoard && !(protectedSections(stored) == protectedSections(exported)))
        return "it is another board than the one in place (its write-protected sections differ); "
               "orvane import --force gives this board the export's records";
    return std::string();
}
