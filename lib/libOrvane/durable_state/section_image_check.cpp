/*
 * section_image_check.cpp - whether an image of writable sections may be
 * written (Orvane::checkSectionImage): every section, segment and packet
 * is looked at before a rewrite makes its first change, so that an image
 * the daemon would refuse part-way is refused whole, with its reason.
 */
#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Orvane.h"

namespace {

// Walks an image top down, from sections to segments to packets, and stops at the first rule
// broken, so the problem record describes a single fault. Each level tests its count and array
// pointer before it reads an element. Byte counts travel back up: packet sizes are summed against
// their segment's length, and segment lengths against the section's limit. The size below is the
// smallest problem record the entry point will write into.
constexpr size_t kSize1_3 = sizeof(OrvaneImageProblem);

/* The problem's place and words; always FRU_BAD_DATA. */
int refuse(OrvaneImageProblem& problem, int section, int segment, int packet, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// An index of -1 means the fault lies above that level. vsnprintf cuts a long message to fit the
// reason and still terminates it.
int refuse(OrvaneImageProblem& problem, int section, int segment, int packet, const char* format, ...) {
    problem.section = section;
    problem.segment = segment;
    problem.packet = packet;
    va_list args;
    va_start(args, format);
    std::vsnprintf(problem.reason, sizeof problem.reason, format, args);
    va_end(args);
    return FRU_BAD_DATA;
}

// The casts matter: isprint is undefined for a negative char other than EOF. A space counts as
// printable.
bool printableName(const char name[2]) {
    return std::isprint(static_cast<unsigned char>(name[0])) && std::isprint(static_cast<unsigned char>(name[1]));
}

/* The bytes a packet takes in its segment: its tag and its payload. */
int checkPacket(OrvaneImageProblem& problem, int s, int g, int p, const char* segment, const OrvaneImagePacket& packet,
                uint32_t& bytes) {
    // A copy, because the packet is const and the tag helpers take a pointer to the cell.
    tag_cell_t tag = packet.tag;
    const int type = get_tag_type(&tag);
    if (type < 0)
        return refuse(problem, s, g, p, "packet %d of segment \"%s\" has a tag that is no tag", p, segment);
    const int length = get_payload_length(&tag);
    // The sign is tested first; cast to unsigned, -1 would become 4294967295 and could match a
    // packet's length.
    if (length < 0 || uint32_t(length) != packet.length)
        return refuse(problem, s, g, p,
                      "packet %d of segment \"%s\" has a tag that announces %d payload bytes but holds %u", p, segment,
                      length, unsigned(packet.length));
    if (packet.length > 0 && packet.payload == nullptr)
        return refuse(problem, s, g, p, "packet %d of segment \"%s\" has no payload bytes", p, segment);
    // Set only on success, and counts the tag at its type's size rather than that of the whole
    // cell.
    bytes = uint32_t(get_tag_size(type)) + packet.length;
    return FRU_SUCCESS;
}

int checkSegment(OrvaneImageProblem& problem, int s, int g, const OrvaneImageSegment& segment) {
    // The stored name has no terminator, so "%s" needs this copy.
    char name[3] = {segment.name[0], segment.name[1], '\0'};
    if (!printableName(segment.name))
        return refuse(problem, s, g, -1, "segment %d has a name that is not two printable characters", g);
    if (segment.length == 0 || segment.length > ORVANE_IMAGE_MAX_BYTES)
        return refuse(problem, s, g, -1, "segment \"%s\" has length %u (1 to %d bytes)", name,
                      unsigned(segment.length), ORVANE_IMAGE_MAX_BYTES);
    if (segment.packetCount > ORVANE_IMAGE_MAX_PACKETS)
        return refuse(problem, s, g, -1, "segment \"%s\" holds %u packets (at most %d)", name,
                      unsigned(segment.packetCount), ORVANE_IMAGE_MAX_PACKETS);
    if (segment.packetCount > 0 && segment.packets == nullptr)
        return refuse(problem, s, g, -1, "segment \"%s\" has no packet array", name);
    // 64 bits wide, so that adding up 32-bit packet sizes cannot wrap and slip under the limit.
    uint64_t used = 0;
    for (uint32_t p = 0; p < segment.packetCount; ++p) {
        uint32_t bytes = 0;
        const int rc = checkPacket(problem, s, g, int(p), name, segment.packets[p], bytes);
        if (rc != FRU_SUCCESS)
            return rc;
        used += bytes;
    }
    // Unused room is allowed: in a segment of length 100, packets of 60 and 40 bytes pass, while
    // 60 and 41 make 101 and are refused.
    if (used > segment.length)
        return refuse(problem, s, g, -1, "segment \"%s\" holds %llu bytes of packets in its %u", name,
                      static_cast<unsigned long long>(used), unsigned(segment.length));
    return FRU_SUCCESS;
}

// A section with no segments passes, even with a null array.
int checkSection(OrvaneImageProblem& problem, int s, const OrvaneImageSection& section) {
    if (section.segmentCount > ORVANE_IMAGE_MAX_SEGMENTS)
        return refuse(problem, s, -1, -1, "the section holds %u segments (at most %d)",
                      unsigned(section.segmentCount), ORVANE_IMAGE_MAX_SEGMENTS);
    if (section.segmentCount > 0 && section.segments == nullptr)
        return refuse(problem, s, -1, -1, "the section has no segment array");
    uint64_t total = 0;
    for (uint32_t g = 0; g < section.segmentCount; ++g) {
        const OrvaneImageSegment& segment = section.segments[g];
        const int rc = checkSegment(problem, s, int(g), segment);
        if (rc != FRU_SUCCESS)
            return rc;
        /* The daemon keeps one segment of each name in a section. */
        for (uint32_t h = 0; h < g; ++h)
            if (std::memcmp(section.segments[h].name, segment.name, 2) == 0)
                return refuse(problem, s, int(g), -1, "segment \"%c%c\" appears more than once in the section",
                              segment.name[0], segment.name[1]);
        // Adds the declared length, not the bytes its packets use, so segments that each fit can
        // still exceed the section's limit together.
        total += segment.length;
    }
    if (total > ORVANE_IMAGE_MAX_BYTES)
        return refuse(problem, s, -1, -1, "the section's segments take %llu bytes (at most %d)",
                      static_cast<unsigned long long>(total), ORVANE_IMAGE_MAX_BYTES);
    return FRU_SUCCESS;
}

} // namespace

int Orvane::checkSectionImage(const OrvaneImageSection* sections, uint32_t count, OrvaneImageProblem& problem) {
    // Tested before anything is stored: a smaller record would be written past its end. On this
    // return the record is left untouched.
    if (problem.size < kSize1_3 || (sections == nullptr && count > 0))
        return FRU_INVALID_ARG;
    // Clears what an earlier call left; after success the indexes stay -1 and the reason empty.
    problem.section = problem.segment = problem.packet = -1;
    problem.reason[0] = '\0';
    if (count == 0 || count > ORVANE_IMAGE_MAX_SECTIONS)
        return refuse(problem, -1, -1, -1, "the image holds %u writable sections (1 to %d)", unsigned(count),
                      ORVANE_IMAGE_MAX_SECTIONS);
    for (uint32_t s = 0; s < count; ++s) {
        const int rc = checkSection(problem, int(s), sections[s]);
        if (rc != FRU_SUCCESS)
            return rc;
    }
    return FRU_SUCCESS;
}
