/*
 * tag_decoder.cpp - the stand-in's own packet tag codec.
 *
 * Written apart from libOrvane's codec on purpose: the daemon checks payload
 * lengths and segment space with it, so a fault in either codec shows up as
 * a disagreement instead of cancelling out.
 *
 * Word 0 is bytes 0-3 of the cell, most significant first; word 1 is bytes
 * 4-7 and carries the payload length of the 6-byte type only.
 */
#include "qeld_control.h"

#include <cstddef>
#include <utility>

namespace qeld {
namespace {

struct TagLayout {
    int type;            /* value of the first byte with its free bits cleared */
    unsigned prefixBits; /* top bits of word 0 that name the type */
    unsigned size;       /* tag bytes */
    unsigned denseShift, denseBits;
    unsigned lengthShift, lengthBits; /* lengthBits 32: the length is word 1 */
};

/* In the order a decoder must try them: longer prefixes extend shorter ones. */
constexpr TagLayout kLayouts[] = {
    {0, 1, 1, 27, 4, 24, 3},
    {128, 2, 2, 19, 11, 16, 3},
    {192, 3, 2, 21, 8, 16, 5},
    {224, 4, 3, 11, 17, 8, 3},
    {240, 5, 3, 15, 12, 8, 7},
    {248, 6, 4, 12, 14, 0, 12},
    {252, 7, 6, 16, 9, 0, 32},
};

constexpr uint32_t fieldMask(unsigned bits) {
    return bits >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << bits) - 1;
}

uint32_t readWord(const tag_cell_t& cell, size_t at) {
    return uint32_t(cell.bytes[at]) << 24 | uint32_t(cell.bytes[at + 1]) << 16 |
           uint32_t(cell.bytes[at + 2]) << 8 | uint32_t(cell.bytes[at + 3]);
}

void writeWord(tag_cell_t& cell, size_t at, uint32_t word) {
    cell.bytes[at] = uint8_t(word >> 24);
    cell.bytes[at + 1] = uint8_t(word >> 16);
    cell.bytes[at + 2] = uint8_t(word >> 8);
    cell.bytes[at + 3] = uint8_t(word);
}

bool prefixMatches(const TagLayout& layout, uint8_t firstByte) {
    const unsigned freeBits = 8 - layout.prefixBits;
    return unsigned(firstByte >> freeBits) == (unsigned(layout.type) >> freeBits);
}

const TagLayout* layoutOfType(int type) {
    for (const TagLayout& layout : kLayouts)
        if (layout.type == type) return &layout;
    return nullptr;
}

const TagLayout* layoutOfCell(const tag_cell_t& cell) {
    for (const TagLayout& layout : kLayouts)
        if (prefixMatches(layout, cell.bytes[0])) return &layout;
    return nullptr;
}

} // namespace

tag_cell_t makeTag(int tagType, unsigned dense, unsigned payloadLen) {
    tag_cell_t cell{};
    const TagLayout* layout = layoutOfType(tagType);
    if (layout == nullptr || dense > fieldMask(layout->denseBits) || payloadLen > fieldMask(layout->lengthBits))
        return cell;
    uint32_t word0 = uint32_t(layout->type) << 24 | dense << layout->denseShift;
    if (layout->lengthBits == 32)
        writeWord(cell, 4, payloadLen);
    else
        word0 |= payloadLen << layout->lengthShift;
    writeWord(cell, 0, word0);
    return cell;
}

bool decodeTag(const tag_cell_t& tag, int& type, unsigned& dense, unsigned& payloadLen) {
    const TagLayout* layout = layoutOfCell(tag);
    if (layout == nullptr) return false;
    const uint32_t word0 = readWord(tag, 0);
    type = layout->type;
    dense = (word0 >> layout->denseShift) & fieldMask(layout->denseBits);
    payloadLen = layout->lengthBits == 32 ? readWord(tag, 4)
                                          : (word0 >> layout->lengthShift) & fieldMask(layout->lengthBits);
    return true;
}

unsigned tagSize(const tag_cell_t& tag) {
    const TagLayout* layout = layoutOfCell(tag);
    return layout == nullptr ? 0 : layout->size;
}

Packet makePacket(int tagType, unsigned dense, std::vector<uint8_t> payload) {
    Packet packet;
    packet.tag = makeTag(tagType, dense, unsigned(payload.size()));
    packet.payload = std::move(payload);
    return packet;
}

} // namespace qeld
