/*
 * section_image_bytes.h - the writable sections of a container as bytes:
 * the one form in which images are compared (two images are equal when
 * their bytes are), journaled and read back.
 *
 * Encoding, every integer big-endian: section count u32; per section its
 * segment count u32; per segment name (2 bytes), descriptor, offset,
 * length and packet count (u32 each); per packet the 8-byte tag cell,
 * payload length u32 and the payload.
 *
 * Memory is allocated with the non-throwing new; a sink that ran out of it
 * is failed(), a decode that does returns false. Values belong to one
 * thread.
 */
#ifndef ORVANE_SECTION_IMAGE_BYTES_H
#define ORVANE_SECTION_IMAGE_BYTES_H

#include <cstdint>
#include <memory>

#include "section_image.h"

namespace orvane {

/* A byte buffer that grows as it is written. */
class ByteSink {
public:
    void bytes(const void* p, uint32_t n);
    void u16(uint16_t v);
    void u32(uint32_t v);
    const unsigned char* data() const { return _data.get(); }
    uint32_t size() const { return _size; }
    bool failed() const { return _failed; }

private:
    bool reserve(uint32_t more);
    std::unique_ptr<unsigned char[]> _data;
    uint32_t _size = 0;
    uint32_t _capacity = 0;
    bool _failed = false;
};

void encodeSection(const OrvaneImageSection& section, ByteSink& out);
void encodeImage(const OrvaneImageSection* sections, uint32_t count, ByteSink& out);

/* Whether two sections encode to the same bytes. False when memory runs out. */
bool sameSection(const OrvaneImageSection& a, const OrvaneImageSection& b);

/* An image decoded from its bytes: the arrays are its own, the payloads
 * point into the bytes, which must outlive it. */
class DecodedImage {
public:
    /* Decodes `size` bytes holding exactly one image; false when they do
     * not, or memory runs out. */
    bool decode(const unsigned char* bytes, uint32_t size);
    const OrvaneImageSection* sections() const { return _sections.get(); }
    uint32_t count() const { return _count; }

private:
    std::unique_ptr<OrvaneImageSection[]> _sections;
    std::unique_ptr<OrvaneImageSegment[]> _segments;
    std::unique_ptr<OrvaneImagePacket[]> _packets;
    uint32_t _count = 0;
};

} // namespace orvane

#endif
