// The stand-in's own tag codec: cells it builds and what it reads back.
#include <gtest/gtest.h>

#include <cstring>

#include "qeld_control.h"

namespace {

// One row: the arguments for makeTag, the whole cell they must give and the size tagSize must
// report. Unused cell bytes are zero because all eight are compared.
struct TagCase {
    int type;
    unsigned dense, payloadLen;
    unsigned char cell[8];
    unsigned size;
};

// Dense sits above the length, big-endian. Type 248 has 12 length bits, so dense 1 and length 1099
// give 0x1000 + 0x44B = 0x144B. Type 192 has 5, so dense 2 and length 16 give 2 * 32 + 16 = 0x50.
// Type 252 keeps its length in the last four bytes, with bytes 2 and 3 zero, yet its size is 6.
const TagCase kTags[] = {
    {248, 1, 1099, {0xF8, 0x00, 0x14, 0x4B, 0, 0, 0, 0}, 4},
    {248, 1, 183, {0xF8, 0x00, 0x10, 0xB7, 0, 0, 0, 0}, 4},
    {248, 16383, 4095, {0xFB, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, 4},
    {192, 2, 16, {0xC0, 0x50, 0, 0, 0, 0, 0, 0}, 2},
    {192, 1, 16, {0xC0, 0x30, 0, 0, 0, 0, 0, 0}, 2},
    {240, 1, 32, {0xF0, 0x00, 0xA0, 0, 0, 0, 0, 0}, 3},
    {0, 15, 7, {0x7F, 0, 0, 0, 0, 0, 0, 0}, 1},
    {128, 2047, 7, {0xBF, 0xFF, 0, 0, 0, 0, 0, 0}, 2},
    {224, 131071, 7, {0xEF, 0xFF, 0xFF, 0, 0, 0, 0, 0}, 3},
    {252, 511, 4096, {0xFD, 0xFF, 0, 0, 0x00, 0x00, 0x10, 0x00}, 6},
};

TEST(QeldTagDecoder, BuildsStoredBytesAndDecodesThemBack) {
    for (const TagCase& c : kTags) {
        SCOPED_TRACE(testing::Message() << c.type << "/" << c.dense << "/" << c.payloadLen);
        const tag_cell_t tag = qeld::makeTag(c.type, c.dense, c.payloadLen);
        EXPECT_EQ(0, std::memcmp(tag.bytes, c.cell, 8));
        // No row has type -1, dense 0 or length 0, so an output left unset fails the comparison.
        int type = -1;
        unsigned dense = 0, payloadLen = 0;
        ASSERT_TRUE(qeld::decodeTag(tag, type, dense, payloadLen));
        EXPECT_EQ(c.type, type);
        EXPECT_EQ(c.dense, dense);
        EXPECT_EQ(c.payloadLen, payloadLen);
        EXPECT_EQ(c.size, qeld::tagSize(tag));
    }
}

TEST(QeldTagDecoder, OutOfRangeArgumentsGiveAZeroCell) {
    // The first four rows go one past a limit: type 0 holds dense up to 15 and length up to 7,
    // type 248 up to 16383 and 4095. The last two use types that makeTag refuses.
    const struct {
        int type;
        unsigned dense, payloadLen;
    } bad[] = {{0, 16, 0}, {0, 0, 8}, {248, 16384, 0}, {248, 0, 4096}, {254, 0, 0}, {1, 0, 0}};
    const tag_cell_t zero{};
    for (const auto& b : bad) {
        const tag_cell_t tag = qeld::makeTag(b.type, b.dense, b.payloadLen);
        EXPECT_EQ(0, std::memcmp(tag.bytes, zero.bytes, 8)) << b.type << "/" << b.dense << "/" << b.payloadLen;
    }
}

TEST(QeldTagDecoder, FirstBytesFEAndFFDoNotDecode) {
    for (unsigned char first : {0xFE, 0xFF}) {
        tag_cell_t tag{};
        tag.bytes[0] = first;
        int type = 0;
        unsigned dense = 0, payloadLen = 0;
        EXPECT_FALSE(qeld::decodeTag(tag, type, dense, payloadLen));
        EXPECT_EQ(0u, qeld::tagSize(tag));
    }
}

TEST(QeldTagDecoder, MakePacketTagsThePayloadLength) {
    const qeld::Packet packet = qeld::makePacket(240, 1, std::vector<uint8_t>(32, 0xAB));
    const tag_cell_t expected = qeld::makeTag(240, 1, 32);
    EXPECT_EQ(0, std::memcmp(packet.tag.bytes, expected.bytes, 8));
    EXPECT_EQ(32u, packet.payload.size());
}

} // namespace
