/*
 * container_builders.h - containers for tests, built through the stand-in's
 * control API.
 *
 * A FRU container as the chassis ships it: a write-protected section whose
 * "SD" segment holds the manufacturing record ("ManR", tag 248/1/183), and a
 * writable section the library lays out itself. Builders return plain
 * values; nothing is stored until the test calls qeld::putContainer.
 * Depends only on the stand-in and the standard library.
 */
#ifndef QELD_TEST_CONTAINER_BUILDERS_H
#define QELD_TEST_CONTAINER_BUILDERS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "qeld_control.h"

namespace qeld_test {

constexpr unsigned kManRPayloadLength = 183;
/* Room for every standard segment of any FRU kind, with some to spare. */
constexpr uint32_t kWritableCapacity = 4096;

/* length bytes that differ from their neighbours and depend on seed. */
std::vector<uint8_t> patternBytes(size_t length, uint8_t seed);

/* The manufacturing record's packet; its payload defaults to patternBytes(183, 1). */
qeld::Packet manRPacket(std::vector<uint8_t> payload = patternBytes(kManRPayloadLength, 1));

/* Bytes a segment needs for these packets: their tags and payloads plus 5. */
uint32_t segmentBytesFor(const std::vector<qeld::Packet>& packets);

/* A segment exactly as long as its packets need, or of the given length. */
qeld::Segment segment(const std::string& name, std::vector<qeld::Packet> packets);
qeld::Segment segment(const std::string& name, uint32_t length, std::vector<qeld::Packet> packets = {});

/* Write-protected section with "SD" holding the manufacturing record. */
qeld::Section manufacturingSection(qeld::Packet manR = manRPacket());
/* Empty writable section, or one holding the given segments. */
qeld::Section writableSection(uint32_t capacity = kWritableCapacity, std::vector<qeld::Segment> segments = {});

/* manufacturingSection() followed by writableSection(capacity). */
qeld::Container fruContainer(uint32_t writableCapacity = kWritableCapacity);

} // namespace qeld_test

#endif
