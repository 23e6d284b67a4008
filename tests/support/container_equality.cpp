/*
 * container_equality.cpp - content comparison (see container_equality.h).
 */
#include "container_equality.h"

#include <cstdio>
#include <cstring>

namespace qeld_test {
namespace {

bool samePacket(const qeld::Packet& a, const qeld::Packet& b) {
    // The whole tag array is compared, whatever the tag's encoded size. The payload comparison
    // covers the length as well as the bytes.
    return std::memcmp(a.tag.bytes, b.tag.bytes, sizeof a.tag.bytes) == 0 && a.payload == b.payload;
}

bool sameSegment(const qeld::Segment& a, const qeld::Segment& b) {
    // The packet counts must be equal before the loop starts, as it uses the index of a for b as
    // well. Offset and descriptor count too, so the same packets stored at another place are a
    // difference.
    if (a.name != b.name || a.descriptor != b.descriptor || a.offset != b.offset || a.length != b.length ||
        a.packets.size() != b.packets.size())
        return false;
    for (size_t i = 0; i < a.packets.size(); ++i)
        if (!samePacket(a.packets[i], b.packets[i])) return false;
    return true;
}

bool sameSection(const qeld::Section& a, const qeld::Section& b) {
    if (a.writeProtected != b.writeProtected || a.capacity != b.capacity || a.segments.size() != b.segments.size())
        return false;
    for (size_t i = 0; i < a.segments.size(); ++i)
        if (!sameSegment(a.segments[i], b.segments[i])) return false;
    return true;
}

std::string hex(const unsigned char* bytes, size_t length) {
    std::string text;
    // Room for two digits and the terminating null. The bytes are unsigned, so a value of 0x80 or
    // more still prints as two digits.
    char digits[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(digits, sizeof digits, "%02X", bytes[i]);
        text += digits;
    }
    return text;
}

} // namespace

bool sameContent(const qeld::Container& a, const qeld::Container& b) {
    if (a.sections.size() != b.sections.size()) return false;
    // Sections are compared by position, so the same sections in another order are not the same
    // content.
    for (size_t i = 0; i < a.sections.size(); ++i)
        if (!sameSection(a.sections[i], b.sections[i])) return false;
    return true;
}

std::string describe(const qeld::Container& content) {
    std::string text;
    for (const qeld::Section& section : content.sections) {
        text += section.writeProtected ? "section wp" : "section rw";
        text += " capacity " + std::to_string(section.capacity) + "\n";
        for (const qeld::Segment& segment : section.segments) {
            text += "  segment '" + segment.name + "' length " + std::to_string(segment.length) + " descriptor " +
                    std::to_string(segment.descriptor) + " offset " + std::to_string(segment.offset) + "\n";
            // Tags are printed as all 8 cells, matching what the comparison looks at, so two
            // contents that differ only in an unused tag cell also print differently.
            for (const qeld::Packet& packet : segment.packets)
                text += "    tag " + hex(packet.tag.bytes, 8) + " payload " +
                        hex(packet.payload.data(), packet.payload.size()) + "\n";
        }
    }
    return text;
}

} // namespace qeld_test
