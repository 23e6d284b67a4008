// The ring control block and the ring steps shared by the three iterated
// records, on bare payload buffers.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "Orvane.h"
#include "ring_buffer.h"

using namespace orvane;

namespace {

using Block = std::array<unsigned char, 4>;

// The four bytes are the slot of the oldest entry, the slot of the newest, the number of entries
// and the capacity. {2, 4, 3, 5} is a ring of five slots holding three entries, in slots 2, 3 and
// 4.
struct VerifyCase {
    Block block;
    int kind;
    int expected;
};

TEST(VerifyIterCtrlInfo, JudgesBlockFirstThenKind) {
    // Both slots must be below the capacity and the count may not exceed it; then the kind fixes
    // the capacity: 5 for 0, 50 for 1, 20 for 2. {0, 0, 0, 6} is sound in itself and fails only on
    // the kind. {4, 4, 5, 5} passes although a full ring would not have both ends in slot 4, so
    // the count is not checked against the positions.
    const VerifyCase cases[] = {
        {{0, 0, 0, 5}, 0, 0},
        {{0, 0, 0, 5}, 1, FRU_BAD_ITER_CTRL_INFO},
        {{0, 0, 0, 5}, 2, FRU_BAD_ITER_CTRL_INFO},
        {{0, 0, 0, 5}, 3, FRU_NOT_SUPPORTED},
        {{0, 0, 0, 5}, -1, FRU_NOT_SUPPORTED},
        {{0, 0, 6, 5}, 0, FRU_BAD_ITER_CTRL_INFO},
        {{0, 0, 6, 5}, 3, FRU_BAD_ITER_CTRL_INFO},  // a broken block outranks the unknown kind
        {{5, 0, 0, 5}, 0, FRU_BAD_ITER_CTRL_INFO},
        {{0, 5, 0, 5}, 0, FRU_BAD_ITER_CTRL_INFO},
        {{4, 4, 5, 5}, 0, 0},
        {{0, 0, 0, 50}, 1, 0},
        {{49, 48, 50, 50}, 1, 0},
        {{0, 0, 51, 50}, 1, FRU_BAD_ITER_CTRL_INFO},
        {{0, 0, 0, 20}, 2, 0},
        {{19, 19, 20, 20}, 2, 0},
        {{0, 20, 1, 20}, 2, FRU_BAD_ITER_CTRL_INFO},
        {{0, 0, 0, 6}, 0, FRU_BAD_ITER_CTRL_INFO},
        {{255, 255, 255, 255}, 1, FRU_BAD_ITER_CTRL_INFO},
    };
    for (auto c : cases) {
        SCOPED_TRACE(::testing::Message() << int(c.block[0]) << "," << int(c.block[1]) << "," << int(c.block[2])
                                          << "," << int(c.block[3]) << " kind " << c.kind);
        EXPECT_EQ(Orvane::createOrvane()->verifyIterCtrlInfo(c.block.data(), c.kind), c.expected);
    }
    // With capacity 0 no slot number can be below it, so the block fails for kinds -1 and 3 as
    // well, ahead of their FRU_NOT_SUPPORTED.
    Block zero{0, 0, 0, 0};
    for (int kind = -1; kind <= 3; ++kind)
        EXPECT_EQ(Orvane::createOrvane()->verifyIterCtrlInfo(zero.data(), kind), FRU_BAD_ITER_CTRL_INFO);
}

TEST(UpdateIterCtrlInfo, AdvancesForOneAppend) {
    // In {0, 4, 5, 5} the newest slot 4 wraps to 0, and since the ring is full the oldest moves
    // from 0 to 1 while the count stays 5. In {2, 4, 3, 5} the newest wraps too, but there is
    // room, so only the count grows.
    const std::pair<Block, Block> cases[] = {
        {{0, 0, 0, 5}, {0, 0, 1, 5}},
        {{2, 4, 3, 5}, {2, 0, 4, 5}},
        {{0, 4, 5, 5}, {1, 0, 5, 5}},
        {{3, 3, 0, 5}, {0, 0, 1, 5}},  // an empty ring restarts at slot 0
        {{4, 3, 5, 5}, {0, 4, 5, 5}},  // first wraps as well
        {{0, 49, 50, 50}, {1, 0, 50, 50}},
        {{0, 18, 19, 20}, {0, 19, 20, 20}},
    };
    for (auto c : cases) {
        std::vector<unsigned char> payload(c.first.begin(), c.first.end());
        payload.push_back(0xA5);  // a slot byte: never touched
        Orvane::createOrvane()->updateIterCtrlInfo(payload.data());
        EXPECT_EQ(Block({payload[0], payload[1], payload[2], payload[3]}), c.second);
        EXPECT_EQ(payload[4], 0xA5);
    }
}

TEST(RingEntrySlot, MapsEntryNumbersToSlots) {
    struct Case {
        Block block;
        int entry;
        int expected;
        unsigned slot;
    };
    // Entry n counts from the oldest and lies in slot (first + n) % capacity: for {1, 0, 5, 5},
    // entry 4 is 5 % 5 = slot 0. Entry -1 is the newest, and other negative numbers name nothing.
    const Case cases[] = {
        {{0, 0, 0, 5}, -1, FRU_NO_SUCH_ENTRY, 0},  // empty: no entry at all
        {{0, 0, 0, 5}, 0, FRU_NO_SUCH_ENTRY, 0},
        {{1, 0, 5, 5}, -1, 0, 0},
        {{1, 0, 5, 5}, 0, 0, 1},
        {{1, 0, 5, 5}, 3, 0, 4},
        {{1, 0, 5, 5}, 4, 0, 0},  // count - 1 is the newest
        {{1, 0, 5, 5}, 5, FRU_NO_SUCH_ENTRY, 0},
        {{1, 0, 5, 5}, -2, FRU_NO_SUCH_ENTRY, 0},
        {{1, 0, 5, 5}, INT32_MIN, FRU_NO_SUCH_ENTRY, 0},
        {{3, 4, 2, 5}, 1, 0, 4},
        {{0, 0, 6, 5}, 0, FRU_BAD_ITER_CTRL_INFO, 0},
        {{0, 0, 1, 50}, 0, FRU_BAD_ITER_CTRL_INFO, 0},  // wrong capacity for the kind
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.entry);
        // 77 is no slot of these rings, so finding it afterwards shows that a failed call left the
        // output alone.
        unsigned slot = 77;
        EXPECT_EQ(ringEntrySlot(c.block.data(), RING_INSTALLATION, c.entry, slot), c.expected);
        EXPECT_EQ(slot, c.expected == 0 ? c.slot : 77u);
    }
}

TEST(RingEntryCount, NeedsRoomForEveryStoredEntry) {
    struct Case {
        Block block;
        int room;
        int expected;
    };
    // Either all entries fit or the call fails; there is no partial count. In the last row a room
    // of 10 would do for zero entries, so the failure comes from capacity 5 where soft errors need
    // 20.
    const Case cases[] = {
        {{0, 0, 0, 20}, 0, 0},
        {{0, 0, 0, 20}, -1, FRU_BUFFER_TOO_SMALL},  // signed: a negative room never suffices
        {{0, 0, 0, 20}, INT32_MIN, FRU_BUFFER_TOO_SMALL},
        {{1, 0, 20, 20}, 19, FRU_BUFFER_TOO_SMALL},
        {{1, 0, 20, 20}, 20, 0},
        {{1, 0, 20, 20}, 1000, 0},
        {{0, 0, 0, 5}, 10, FRU_BAD_ITER_CTRL_INFO},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.room);
        unsigned count = 77;
        EXPECT_EQ(ringEntryCount(c.block.data(), RING_SOFT_ERRORS, c.room, count), c.expected);
        EXPECT_EQ(count, c.expected == 0 ? unsigned(c.block[RING_COUNT]) : 77u);
    }
}

TEST(RingWriteSlot, AppendAdvancesReplaceKeepsTheBlock) {
    struct Case {
        Block block;
        updateType type;
        int expected;
        Block after;
        unsigned slot;
    };
    // An append returns the slot that has just become the newest, which in a full ring is the one
    // the oldest entry held: {0, 49, 50, 50} gives slot 0. A replace returns the current newest
    // slot. On an error neither the block nor the slot changes.
    const Case cases[] = {
        {{0, 0, 0, 50}, APPEND_ENTRY, 0, {0, 0, 1, 50}, 0},
        {{0, 49, 50, 50}, APPEND_ENTRY, 0, {1, 0, 50, 50}, 0},
        {{0, 49, 50, 50}, REPLACE_LAST_ENTRY, 0, {0, 49, 50, 50}, 49},
        {{0, 0, 0, 50}, REPLACE_LAST_ENTRY, 0, {0, 0, 0, 50}, 0},  // stays empty
        {{4, 6, 3, 50}, REPLACE_LAST_ENTRY, 0, {4, 6, 3, 50}, 6},
        {{0, 0, 0, 5}, APPEND_ENTRY, FRU_BAD_ITER_CTRL_INFO, {0, 0, 0, 5}, 99},
        {{0, 50, 1, 50}, APPEND_ENTRY, FRU_BAD_ITER_CTRL_INFO, {0, 50, 1, 50}, 99},
    };
    for (auto c : cases) {
        Block payload = c.block;
        unsigned slot = 99;
        EXPECT_EQ(ringWriteSlot(payload.data(), RING_POWER_EVENTS, c.type, slot), c.expected);
        EXPECT_EQ(payload, c.after);
        EXPECT_EQ(slot, c.slot);
    }
}

// 1099 bytes are the 4 of the block plus five slots of 219.
TEST(RingLayout, SixAppendsToAnInstallationRingDropTheFirst) {
    // Slot bytes hold the number of the append that wrote them.
    std::vector<unsigned char> payload(1099, 0);
    // Without the capacity the block would be all zeros, which is refused before any append.
    payload[RING_CAPACITY] = 5;
    for (unsigned char n = 1; n <= 6; ++n) {
        unsigned slot = 0;
        ASSERT_EQ(ringWriteSlot(payload.data(), RING_INSTALLATION, APPEND_ENTRY, slot), 0);
        payload[RING_HEADER + slot * 219] = n;
    }
    // Appends 1 to 5 fill slots 0 to 4. The sixth wraps to slot 0 over the first, so the oldest
    // entry is now number 2, in slot 1, and the newest is number 6, in slot 0.
    EXPECT_EQ(Block({payload[0], payload[1], payload[2], payload[3]}), (Block{1, 0, 5, 5}));
    unsigned slot = 0;
    ASSERT_EQ(ringEntrySlot(payload.data(), RING_INSTALLATION, 0, slot), 0);
    EXPECT_EQ(payload[RING_HEADER + slot * 219], 2);
    ASSERT_EQ(ringEntrySlot(payload.data(), RING_INSTALLATION, -1, slot), 0);
    EXPECT_EQ(payload[RING_HEADER + slot * 219], 6);
}

} // namespace
