// Location paths of the FRU kinds.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Orvane.h"

namespace {

// getFRUPath talks to no daemon: no container is needed.
Orvane* proxy() {
    // The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    Orvane* o = Orvane::createOrvane();
    EXPECT_NE(o, nullptr);
    return o;
}

// Returns an empty string on failure, which matches no expected path, and the failed EXPECT is
// recorded as well. getFRUPath is given no buffer size, so the caller must provide enough room;
// the 'x' fill means the terminator has to come from the call itself.
std::string pathOf(uint8_t kind, uint8_t i1, uint8_t i2 = 0, uint8_t spare = 0) {
    char buf[64];
    memset(buf, 'x', sizeof buf);
    int rc = proxy()->getFRUPath(ContainerInfo_t{kind, i1, i2, spare}, buf);
    EXPECT_EQ(rc, FRU_SUCCESS);
    return rc == FRU_SUCCESS ? std::string(buf) : std::string();
}

// A 9 stands in many of the index fields a kind does not use, so a path that wrongly included it
// would differ from the expected one.
TEST(FruPath, EveryKindHasItsFormat) {
    // For kinds 13 and 15 the p number is index2 / 2, and an odd index2 gives e0, an even one e1:
    // 5 is p2/e0 and 4 is p2/e1. Kind 14 splits index2 into p = i2 / 8, b = i2 % 2 and d = i2 % 8
    // / 2, so 13 is p1/b1/d2.
    struct {
        uint8_t kind, i1, i2;
        const char* path;
    } const cases[] = {
        {0, 9, 9, "/chassis/cp"},
        {1, 3, 9, "/chassis/ft3"},
        {2, 1, 9, "/chassis/ps1"},
        {3, 4, 9, "/chassis/cp/cs4"},
        {4, 6, 9, "/chassis/cp/ex6"},
        {5, 1, 9, "/chassis/cp/cs1/sc1"},
        {6, 2, 9, "/chassis/cp/cs2/scper2"},
        {7, 3, 12, "/chassis/cp/ex3/cdcdimm12"},
        {8, 3, 9, "/chassis/cp/ex3/sb3"},
        {9, 7, 1, "/chassis/cp/ex7/io7"},
        {10, 7, 2, "/chassis/cp/ex7/io7"},
        {11, 7, 3, "/chassis/cp/ex7/io7"},
        {12, 7, 4, "/chassis/cp/ex7/io7"},
        {13, 2, 5, "/chassis/cp/ex2/sb2/p2/e0"},
        {13, 2, 4, "/chassis/cp/ex2/sb2/p2/e1"},
        {14, 3, 13, "/chassis/cp/ex3/sb3/p1/b1/d2"},
        {14, 0, 0, "/chassis/cp/ex0/sb0/p0/b0/d0"},
        {14, 1, 31, "/chassis/cp/ex1/sb1/p3/b1/d3"},
        {15, 4, 7, "/chassis/cp/ex4/io4/p3/e0"},
        {15, 4, 0, "/chassis/cp/ex4/io4/p0/e1"},
        {16, 5, 1, "/chassis/cp/ex5/io5/mezz1"},
        {17, 5, 2, "/chassis/cp/ex5/io5/c3v2"},
        {18, 5, 3, "/chassis/cp/ex5/io5/c5v3"},
        {19, 5, 4, "/chassis/cp/ex5/io5/wpcidimm4"},
        {20, 8, 9, "/chassis/cp/ex8/io8/wpcic3v"},
        {21, 8, 9, "/chassis/cp/ex8/io8/wpcic5v"},
        {22, 8, 9, "/chassis/cp/ex8/io8/wpcipar01"},
        {23, 8, 9, "/chassis/cp/ex8/io8/wpcipar23"},
        {13, 255, 255, "/chassis/cp/ex255/sb255/p127/e0"},
    };
    // Collects distinct kinds, so several rows for one kind count once and a kind left out of the
    // table fails the final check.
    std::set<int> kinds;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.kind));
        EXPECT_EQ(pathOf(c.kind, c.i1, c.i2), c.path);
        kinds.insert(c.kind);
    }
    EXPECT_EQ(kinds.size(), 24u);
}

TEST(FruPath, LongestPathFitsThirtySixBytes) {
    char buf[64];
    memset(buf, 'x', sizeof buf);
    ASSERT_EQ(proxy()->getFRUPath(ContainerInfo_t{19, 255, 255, 255}, buf), FRU_SUCCESS);
    EXPECT_STREQ(buf, "/chassis/cp/ex255/io255/wpcidimm255");
    EXPECT_EQ(strlen(buf), 35u);
    // The 35 characters and their terminator fill buf[0] to buf[35], so buf[36] is the first byte
    // that must stay untouched.
    EXPECT_EQ(buf[36], 'x');
}

// The 32 values are 4 p by 2 b by 4 d numbers; two values sharing a path would collapse in the set
// and lower its size.
TEST(FruPath, SecondIndexGivesThirtyTwoDistinctMemoryPaths) {
    std::set<std::string> paths;
    for (unsigned i2 = 0; i2 < 32; ++i2)
        paths.insert(pathOf(14, 1, uint8_t(i2)));
    EXPECT_EQ(paths.size(), 32u);
}

TEST(FruPath, SpareByteNeverChangesThePath) {
    for (unsigned kind = 0; kind < 24; ++kind) {
        SCOPED_TRACE(kind);
        // If both calls failed, the two empty strings would compare equal, but pathOf has by then
        // recorded the failures itself.
        EXPECT_EQ(pathOf(uint8_t(kind), 17, 29, 0), pathOf(uint8_t(kind), 17, 29, 0xA5));
    }
}

TEST(FruPath, UnknownKindOrNullPathFailsAndWritesNothing) {
    for (unsigned kind = 0; kind < 256; ++kind) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(proxy()->getFRUPath(ContainerInfo_t{uint8_t(kind), 1, 1, 0}, nullptr), FRU_INVALID_ARG);
        // Known kinds are tested only with the null path, since with a real buffer they succeed
        // and write to it.
        if (kind < 24)
            continue;
        char buf[40];
        memset(buf, 'x', sizeof buf);
        EXPECT_EQ(proxy()->getFRUPath(ContainerInfo_t{uint8_t(kind), 1, 1, 0}, buf), FRU_INVALID_ARG);
        // Compares all 40 bytes by explicit length, so even a single stray NUL written into the
        // buffer is noticed.
        EXPECT_EQ(std::string(buf, sizeof buf), std::string(sizeof buf, 'x'));
    }
}

} // namespace
