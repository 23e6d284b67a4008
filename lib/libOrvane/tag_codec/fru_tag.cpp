/*
 * fru_tag.cpp - packet tag codec: builds, classifies, takes apart and
 * compares tags through one table of per-type bit layouts.
 */
#include "fru_tag.h"

#include <cerrno>
#include <cstring>

#include "big_endian.h"
#include "tag_layout.h"

namespace orvane {
namespace {

/* In classification order: each prefix is tested only after every shorter one. */
const TagLayout kLayouts[] = {
    {0, 1, 1, {0, 27, 4}, {0, 24, 3}},
    {128, 2, 2, {0, 19, 11}, {0, 16, 3}},
    {192, 2, 3, {0, 21, 8}, {0, 16, 5}},
    {224, 3, 4, {0, 11, 17}, {0, 8, 3}},
    {240, 3, 5, {0, 15, 12}, {0, 8, 7}},
    {248, 4, 6, {0, 12, 14}, {0, 0, 12}},
    {252, 6, 7, {0, 16, 9}, {1, 0, 32}},
};

struct TypeLetter {
    int type;
    const char* letter;
};

/* 254 has a letter but no layout: it can be neither built nor recognised. */
const TypeLetter kLetters[] = {
    {0, "A"}, {128, "B"}, {192, "C"}, {224, "D"}, {240, "E"}, {248, "F"}, {252, "G"}, {254, "X"},
};

/* Read through a type's field layout, this cell gives the field's largest value. */
const tag_cell_t kAllOnes = {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};

uint32_t loadWord(const tag_cell_t& cell, unsigned word) {
    return loadBE32(cell.bytes + 4 * word);
}

void storeWord(tag_cell_t& cell, unsigned word, uint32_t value) {
    storeBE32(cell.bytes + 4 * word, value);
}

uint32_t readField(const tag_cell_t& cell, TagField f) {
    return (loadWord(cell, f.word) & fieldMask(f)) >> f.shift;
}

void writeField(tag_cell_t& cell, TagField f, uint32_t value) {
    uint32_t word = loadWord(cell, f.word);
    word = (word & ~fieldMask(f)) | ((value << f.shift) & fieldMask(f));
    storeWord(cell, f.word, word);
}

uint32_t prefixValue(const TagLayout& layout) {
    return (uint32_t(layout.type) << 24) & prefixMask(layout);
}

int invalid() {
    errno = EINVAL;
    return -1;
}

} // namespace

const TagLayout* tagLayoutOfType(int tagType) {
    for (const TagLayout& layout : kLayouts)
        if (layout.type == tagType)
            return &layout;
    return nullptr;
}

const TagLayout* tagLayoutOfCell(const tag_cell_t& cell) {
    uint32_t word0 = loadWord(cell, 0);
    for (const TagLayout& layout : kLayouts)
        if ((word0 & prefixMask(layout)) == prefixValue(layout))
            return &layout;
    return nullptr;
}

/* Null for a null cell, as for an unrecognised one. */
const TagLayout* layoutOf(const tag_cell_t* tag) { return tag ? tagLayoutOfCell(*tag) : nullptr; }

} // namespace orvane

using orvane::TagLayout;

extern "C" {

int mk_tag(int tagType, unsigned dense, unsigned payloadLen, tag_cell_t* tag) {
    if (tag == nullptr)
        return orvane::invalid();
    memset(tag, 0, sizeof *tag);
    const TagLayout* layout = orvane::tagLayoutOfType(tagType);
    if (layout == nullptr)
        return orvane::invalid();
    if (dense > orvane::readField(orvane::kAllOnes, layout->dense) ||
        payloadLen > orvane::readField(orvane::kAllOnes, layout->length))
        return orvane::invalid();
    orvane::storeWord(*tag, 0, orvane::prefixValue(*layout));
    orvane::writeField(*tag, layout->dense, dense);
    orvane::writeField(*tag, layout->length, payloadLen);
    return get_tag_size(tagType);
}

int get_tag_type(tag_cell_t* tag) {
    const TagLayout* layout = orvane::layoutOf(tag);
    return layout ? layout->type : orvane::invalid();
}

int get_tag_dense(tag_cell_t* tag) {
    const TagLayout* layout = orvane::layoutOf(tag);
    return layout ? int(orvane::readField(*tag, layout->dense)) : orvane::invalid();
}

int get_payload_length(tag_cell_t* tag) {
    const TagLayout* layout = orvane::layoutOf(tag);
    /* A type-252 length above INT_MAX comes back negative, as an int must. */
    return layout ? int(orvane::readField(*tag, layout->length)) : orvane::invalid();
}

int get_tag_size(int tagType) {
    const TagLayout* layout = orvane::tagLayoutOfType(tagType);
    return layout ? layout->size : orvane::invalid();
}

const char* get_tagtype_str(int tagType) {
    for (const orvane::TypeLetter& entry : orvane::kLetters)
        if (entry.type == tagType)
            return entry.letter;
    return "?";
}

int tags_equal(tag_cell_t a, tag_cell_t b) {
    if (get_tag_type(&a) != get_tag_type(&b))
        return 0;
    if (get_tag_dense(&a) != get_tag_dense(&b))
        return 0;
    return get_payload_length(&a) == get_payload_length(&b) ? 1 : 0;
}

} // extern "C"
