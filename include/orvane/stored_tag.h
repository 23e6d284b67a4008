/*
 * stored_tag.h - a packet tag's bytes as the EEPROM stores them, and the
 * tag cell they come back to, for programs that show, export or take in
 * stored tags (the tool, the Python package).
 *
 * A cell keeps the tag in stored order (fru_tag.h), except the 6-byte tag
 * (type 252): its cell holds the length in word 1, bytes 4 to 7, and leaves
 * bytes 2 and 3 unused, so it is stored as bytes 0 and 1 and then the
 * length's four bytes. Every other tag is stored as the first tag-size
 * bytes of its cell.
 *
 * Header only, over the tag codec; pure functions, safe from any thread.
 */
#ifndef ORVANE_STORED_TAG_H
#define ORVANE_STORED_TAG_H

#include <cstddef>
#include <cstring>

#include "fru_tag.h"

namespace orvane {

/* The most bytes a stored tag has. */
constexpr size_t kStoredTagMaxBytes = 6;

namespace stored_tag_detail {
constexpr int kSixByteType = 252;
constexpr size_t kSixByteLengthWord = 4; /* where the cell keeps its length */
constexpr size_t kSixBytePrefix = 2;     /* type and dense, before the length */
} // namespace stored_tag_detail

/* The tag's stored bytes into `out`; how many, or -1 when the cell holds
 * no tag the codec recognises. */
inline int storedTagBytes(const tag_cell_t& tag, unsigned char (&out)[kStoredTagMaxBytes]) {
    using namespace stored_tag_detail;
    tag_cell_t copy = tag;
    const int type = get_tag_type(&copy);
    if (type < 0) return -1;
    const int size = get_tag_size(type);
    if (type == kSixByteType) {
        std::memcpy(out, tag.bytes, kSixBytePrefix);
        std::memcpy(out + kSixBytePrefix, tag.bytes + kSixByteLengthWord, 4);
    } else {
        std::memcpy(out, tag.bytes, size_t(size));
    }
    return size;
}

/* The cell that `size` stored bytes (at most 8 are taken) come back to:
 * six bytes that begin a 6-byte tag get their length word moved to bytes
 * 4 to 7; any other bytes are the cell's leading bytes, the rest zero.
 * Whether they are one whole tag is the caller's to check (get_tag_type,
 * get_tag_size). */
inline tag_cell_t tagCellOfStored(const unsigned char* bytes, size_t size) {
    using namespace stored_tag_detail;
    tag_cell_t cell{};
    if (size > sizeof cell.bytes) size = sizeof cell.bytes;
    if (size > 0) std::memcpy(cell.bytes, bytes, size);
    tag_cell_t probe = cell;
    if (size == kStoredTagMaxBytes && get_tag_type(&probe) == kSixByteType) {
        tag_cell_t wide{};
        std::memcpy(wide.bytes, bytes, kSixBytePrefix);
        std::memcpy(wide.bytes + kSixByteLengthWord, bytes + kSixBytePrefix, 4);
        return wide;
    }
    return cell;
}

} // namespace orvane

#endif
