// ContainerNum's chassis table (docs/chassis.md) and its test override.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_fixture.h"

namespace {

// Checks how ContainerNum turns a FRU address into a container number, first with the built-in
// table and then with a replacement function. The first test walks the address space spelled out
// in kChassis and collects the results in sets, so a duplicate shows as a smaller set. The second
// tries addresses beyond the limits. The third installs a mapping and removes it, once with
// nullptr and once with reset(), and its steps depend on the mapping that the step before left in
// force.
struct KindRange {
    uint8_t kind;
    unsigned index1s, index2s;
};

/* The chassis of docs/chassis.md: how many first and second indices each kind has. */
const KindRange kChassis[] = {
    {0, 2, 1},   {1, 4, 1},   {2, 6, 1},   {3, 2, 1},   {4, 13, 1},  {5, 2, 1},   {6, 2, 1},   {7, 13, 4},
    {8, 13, 1},  {9, 13, 1},  {10, 13, 1}, {11, 13, 1}, {12, 13, 1}, {13, 13, 8}, {14, 13, 32}, {15, 13, 4},
    {16, 13, 2}, {17, 13, 2}, {18, 13, 2}, {19, 13, 4}, {20, 13, 1}, {21, 13, 1}, {22, 13, 1}, {23, 13, 1},
};

int resolve(unsigned address, unsigned short& number) {
    ContainerNum resolver;
    return resolver.calcContainerNum(address, number);
}

using ChassisTable = QeldFixture;

TEST_F(ChassisTable, EveryFruOfTheChassisHasItsOwnNumber) {
    std::set<unsigned short> numbers;
    std::set<unsigned> kinds;
    size_t frus = 0;
    for (const KindRange& range : kChassis)
        for (unsigned i1 = 0; i1 < range.index1s; ++i1)
            for (unsigned i2 = 0; i2 < range.index2s; ++i2) {
                // 0xFFFF lies above the permitted range, so a call that returned 0 without setting
                // number would fail the check against 922.
                unsigned short number = 0xFFFF;
                ASSERT_EQ(0, resolve(qeld::address(range.kind, uint8_t(i1), uint8_t(i2)), number))
                    << "kind " << int(range.kind) << " " << i1 << "/" << i2;
                EXPECT_LE(number, 922);
                numbers.insert(number);
                kinds.insert(range.kind);
                ++frus;
            }
    EXPECT_EQ(24u, kinds.size());
    EXPECT_EQ(902u, frus);
    EXPECT_EQ(frus, numbers.size()) << "two FRUs share a number";
    // With 902 different values, a lowest of 0 and a highest of 901, the numbers run without a
    // gap.
    EXPECT_EQ(0, *numbers.begin());
    EXPECT_EQ(901, *numbers.rbegin());
    unsigned short number = 0;
    ASSERT_EQ(0, resolve(qeld::address(8, 3), number));
    EXPECT_EQ(227, number) << "system board of expander 3, as docs/chassis.md works it out";
}

TEST_F(ChassisTable, AddressesOutsideTheChassisAreRejected) {
    // The limits are exclusive: kind 0 has first indices 0 and 1, so (0, 2) is refused, and kind 7
    // has second indices 0 to 3, so (7, 0, 4) is refused.
    const unsigned outside[] = {
        qeld::address(24, 0),    qeld::address(255, 0),     qeld::address(0, 2),    qeld::address(1, 4),
        qeld::address(2, 6),     qeld::address(4, 13),      qeld::address(7, 0, 4), qeld::address(14, 12, 32),
        qeld::address(8, 0, 1),  qeld::address(0, 0, 0, 1), qeld::address(1, 0, 1), qeld::address(23, 13),
    };
    for (unsigned address : outside) {
        unsigned short number = 4321;
        EXPECT_NE(0, resolve(address, number)) << std::hex << address;
        EXPECT_EQ(4321, number);
    }
}

TEST_F(ChassisTable, TestsMayReplaceTheMapping) {
    unsigned short number = 0;
    qeld::setContainerNumMapping([](unsigned address, unsigned short& n) {
        n = address == qeld::address(8, 0) ? 922 : 923;
        return 0;
    });
    ASSERT_EQ(0, resolve(qeld::address(8, 0), number));
    EXPECT_EQ(922, number);
    ASSERT_EQ(0, resolve(qeld::address(8, 1), number));
    EXPECT_EQ(923, number);
    EXPECT_EQ(2u, qeld::calls(qeld::Op::ContainerNum)) << "calls through an override are counted";

    qeld::setContainerNumMapping(nullptr);
    ASSERT_EQ(0, resolve(qeld::address(8, 1), number));
    unsigned short table = 0;
    ASSERT_EQ(0, qeld::chassisContainerNum(qeld::address(8, 1), table));
    EXPECT_EQ(table, number);

    // Returning 17 for every address makes a leftover override visible after reset().
    qeld::setContainerNumMapping([](unsigned, unsigned short&) { return 17; });
    qeld::reset();
    EXPECT_EQ(0, resolve(qeld::address(8, 1), number)) << "reset() restores the chassis table";
}

} // namespace
