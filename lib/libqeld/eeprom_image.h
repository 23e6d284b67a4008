/*
 * eeprom_image.h - the bytes of one container's EEPROM image file.
 *
 * An image is a header (magic, format version, section count, container
 * address, generation, and a CRC-32 of the header) followed by its sections
 * back to back; each section carries its own length, its write protection,
 * capacity and segment table, then its packets as tag bytes and payload,
 * and ends in a CRC-32 of everything before it. All integers are big-endian.
 * docs/eeprom-image.md has the byte table.
 *
 * The decoder reads nothing outside the buffer it is given and accepts only
 * an image that is exactly as long as its sections say: a damaged checksum
 * is QELD_BAD_CRC, anything else that does not parse QELD_BAD_SECTION_HDR.
 *
 * Pure functions, safe from any thread. Both may throw std::bad_alloc.
 */
#ifndef QELD_EEPROM_IMAGE_H
#define QELD_EEPROM_IMAGE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qeld_control.h"

namespace qeld {
namespace detail {

/* Larger files are not images; the reader stops there. */
constexpr size_t kMaxImageBytes = size_t(16) << 20;

struct EepromImage {
    unsigned address = 0;
    uint32_t generation = 0; /* renewed by every structural change */
    Container content;
};

/* The image's bytes in out; false when the content does not fit the format
 * (more than 65535 sections, segments in a section or packets in a segment,
 * a segment name longer than two characters, or more than kMaxImageBytes). */
bool encodeImage(const EepromImage& image, std::vector<uint8_t>& out);

/* 0 with the image in out, or QELD_BAD_CRC / QELD_BAD_SECTION_HDR with out
 * unspecified. */
int decodeImage(const uint8_t* bytes, size_t size, EepromImage& out);

} // namespace detail
} // namespace qeld

#endif
