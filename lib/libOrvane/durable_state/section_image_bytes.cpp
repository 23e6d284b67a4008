/*
 * section_image_bytes.cpp - images as bytes (see section_image_bytes.h).
 */
#include "section_image_bytes.h"

#include <cstring>
#include <new>

#include "big_endian.h"

namespace orvane {

bool ByteSink::reserve(uint32_t more) {
    if (_failed || more > UINT32_MAX - _size) {
        _failed = true;
        return false;
    }
    if (_size + more <= _capacity)
        return true;
    uint64_t grown = _capacity < 256 ? 256 : uint64_t(_capacity) * 2;
    while (grown < uint64_t(_size) + more)
        grown *= 2;
    if (grown > UINT32_MAX)
        grown = UINT32_MAX;
    std::unique_ptr<unsigned char[]> bigger(new (std::nothrow) unsigned char[size_t(grown)]);
    if (!bigger) {
        _failed = true;
        return false;
    }
    if (_size > 0)
        std::memcpy(bigger.get(), _data.get(), _size);
    _data = std::move(bigger);
    _capacity = uint32_t(grown);
    return true;
}

void ByteSink::bytes(const void* p, uint32_t n) {
    if (n == 0 || !reserve(n))
        return;
    std::memcpy(_data.get() + _size, p, n);
    _size += n;
}

void ByteSink::u16(uint16_t v) {
    unsigned char b[2];
    storeBE16(b, v);
    bytes(b, 2);
}

void ByteSink::u32(uint32_t v) {
    unsigned char b[4];
    storeBE32(b, v);
    bytes(b, 4);
}

void encodeSection(const OrvaneImageSection& section, ByteSink& out) {
    out.u32(section.segmentCount);
    for (uint32_t g = 0; g < section.segmentCount; ++g) {
        const OrvaneImageSegment& segment = section.segments[g];
        out.bytes(segment.name, 2);
        out.u32(segment.descriptor);
        out.u32(segment.offset);
        out.u32(segment.length);
        out.u32(segment.packetCount);
        for (uint32_t p = 0; p < segment.packetCount; ++p) {
            const OrvaneImagePacket& packet = segment.packets[p];
            out.bytes(packet.tag.bytes, 8);
            out.u32(packet.length);
            out.bytes(packet.payload, packet.length);
        }
    }
}

void encodeImage(const OrvaneImageSection* sections, uint32_t count, ByteSink& out) {
    out.u32(count);
    for (uint32_t s = 0; s < count; ++s)
        encodeSection(sections[s], out);
}

bool sameSection(const OrvaneImageSection& a, const OrvaneImageSection& b) {
    ByteSink x, y;
    encodeSection(a, x);
    encodeSection(b, y);
    return !x.failed() && !y.failed() && x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size()) == 0;
}

namespace {

/* Reads the encoding, failing once past its end. */
class Cursor {
public:
    Cursor(const unsigned char* p, uint32_t n) : _at(p), _left(n) {}
    bool u32(uint32_t& v) {
        if (_left < 4)
            return false;
        v = loadBE32(_at);
        _at += 4;
        _left -= 4;
        return true;
    }
    const unsigned char* skip(uint32_t n) {
        if (n > _left)
            return nullptr;
        const unsigned char* at = _at;
        _at += n;
        _left -= n;
        return at;
    }
    uint32_t left() const { return _left; }

private:
    const unsigned char* _at;
    uint32_t _left;
};

/* The fixed bytes before a segment's packets, and before a packet's payload. */
constexpr uint32_t kSegmentHeader = 2 + 4 * 4;
constexpr uint32_t kPacketHeader = 8 + 4;

} // namespace

bool DecodedImage::decode(const unsigned char* bytes, uint32_t size) {
    /* First the totals, each bounded by the bytes left, then the arrays. */
    uint32_t sections = 0, segments = 0, packets = 0;
    {
        Cursor in(bytes, size);
        if (!in.u32(sections) || sections > in.left() / 4)
            return false;
        for (uint32_t s = 0; s < sections; ++s) {
            uint32_t count = 0;
            if (!in.u32(count) || count > in.left() / kSegmentHeader)
                return false;
            segments += count;
            for (uint32_t g = 0; g < count; ++g) {
                uint32_t n = 0;
                if (!in.skip(kSegmentHeader - 4) || !in.u32(n) || n > in.left() / kPacketHeader)
                    return false;
                packets += n;
                for (uint32_t p = 0; p < n; ++p) {
                    uint32_t length = 0;
                    if (!in.skip(8) || !in.u32(length) || !in.skip(length))
                        return false;
                }
            }
        }
        if (in.left() != 0)
            return false;
    }
    _sections.reset(new (std::nothrow) OrvaneImageSection[size_t(sections) + 1]);
    _segments.reset(new (std::nothrow) OrvaneImageSegment[size_t(segments) + 1]);
    _packets.reset(new (std::nothrow) OrvaneImagePacket[size_t(packets) + 1]);
    if (!_sections || !_segments || !_packets)
        return false;
    Cursor in(bytes, size);
    OrvaneImageSegment* segment = _segments.get();
    OrvaneImagePacket* packet = _packets.get();
    in.u32(_count);
    for (uint32_t s = 0; s < _count; ++s) {
        OrvaneImageSection& section = _sections[s];
        in.u32(section.segmentCount);
        section.segments = segment;
        for (uint32_t g = 0; g < section.segmentCount; ++g, ++segment) {
            std::memcpy(segment->name, in.skip(2), 2);
            in.u32(segment->descriptor);
            in.u32(segment->offset);
            in.u32(segment->length);
            in.u32(segment->packetCount);
            segment->packets = packet;
            for (uint32_t p = 0; p < segment->packetCount; ++p, ++packet) {
                std::memcpy(packet->tag.bytes, in.skip(8), 8);
                in.u32(packet->length);
                packet->payload = in.skip(packet->length);
            }
        }
    }
    return true;
}

} // namespace orvane
