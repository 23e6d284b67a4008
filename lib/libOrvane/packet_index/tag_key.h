/*
 * tag_key.h - a precomputed packet tag matcher for list walks.
 *
 * TagKey(wanted).matches(cell) returns exactly what
 * tags_equal(cell, wanted) == 1 returns, with one masked 64-bit compare in
 * place of three field decodes. This holds because the type prefixes form a
 * prefix code: a cell decodes to the wanted type exactly when its top bits
 * equal that type's prefix, and then the two fields are bits at fixed places.
 * A cell that decodes to no type (first byte 0xFE or 0xFF) equals another
 * such cell and nothing else, so a key built from one matches those.
 *
 * Mask and value are kept in the cell's stored byte order and compared
 * against the cell's bytes loaded the same way, so no byte swap is needed
 * and the result does not depend on the host's byte order.
 *
 * A TagKey is immutable once built; any number of threads may use one.
 */
#ifndef ORVANE_TAG_KEY_H
#define ORVANE_TAG_KEY_H

#include <cstdint>
#include <cstring>

#include "big_endian.h"
#include "fru_tag.h"
#include "tag_layout.h"

namespace orvane {

class TagKey {
public:
    /* A key that matches no cell. */
    TagKey() : _mask(0), _value(1) {}

    explicit TagKey(const tag_cell_t& wanted) {
        uint32_t maskWords[2] = {0xFE000000u, 0};
        const TagLayout* layout = tagLayoutOfCell(wanted);
        if (layout != nullptr) {
            maskWords[0] = prefixMask(*layout);
            maskWords[layout->dense.word] |= fieldMask(layout->dense);
            maskWords[layout->length.word] |= fieldMask(layout->length);
        }
        tag_cell_t mask;
        tag_cell_t value;
        for (unsigned w = 0; w < 2; ++w) {
            storeBE32(mask.bytes + 4 * w, maskWords[w]);
            storeBE32(value.bytes + 4 * w, loadBE32(wanted.bytes + 4 * w) & maskWords[w]);
        }
        _mask = asStoredWord(mask);
        _value = asStoredWord(value);
    }

    bool matches(const tag_cell_t& cell) const { return (asStoredWord(cell) & _mask) == _value; }

private:
    static uint64_t asStoredWord(const tag_cell_t& cell) {
        uint64_t word;
        memcpy(&word, cell.bytes, sizeof word);
        return word;
    }

    uint64_t _mask;
    uint64_t _value;
};

} // namespace orvane

#endif
