// A tag's stored bytes and the cell they come back to (stored_tag.h), for
// a tag of each size: the stored form is the cell's leading bytes, except
// the 6-byte tag's, whose unused bytes 2 and 3 are left out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stored_tag.h"

namespace {

std::string hex(const unsigned char* bytes, size_t size) {
    static const char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) text += std::string{kDigits[bytes[i] >> 4], kDigits[bytes[i] & 15]};
    return text;
}

TEST(StoredTag, EachSizeStoresItsBytesAndComesBackToTheSameCell) {
    const struct {
        int type;
        unsigned dense, length;
        const char* stored;
    } cases[] = {
        {0, 3, 5, "1D"},
        {128, 1, 4, "800C"},
        {192, 2, 16, "C050"},
        {224, 5, 2, "E0002A"},
        {240, 1, 32, "F000A0"},
        {248, 1, 1099, "F800144B"},
        {252, 511, 4096, "FDFF00001000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        tag_cell_t cell{};
        ASSERT_GT(mk_tag(c.type, c.dense, c.length, &cell), 0);
        unsigned char stored[orvane::kStoredTagMaxBytes];
        const int size = orvane::storedTagBytes(cell, stored);
        ASSERT_GT(size, 0);
        EXPECT_EQ(hex(stored, size_t(size)), c.stored);
        const std::vector<unsigned char> kept(stored, stored + size); /* as a program keeps them */
        const tag_cell_t back = orvane::tagCellOfStored(kept.data(), kept.size());
        EXPECT_EQ(hex(back.bytes, 8), hex(cell.bytes, 8));
    }
}

TEST(StoredTag, BytesThatAreNoTagStayAsTheyAre) {
    const tag_cell_t none = {{0xFF, 1, 2, 3, 4, 5, 6, 7}};
    unsigned char stored[orvane::kStoredTagMaxBytes] = {};
    EXPECT_EQ(orvane::storedTagBytes(none, stored), -1);
    /* Six bytes that begin no 6-byte tag are the cell's leading bytes. */
    const unsigned char six[6] = {0xF8, 0x00, 0x14, 0x4B, 0xAA, 0xBB};
    EXPECT_EQ(hex(orvane::tagCellOfStored(six, 6).bytes, 8), "F800144BAABB0000");
    /* More than a cell holds: the first eight. */
    const unsigned char nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(hex(orvane::tagCellOfStored(nine, 9).bytes, 8), "0102030405060708");
}

} // namespace
