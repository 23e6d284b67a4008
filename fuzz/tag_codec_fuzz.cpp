// The packet tag codec under arbitrary input. Any 8-byte cell goes through
// every decoder and tags_equal; any (type, dense, length) goes through
// mk_tag and, when it builds a tag, back through the decoders. Every
// property is checked against this file's own table of the tag types, and a
// violation aborts the run.
//
// Input: cell a (8 bytes), cell b (8 bytes), then type, dense and payload
// length as three big-endian 32-bit words; missing bytes read as zero.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fru_tag.h"

namespace {

struct TypeRow {
    int type;
    int size;
    unsigned prefixBits;
    uint32_t maxDense;
    uint32_t maxLength;
};

const TypeRow kTypes[] = {
    {0, 1, 1, 15, 7},          {128, 2, 2, 2047, 7},      {192, 2, 3, 255, 31},         {224, 3, 4, 131071, 7},
    {240, 3, 5, 4095, 127},    {248, 4, 6, 16383, 4095},  {252, 6, 7, 511, 0xFFFFFFFFu},
};

void require(bool holds) {
    if (!holds) std::abort();
}

const TypeRow* rowOfType(int type) {
    for (const TypeRow& row : kTypes)
        if (row.type == type) return &row;
    return nullptr;
}

/* The row whose prefix the first byte carries, tried shortest prefix first. */
const TypeRow* rowOfCell(const tag_cell_t& cell) {
    for (const TypeRow& row : kTypes) {
        const unsigned mask = 0xFFu << (8 - row.prefixBits) & 0xFFu;
        if ((cell.bytes[0] & mask) == (unsigned(row.type) & mask)) return &row;
    }
    return nullptr;
}

uint32_t wordAt(const uint8_t* data, size_t size, size_t at) {
    uint32_t word = 0;
    for (size_t i = 0; i < 4; ++i) word = word << 8 | (at + i < size ? data[at + i] : 0u);
    return word;
}

tag_cell_t cellAt(const uint8_t* data, size_t size, size_t at) {
    tag_cell_t cell{};
    for (size_t i = 0; i < 8 && at + i < size; ++i) cell.bytes[i] = data[at + i];
    return cell;
}

/* Decodes a cell and checks the decoders against the table. */
void checkDecoders(tag_cell_t cell) {
    const tag_cell_t original = cell;
    const TypeRow* row = rowOfCell(cell);
    errno = 0;
    const int type = get_tag_type(&cell);
    const int dense = get_tag_dense(&cell);
    const int length = get_payload_length(&cell);
    require(std::memcmp(&cell, &original, sizeof cell) == 0);
    if (row == nullptr) {
        require(type == -1 && dense == -1 && length == -1 && errno == EINVAL);
    } else {
        require(type == row->type);
        require(dense >= 0 && uint32_t(dense) <= row->maxDense);
        require(uint32_t(length) <= row->maxLength);
        require(get_tag_size(type) == row->size);
        /* Rebuilt from its fields, the tag equals the cell. */
        if (row->type != 252 || length >= 0) {
            tag_cell_t rebuilt;
            require(mk_tag(type, unsigned(dense), unsigned(length), &rebuilt) == row->size);
            require(tags_equal(rebuilt, cell) == 1);
        }
    }
    require(tags_equal(cell, cell) == 1);
    const char* letter = get_tagtype_str(type);
    require(letter != nullptr && std::strlen(letter) == 1);
}

void checkComparison(tag_cell_t a, tag_cell_t b) {
    const int equal = tags_equal(a, b);
    require(equal == 0 || equal == 1);
    require(equal == tags_equal(b, a));
    const bool sameFields =
        get_tag_type(&a) == get_tag_type(&b) && get_tag_dense(&a) == get_tag_dense(&b) &&
        get_payload_length(&a) == get_payload_length(&b);
    require(equal == (sameFields ? 1 : 0));
}

/* mk_tag of any arguments: a valid tag that decodes to them, or -1 with EINVAL and a zero cell. */
void checkBuild(int type, uint32_t dense, uint32_t length) {
    tag_cell_t cell;
    std::memset(&cell, 0xA5, sizeof cell);
    errno = 0;
    const int size = mk_tag(type, dense, length, &cell);
    const TypeRow* row = rowOfType(type);
    const bool fits = row != nullptr && dense <= row->maxDense && length <= row->maxLength;
    if (!fits) {
        const tag_cell_t zero{};
        require(size == -1 && errno == EINVAL && std::memcmp(&cell, &zero, sizeof cell) == 0);
        return;
    }
    require(size == row->size);
    require(get_tag_type(&cell) == type);
    require(uint32_t(get_tag_dense(&cell)) == dense);
    require(uint32_t(get_payload_length(&cell)) == length);
    /* Nothing outside the tag's bytes is set (type 252 keeps its length in bytes 4 to 7). */
    const int usedBytes = type == 252 ? 8 : size;
    for (int i = usedBytes; i < 8; ++i) require(cell.bytes[i] == 0);
    if (type == 252) require(cell.bytes[2] == 0 && cell.bytes[3] == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const tag_cell_t a = cellAt(data, size, 0);
    const tag_cell_t b = cellAt(data, size, 8);
    checkDecoders(a);
    checkDecoders(b);
    checkComparison(a, b);

    const int type = int(wordAt(data, size, 16));
    const uint32_t dense = wordAt(data, size, 20);
    const uint32_t length = wordAt(data, size, 24);
    checkBuild(type, dense, length);
    /* The same fields with a known type, so that most inputs build a tag. */
    const TypeRow& row = kTypes[unsigned(type) % (sizeof kTypes / sizeof kTypes[0])];
    checkBuild(row.type, dense % (row.maxDense + 1u), row.maxLength == 0xFFFFFFFFu ? length : length % (row.maxLength + 1u));
    checkBuild(row.type, dense, length);
    return 0;
}
