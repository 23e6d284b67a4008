/*
 * tag_layout.h - the bit layout of each packet tag type, shared by the tag
 * codec and the tag matcher.
 *
 * A field is a run of bits inside one big-endian word of a tag cell. The
 * layouts are constant data; every function here is reentrant.
 */
#ifndef ORVANE_TAG_LAYOUT_H
#define ORVANE_TAG_LAYOUT_H

#include <cstdint>

#include "fru_tag.h"

namespace orvane {

struct TagField {
    uint8_t word;  /* 0: bytes 0..3, 1: bytes 4..7 */
    uint8_t shift; /* position of the field's lowest bit */
    uint8_t width; /* bits, 1 to 32 */
};

struct TagLayout {
    int type;            /* value of the first byte with its free bits cleared */
    int size;            /* tag bytes */
    uint8_t prefixWidth; /* top bits of word 0 that name the type */
    TagField dense;
    TagField length;
};

/* The layout of a buildable type, or null. */
const TagLayout* tagLayoutOfType(int tagType);

/* The layout whose prefix the cell carries, or null (first byte 0xFE, 0xFF). */
const TagLayout* tagLayoutOfCell(const tag_cell_t& cell);

/* The field's bits set, in place within its word. */
inline uint32_t fieldMask(TagField f) {
    uint32_t low = f.width >= 32 ? ~uint32_t(0) : (uint32_t(1) << f.width) - 1;
    return low << f.shift;
}

/* The prefix bits of word 0, set. */
inline uint32_t prefixMask(const TagLayout& layout) {
    return ~uint32_t(0) << (32 - layout.prefixWidth);
}

} // namespace orvane

#endif
