/*
 * eeprom_image.cpp - encoding and bounds-checked decoding of EEPROM images
 * (see eeprom_image.h and docs/eeprom-image.md).
 */
#include "eeprom_image.h"

#include <zlib.h>

#include <cstring>

namespace qeld {
namespace detail {
namespace {

constexpr uint8_t kMagic[4] = {'Q', 'E', 'E', 'P'};
constexpr uint16_t kFormatVersion = 1;
constexpr size_t kImageHeaderBytes = 20;
constexpr size_t kSectionHeaderBytes = 12;
constexpr size_t kSegmentEntryBytes = 16;
constexpr size_t kCrcBytes = 4;
constexpr size_t kCountLimit = 0xFFFF;
/* A tag byte count of 8: the whole cell follows, for a cell that is not one whole tag. */
constexpr uint8_t kRawCell = 8;
constexpr size_t kSixByteTag = 6;

uint32_t crcOf(const uint8_t* bytes, size_t length) {
    return uint32_t(crc32(crc32(0L, Z_NULL, 0), bytes, uInt(length)));
}

class ByteWriter {
public:
    explicit ByteWriter(std::vector<uint8_t>& out) : _out(out) {}
    void u8(uint8_t value) { _out.push_back(value); }
    void u16(uint16_t value) {
        u8(uint8_t(value >> 8));
        u8(uint8_t(value));
    }
    void u32(uint32_t value) {
        u16(uint16_t(value >> 16));
        u16(uint16_t(value));
    }
    void bytes(const uint8_t* data, size_t length) { _out.insert(_out.end(), data, data + length); }
    size_t size() const { return _out.size(); }
    /* Overwrites a 32-bit field written earlier. */
    void patch32(size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i) _out[at + size_t(i)] = uint8_t(value >> (24 - 8 * i));
    }
    const uint8_t* at(size_t offset) const { return _out.data() + offset; }

private:
    std::vector<uint8_t>& _out;
};

/* Reads forward within [bytes, bytes + size); once a read would pass the end
 * it fails and every later read fails too. */
class ByteReader {
public:
    ByteReader(const uint8_t* bytes, size_t size) : _bytes(bytes), _size(size) {}
    bool ok() const { return _ok; }
    size_t offset() const { return _offset; }
    size_t left() const { return _ok ? _size - _offset : 0; }
    const uint8_t* here() const { return _bytes + _offset; }
    const uint8_t* take(size_t length) {
        if (!_ok || length > _size - _offset) {
            _ok = false;
            return nullptr;
        }
        const uint8_t* start = _bytes + _offset;
        _offset += length;
        return start;
    }
    uint8_t u8() {
        const uint8_t* b = take(1);
        return b ? b[0] : 0;
    }
    uint16_t u16() {
        const uint8_t* b = take(2);
        return b ? uint16_t(b[0] << 8 | b[1]) : 0;
    }
    uint32_t u32() {
        const uint8_t* b = take(4);
        return b ? uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3] : 0;
    }

private:
    const uint8_t* _bytes;
    size_t _size;
    size_t _offset = 0;
    bool _ok = true;
};

bool allZero(const uint8_t* bytes, size_t length) {
    for (size_t i = 0; i < length; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

/* The bytes a tag of its size stores (a 6-byte tag skips the cell's bytes 2
 * and 3), when the cell is one whole tag with every other byte zero;
 * otherwise the whole cell, announced as kRawCell. Returns the count. */
size_t storedTag(const tag_cell_t& cell, uint8_t (&out)[8]) {
    const size_t size = tagSize(cell);
    if (size == kSixByteTag && allZero(cell.bytes + 2, 2)) {
        const uint8_t stored[6] = {cell.bytes[0], cell.bytes[1], cell.bytes[4], cell.bytes[5], cell.bytes[6], cell.bytes[7]};
        std::memcpy(out, stored, sizeof stored);
        return kSixByteTag;
    }
    if (size != 0 && size < kSixByteTag && allZero(cell.bytes + size, sizeof cell.bytes - size)) {
        std::memcpy(out, cell.bytes, size);
        return size;
    }
    std::memcpy(out, cell.bytes, sizeof cell.bytes);
    return kRawCell;
}

/* The cell of stored tag bytes; false when they are not one whole tag of that size. */
bool cellOfStoredTag(const uint8_t* stored, size_t count, tag_cell_t& cell) {
    cell = tag_cell_t{};
    if (count == kRawCell) {
        std::memcpy(cell.bytes, stored, kRawCell);
        return true;
    }
    if (count == 0 || count > kSixByteTag) return false;
    if (count == kSixByteTag) {
        cell.bytes[0] = stored[0];
        cell.bytes[1] = stored[1];
        std::memcpy(cell.bytes + 4, stored + 2, 4);
    } else {
        std::memcpy(cell.bytes, stored, count);
    }
    return tagSize(cell) == count;
}

bool segmentFits(const Segment& segment) {
    return segment.name.size() <= 2 && segment.packets.size() <= kCountLimit;
}

void writeSection(ByteWriter& w, const Section& section) {
    const size_t start = w.size();
    w.u32(0); /* the section's length, patched below */
    w.u8(section.writeProtected ? 1 : 0);
    w.u8(0);
    w.u16(uint16_t(section.segments.size()));
    w.u32(section.capacity);
    for (const Segment& segment : section.segments) {
        uint8_t name[2] = {0, 0};
        std::memcpy(name, segment.name.data(), segment.name.size());
        w.bytes(name, 2);
        w.u16(uint16_t(segment.packets.size()));
        w.u32(segment.descriptor);
        w.u32(segment.offset);
        w.u32(segment.length);
    }
    for (const Segment& segment : section.segments)
        for (const Packet& packet : segment.packets) {
            uint8_t tag[8];
            const size_t count = storedTag(packet.tag, tag);
            w.u8(uint8_t(count));
            w.bytes(tag, count);
            w.u32(uint32_t(packet.payload.size()));
            w.bytes(packet.payload.data(), packet.payload.size());
        }
    w.patch32(start, uint32_t(w.size() + kCrcBytes - start));
    w.u32(crcOf(w.at(start), w.size() - start));
}

/* Estimated image size, to refuse oversized content before building it. */
uint64_t encodedSize(const Container& content) {
    uint64_t size = kImageHeaderBytes;
    for (const Section& section : content.sections) {
        size += kSectionHeaderBytes + kCrcBytes + kSegmentEntryBytes * section.segments.size();
        for (const Segment& segment : section.segments)
            for (const Packet& packet : segment.packets) size += 1 + kRawCell + 4 + packet.payload.size();
    }
    return size;
}

bool fitsFormat(const Container& content) {
    if (content.sections.size() > kCountLimit || encodedSize(content) > kMaxImageBytes) return false;
    for (const Section& section : content.sections) {
        if (section.segments.size() > kCountLimit) return false;
        for (const Segment& segment : section.segments)
            if (!segmentFits(segment)) return false;
    }
    return true;
}

int readPackets(ByteReader& r, Segment& segment, size_t count) {
    for (size_t p = 0; p < count; ++p) {
        const size_t tagCount = r.u8();
        const uint8_t* tag = r.take(tagCount);
        Packet packet;
        if (!r.ok() || !cellOfStoredTag(tag, tagCount, packet.tag)) return QELD_BAD_SECTION_HDR;
        const uint32_t length = r.u32();
        const uint8_t* payload = r.take(length);
        if (!r.ok()) return QELD_BAD_SECTION_HDR;
        packet.payload.assign(payload, payload + length);
        segment.packets.push_back(std::move(packet));
    }
    return 0;
}

/* The inside of one section whose length and checksum have been verified. */
int readSectionBody(ByteReader& r, Section& section) {
    const uint8_t writeProtected = r.u8();
    const uint8_t reserved = r.u8();
    const size_t segments = r.u16();
    section.capacity = r.u32();
    if (!r.ok() || writeProtected > 1 || reserved != 0 || segments * kSegmentEntryBytes > r.left())
        return QELD_BAD_SECTION_HDR;
    section.writeProtected = writeProtected == 1;
    std::vector<size_t> packetCounts;
    for (size_t g = 0; g < segments; ++g) {
        Segment segment;
        const uint8_t* name = r.take(2);
        packetCounts.push_back(r.u16());
        segment.descriptor = r.u32();
        segment.offset = r.u32();
        segment.length = r.u32();
        if (!r.ok()) return QELD_BAD_SECTION_HDR;
        segment.name.assign(reinterpret_cast<const char*>(name), name[1] != 0 ? 2 : name[0] != 0 ? 1 : 0);
        section.segments.push_back(std::move(segment));
    }
    for (size_t g = 0; g < segments; ++g)
        if (int rc = readPackets(r, section.segments[g], packetCounts[g])) return rc;
    return r.left() == 0 ? 0 : QELD_BAD_SECTION_HDR;
}

int readSection(ByteReader& image, Section& section) {
    const uint8_t* whole = image.here();
    const size_t length = image.u32();
    if (!image.ok() || length < kSectionHeaderBytes + kCrcBytes || length - 4 > image.left())
        return QELD_BAD_SECTION_HDR;
    image.take(length - 4);
    const size_t covered = length - kCrcBytes;
    ByteReader crc(whole + covered, kCrcBytes);
    if (crcOf(whole, covered) != crc.u32()) return QELD_BAD_CRC;
    ByteReader body(whole + 4, covered - 4);
    return readSectionBody(body, section);
}

} // namespace

bool encodeImage(const EepromImage& image, std::vector<uint8_t>& out) {
    if (!fitsFormat(image.content)) return false;
    std::vector<uint8_t> bytes;
    bytes.reserve(size_t(encodedSize(image.content)));
    ByteWriter w(bytes);
    w.bytes(kMagic, sizeof kMagic);
    w.u16(kFormatVersion);
    w.u16(uint16_t(image.content.sections.size()));
    w.u32(image.address);
    w.u32(image.generation);
    w.u32(crcOf(bytes.data(), bytes.size()));
    for (const Section& section : image.content.sections) writeSection(w, section);
    out.swap(bytes);
    return true;
}

int decodeImage(const uint8_t* bytes, size_t size, EepromImage& out) {
    if (bytes == nullptr || size < kImageHeaderBytes || size > kMaxImageBytes) return QELD_BAD_SECTION_HDR;
    ByteReader r(bytes, size);
    const uint8_t* magic = r.take(sizeof kMagic);
    const uint16_t version = r.u16();
    const size_t sections = r.u16();
    out.address = r.u32();
    out.generation = r.u32();
    const uint32_t headerCrc = r.u32();
    if (std::memcmp(magic, kMagic, sizeof kMagic) != 0 || version != kFormatVersion) return QELD_BAD_SECTION_HDR;
    if (crcOf(bytes, kImageHeaderBytes - kCrcBytes) != headerCrc) return QELD_BAD_CRC;
    out.content.sections.clear();
    for (size_t s = 0; s < sections; ++s) {
        Section section;
        if (int rc = readSection(r, section)) return rc;
        out.content.sections.push_back(std::move(section));
    }
    return r.left() == 0 ? 0 : QELD_BAD_SECTION_HDR;
}

} // namespace detail
} // namespace qeld
