/*
 * container_builders.cpp - test containers (see container_builders.h).
 */
#include "container_builders.h"

#include <utility>

namespace qeld_test {

std::vector<uint8_t> patternBytes(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    // The sum is cut to its low byte. Seed 1 gives 31, 38, 45 and so on. Without the last term the
    // bytes would repeat every 256; with it, each further block of 256 is shifted by one, so data
    // misplaced by a whole block is noticed.
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed * 31u + i * 7u + (i >> 8));
    return bytes;
}

qeld::Packet manRPacket(std::vector<uint8_t> payload) {
    qeld::Packet packet;
    packet.tag = qeld::makeTag(248, 1, kManRPayloadLength);
    packet.payload = std::move(payload);
    return packet;
}

uint32_t segmentBytesFor(const std::vector<qeld::Packet>& packets) {
    // The 5 bytes are counted once for each segment, so a segment without packets still needs 5.
    uint32_t bytes = 5;
    for (const qeld::Packet& packet : packets) bytes += qeld::tagSize(packet.tag) + uint32_t(packet.payload.size());
    return bytes;
}

qeld::Segment segment(const std::string& name, std::vector<qeld::Packet> packets) {
    // Measured in a statement of its own: the order in which arguments are evaluated is not fixed,
    // so inside the call the packets might be moved away before they were counted.
    const uint32_t length = segmentBytesFor(packets);
    return segment(name, length, std::move(packets));
}

qeld::Segment segment(const std::string& name, uint32_t length, std::vector<qeld::Packet> packets) {
    qeld::Segment seg;
    seg.name = name;
    seg.length = length;
    seg.packets = std::move(packets);
    return seg;
}

qeld::Section manufacturingSection(qeld::Packet manR) {
    qeld::Section section;
    section.writeProtected = true;
    section.segments.push_back(segment("SD", {std::move(manR)}));
    // The section is exactly full, with no room for another segment.
    section.capacity = section.segments.back().length;
    return section;
}

qeld::Section writableSection(uint32_t capacity, std::vector<qeld::Segment> segments) {
    qeld::Section section;
    section.writeProtected = false;
    section.capacity = capacity;
    section.segments = std::move(segments);
    return section;
}

qeld::Container fruContainer(uint32_t writableCapacity) {
    qeld::Container container;
    // The order matters to callers that pick a section by index: 0 is the write-protected one, 1
    // the writable one.
    container.sections.push_back(manufacturingSection());
    container.sections.push_back(writableSection(writableCapacity));
    return container;
}

} // namespace qeld_test
