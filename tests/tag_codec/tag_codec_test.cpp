// The packet tag codec and the tag matcher built on its layouts.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "fru_tag.h"
#include "tag_key.h"

namespace {

// Bytes the list leaves out stay zero through `cell{}`, and entries past the eighth are dropped,
// so a table can write just the bytes that matter: {0xC0, 0x50} gives C050000000000000, and an
// empty list gives the all-zero cell.
tag_cell_t cellOf(std::vector<unsigned> bytes) {
    tag_cell_t cell{};
    for (size_t i = 0; i < bytes.size() && i < 8; ++i)
        cell.bytes[i] = static_cast<unsigned char>(bytes[i]);
    return cell;
}

// Writes two uppercase digits per byte, high nibble first, so 0x4B becomes "4B". The text covers
// all the bytes of the cell, so comparing it also checks those the tag itself does not use.
std::string hex(const tag_cell_t& cell) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : cell.bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// One call of mk_tag and what it must leave behind. The result is the tag's size in bytes, or -1
// for a refusal. The cell follows from the fields: for 248 the dense value sits above a 12-bit
// length, so dense 1 and length 1099 (0x44B) give 0x1000 + 0x44B = 0x144B after the type bits,
// hence F800144B.
struct BuildCase {
    int type;
    unsigned dense;
    unsigned payloadLen;
    int result;             // mk_tag's return
    const char* cell;       // the whole cell afterwards, hex
};

// Each case starts from a dirty cell: mk_tag must clear it on every path.
const BuildCase kBuildCases[] = {
    {248, 1, 1099, 4, "F800144B00000000"},
    {248, 1, 254, 4, "F80010FE00000000"},
    {248, 1, 183, 4, "F80010B700000000"},
    {248, 1, 324, 4, "F800114400000000"},
    {192, 2, 16, 2, "C050000000000000"},
    {192, 1, 16, 2, "C030000000000000"},
    {240, 1, 32, 3, "F000A00000000000"},
    {0, 0, 0, 1, "0000000000000000"},
    {0, 15, 7, 1, "7F00000000000000"},
    {128, 2047, 7, 2, "BFFF000000000000"},
    {192, 255, 31, 2, "DFFF000000000000"},
    {224, 131071, 7, 3, "EFFFFF0000000000"},
    {240, 4095, 127, 3, "F7FFFF0000000000"},
    {248, 16383, 4095, 4, "FBFFFFFF00000000"},
    {252, 511, 4096, 6, "FDFF000000001000"},
    {252, 0, 0xFFFFFFFFu, 6, "FC000000FFFFFFFF"},
    // Limits are the all-ones field values; one above fails.
    {0, 16, 0, -1, "0000000000000000"},
    {0, 0, 8, -1, "0000000000000000"},
    {128, 2048, 0, -1, "0000000000000000"},
    {128, 0, 8, -1, "0000000000000000"},
    {192, 256, 0, -1, "0000000000000000"},
    {192, 0, 32, -1, "0000000000000000"},
    {224, 131072, 0, -1, "0000000000000000"},
    {224, 0, 8, -1, "0000000000000000"},
    {240, 4096, 0, -1, "0000000000000000"},
    {240, 0, 128, -1, "0000000000000000"},
    {248, 16384, 0, -1, "0000000000000000"},
    {248, 0, 4096, -1, "0000000000000000"},
    {252, 512, 0, -1, "0000000000000000"},
    // Comparisons are unsigned: a "negative" dense is huge.
    {0, unsigned(-1), 0, -1, "0000000000000000"},
    // Unknown types, the unbuildable 254 included.
    {254, 0, 0, -1, "0000000000000000"},
    {1, 0, 0, -1, "0000000000000000"},
    {-1, 0, 0, -1, "0000000000000000"},
    {256, 0, 0, -1, "0000000000000000"},
};

// Builds each tag, then reads it back through the getters, so the encoder is checked both against
// fixed bytes and against the decoder.
TEST(TagCodec, BuildsTagsAndRejectsOutOfRangeFields) {
    for (const BuildCase& c : kBuildCases) {
        SCOPED_TRACE(testing::Message() << "mk_tag(" << c.type << ", " << c.dense << ", " << c.payloadLen << ")");
        tag_cell_t cell;
        // A 192 tag fills two of the eight bytes; without the clearing in mk_tag the other six
        // would show up as A5 in the hex text.
        memset(&cell, 0xA5, sizeof cell);
        // Refused cases follow one another in the table, so an EINVAL left by the previous one
        // would satisfy the errno check below even if mk_tag had not set it.
        errno = 0;
        EXPECT_EQ(mk_tag(c.type, c.dense, c.payloadLen, &cell), c.result);
        EXPECT_EQ(hex(cell), c.cell);
        // A refused call leaves an all-zero cell, and that is a valid tag of type 0, dense 0,
        // length 0. Reading it back would say nothing about the failure, so the getters are
        // skipped.
        if (c.result < 0) {
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        EXPECT_EQ(get_tag_type(&cell), c.type);
        EXPECT_EQ(get_tag_dense(&cell), int(c.dense));
        // The getter's result is compared as an int: the length 0xFFFFFFFF comes back as -1, the
        // same number an undecodable cell gives. The type has to tell the two apart.
        EXPECT_EQ(get_payload_length(&cell), int(c.payloadLen));
        EXPECT_EQ(get_tag_size(c.type), c.result);
    }
}

// The cell's leading bytes (cellOf zero-fills the rest) and what the three getters must return. A
// cell with no valid type gives -1 from all three.
struct DecodeCase {
    std::vector<unsigned> bytes;
    int type;
    int dense;
    int payloadLen;
};

// The leading bits of the first byte choose the layout, and bits beyond that layout's fields must
// not matter. In C0 50 FF FF 12 the 0x50 splits into 010 and 10000, so dense is 2 and the length
// 16, whatever follows. For 252 the length is the whole second word, so 80 00 00 00 reads as
// INT_MIN.
TEST(TagCodec, DecodesByPrefixAndIgnoresUnassignedBits) {
    const DecodeCase cases[] = {
        {{}, 0, 0, 0},
        {{0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0, 0, 0},
        {{0x7F, 0xFF}, 0, 15, 7},
        {{0x80}, 128, 0, 0},
        {{0xBF, 0xFF, 0xFF}, 128, 2047, 7},
        {{0xC0, 0x50, 0xFF, 0xFF, 0x12}, 192, 2, 16},
        {{0xE0, 0x00, 0x08, 0xFF}, 224, 1, 0},
        {{0xF0, 0x00, 0xA0, 0xFF}, 240, 1, 32},
        {{0xF8, 0x00, 0x14, 0x4B, 0xAA, 0xBB, 0xCC, 0xDD}, 248, 1, 1099},
        {{0xFC, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x20}, 252, 0, 32},
        {{0xFD, 0xFF, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00}, 252, 511, INT_MIN},
        {{0xFE}, -1, -1, -1},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, -1, -1},
    };
    for (const DecodeCase& c : cases) {
        tag_cell_t cell = cellOf(c.bytes);
        SCOPED_TRACE(hex(cell));
        errno = 0;
        EXPECT_EQ(get_tag_type(&cell), c.type);
        EXPECT_EQ(get_tag_dense(&cell), c.dense);
        EXPECT_EQ(get_payload_length(&cell), c.payloadLen);
        // A negative length alone is no error: the INT_MIN case must leave errno at 0.
        EXPECT_EQ(errno, c.type < 0 ? EINVAL : 0);
    }
}

// The type is taken as a whole number, not as a byte: 0x1F8 ends in F8 but must not pass for 248.
// Type 254 has a letter of its own although it has no size.
TEST(TagCodec, SizesAndLettersOfTypes) {
    struct {
        int type;
        int size;
        const char* letter;
    } const cases[] = {
        {0, 1, "A"},   {128, 2, "B"}, {192, 2, "C"}, {224, 3, "D"},  {240, 3, "E"},  {248, 4, "F"},
        {252, 6, "G"}, {254, -1, "X"}, {1, -1, "?"}, {255, -1, "?"}, {-1, -1, "?"}, {0x1F8, -1, "?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        errno = 0;
        EXPECT_EQ(get_tag_size(c.type), c.size);
        // Checked before the letter lookup, so errno here reflects get_tag_size alone.
        EXPECT_EQ(errno, c.size < 0 ? EINVAL : 0);
        EXPECT_STREQ(get_tagtype_str(c.type), c.letter);
    }
}

// Two cells are equal when type, dense and length all decode alike, which makes any two
// undecodable cells equal, since both give -1 throughout. F800144B and F800244B differ because the
// digit above the 12-bit length is the dense value, 1 against 2.
TEST(TagCodec, TagsEqualComparesDecodedFieldsOnly) {
    struct {
        std::vector<unsigned> a, b;
        int equal;
    } const cases[] = {
        {{0xF8, 0x00, 0x14, 0x4B}, {0xF8, 0x00, 0x14, 0x4B, 1, 2, 3, 4}, 1},  // word 1 unassigned for 248
        {{0xFF}, {0xFF, 1}, 1},                                              // both fail throughout
        {{0xFE}, {0xFF}, 1},
        {{0xFF}, {0x00}, 0},
        {{0x00, 0xFF, 0xFF}, {}, 1},
        {{0xF8, 0x00, 0x14, 0x4B}, {0xF8, 0x00, 0x24, 0x4B}, 0},  // dense differs
        {{0xF8, 0x00, 0x14, 0x4B}, {0xF8, 0x00, 0x14, 0x4C}, 0},  // length differs
        {{0xC0, 0x50}, {0xE0, 0x50}, 0},                          // type differs
        {{0xFC, 0, 0, 0, 0, 0, 0, 1}, {0xFC, 0, 0, 0, 0, 0, 0, 2}, 0},  // 252 length is word 1
        {{0xFC, 0, 0xAB, 0xCD, 0, 0, 0, 1}, {0xFC, 0, 0, 0, 0, 0, 0, 1}, 1},
    };
    for (const auto& c : cases) {
        tag_cell_t a = cellOf(c.a), b = cellOf(c.b);
        SCOPED_TRACE(hex(a) + " vs " + hex(b));
        EXPECT_EQ(tags_equal(a, b), c.equal);
        // Swapped arguments must give the same answer.
        EXPECT_EQ(tags_equal(b, a), c.equal);
    }
}

// Wanted tags: the standard records, each type's extremes, cells with bits
// outside the fields, and the two cells that decode to nothing.
std::vector<tag_cell_t> wantedTags() {
    std::vector<tag_cell_t> wanted;
    const struct {
        int type;
        unsigned dense, len;
    } built[] = {
        {248, 1, 183}, {248, 1, 1099}, {248, 1, 254}, {192, 2, 16}, {240, 1, 32}, {248, 1, 324}, {192, 1, 16},
        {0, 0, 0},     {0, 15, 7},     {128, 2047, 7}, {192, 255, 31}, {224, 131071, 7}, {240, 4095, 127},
        {248, 16383, 4095}, {252, 511, 0xFFFFFFFFu}, {252, 0, 0}, {252, 3, 70000},
    };
    for (const auto& b : built) {
        tag_cell_t cell;
        // A refused build would leave a zero cell in the list, a silent duplicate of the {0, 0, 0}
        // tag.
        EXPECT_GT(mk_tag(b.type, b.dense, b.len, &cell), 0);
        wanted.push_back(cell);
    }
    // Decodes to the same fields as the built {248, 1, 1099}, so the two must match each other
    // although their second words differ.
    wanted.push_back(cellOf({0xF8, 0x00, 0x14, 0x4B, 0xDE, 0xAD, 0xBE, 0xEF}));
    wanted.push_back(cellOf({0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    wanted.push_back(cellOf({0xFC, 0x00, 0xFF, 0xFF, 0x00, 0x00, 0x00, 0x20}));
    wanted.push_back(cellOf({0xFE}));
    wanted.push_back(cellOf({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    return wanted;
}

// Candidates near a wanted tag: itself, every single-bit flip, every first
// byte over its other bytes, and random cells sharing its first byte.
std::vector<tag_cell_t> candidatesNear(const tag_cell_t& wanted, std::mt19937& rng) {
    std::vector<tag_cell_t> out{wanted};
    // Bit 11, for example, flips 0x08 in byte 1. A flip inside a field must break the match, while
    // one in an unassigned bit must leave it intact.
    for (unsigned bit = 0; bit < 64; ++bit) {
        tag_cell_t c = wanted;
        c.bytes[bit / 8] ^= static_cast<unsigned char>(1u << (bit % 8));
        out.push_back(c);
    }
    // The sweep passes over the wanted tag's own first byte too, so it yields one more exact copy
    // of the tag, besides the invalid FE and FF.
    for (unsigned first = 0; first < 256; ++first) {
        tag_cell_t c = wanted;
        c.bytes[0] = static_cast<unsigned char>(first);
        out.push_back(c);
    }
    for (int i = 0; i < 2000; ++i) {
        tag_cell_t c;
        for (unsigned char& b : c.bytes)
            b = static_cast<unsigned char>(rng());
        // Half of the random cells keep the wanted first byte; with random first bytes alone, few
        // would get past the type to test the remaining bits.
        if (i % 2)
            c.bytes[0] = wanted.bytes[0];
        out.push_back(c);
    }
    return out;
}

// Uses tags_equal as the reference for TagKey. Each key meets the candidates of all the wanted
// tags, not just its own: 22 tags with 2321 candidates each make a pool of 51062 cells and over a
// million comparisons.
TEST(TagKey, MatchesExactlyWhenTagsEqual) {
    // The fixed seed makes every run draw the same cells, so a failure can be repeated. The
    // generator is passed by reference and moves on, giving each wanted tag different random
    // cells.
    std::mt19937 rng(20240611);
    const std::vector<tag_cell_t> wanted = wantedTags();
    std::vector<tag_cell_t> pool;
    for (const tag_cell_t& w : wanted) {
        std::vector<tag_cell_t> near = candidatesNear(w, rng);
        pool.insert(pool.end(), near.begin(), near.end());
    }
    unsigned matched = 0;
    for (const tag_cell_t& w : wanted) {
        const orvane::TagKey key(w);
        for (const tag_cell_t& cell : pool) {
            const bool equal = tags_equal(cell, w) == 1;
            ASSERT_EQ(key.matches(cell), equal) << "wanted " << hex(w) << " cell " << hex(cell);
            matched += equal;
        }
    }
    // Each wanted tag is in the pool at least twice, as itself and from the first-byte sweep, so
    // 22 tags give at least 44 matches.
    EXPECT_GT(matched, wanted.size());  // the pool holds real matches, not only misses
}

// The tag of type 252 with dense 511 starts with FD, one bit away from FF. A matcher that compared
// too few of the type bits would accept the invalid cell here.
TEST(TagKey, InvalidCellsNeverMatchAValidTag) {
    tag_cell_t wanted;
    ASSERT_EQ(mk_tag(252, 511, 0xFFFFFFFFu, &wanted), 6);
    const orvane::TagKey key(wanted);
    for (unsigned first : {0xFEu, 0xFFu}) {
        tag_cell_t cell = wanted;
        cell.bytes[0] = static_cast<unsigned char>(first);
        EXPECT_FALSE(key.matches(cell));
        cell.bytes[1] = 0xFF;
        EXPECT_FALSE(key.matches(cell));
    }
}

} // namespace
