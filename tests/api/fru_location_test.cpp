// The way back from a location path to the addresses it names: every
// address whose path shows all its indices comes back from that path (the
// four kinds that share the I/O board's path all four), and no malformed
// path names one.
#include <gtest/gtest.h>

#include <vector>

#include "fru_location.h"

namespace {

using namespace orvane::location;

// Sets `found` before searching, so the caller can check the count whatever the result. The count
// is bounded by 8 again in the loop, which keeps the reads inside `out` even if a larger number is
// returned.
bool names(const char* path, const Address& wanted, int& found) {
    Address out[8];
    found = addressesOfPath(path, out, 8);
    for (int i = 0; i < found && i < 8; ++i)
        if (out[i].kind == wanted.kind && out[i].index1 == wanted.index1 && out[i].index2 == wanted.index2 &&
            out[i].spare == 0)
            return true;
    return false;
}

TEST(FruLocation, EveryAddressComesBackFromItsPath) {
    long checked = 0;
    for (unsigned kind = 0; kind < unsigned(kFruKinds); ++kind)
        for (unsigned i1 : usesIndex1(kind) ? std::vector<unsigned>{0, 1, 7, 99, 255} : std::vector<unsigned>{0})
            for (unsigned i2 = 0; i2 < (usesIndex2(kind) ? 256u : 1u); ++i2) {
                char path[kPathBytes];
                ASSERT_TRUE(formatPath(kind, i1, i2, path, sizeof path));
                int found = 0;
                ASSERT_TRUE(names(path, Address{uint8_t(kind), uint8_t(i1), uint8_t(i2), 0}, found))
                    << path << " kind " << kind << " " << i1 << ":" << i2;
                EXPECT_EQ(found, kind >= 9 && kind <= 12 ? 4 : 1) << path;
                ++checked;
            }
    // Guards against loops that check too little: a kind using both indices adds 5 * 256 = 1280
    // addresses.
    EXPECT_GT(checked, 10000);
}

// Unlike the address text, a path takes no leading zero ("ft01"). Both numbers in "ex1/sb2" come
// from index1, so they must agree, and the e and b parts stop at 1.
TEST(FruLocation, MalformedPathsNameNothing) {
    for (const char* path : {"", "/chassis", "/chassis/cp/", "/chassis/ft", "/chassis/ft01", "/chassis/ft1000",
                             "/chassis/ft-1", "/chassis/ft256", "/chassis/cp/ex1/sb2",
                             "/chassis/cp/ex1/sb1/p0/e2", "/chassis/cp/ex1/sb1/p0/b2/d0", "chassis/cp"}) {
        Address out[8];
        EXPECT_EQ(addressesOfPath(path, out, 8), 0) << path;
    }
    Address out[1];
    EXPECT_EQ(addressesOfPath(nullptr, out, 1), 0);
}

// The hint is the location path without its "/chassis/cp/" or "/chassis/" start and with dashes
// for slashes; only kind 0 keeps "cp", having nothing else. For kind 14, index2 6 gives p0 (6 /
// 8), b0 (6 % 2) and d3 (6 % 8 / 2).
TEST(FruLocation, ImageNamesSayWhereTheFruSits) {
    struct Case {
        unsigned kind, i1, i2;
        const char* hint;
    };
    for (const Case& c : {Case{0, 0, 0, "cp"}, Case{1, 1, 0, "ft1"}, Case{8, 1, 0, "ex1-sb1"},
                          Case{14, 1, 6, "ex1-sb1-p0-b0-d3"}, Case{23, 2, 0, "ex2-io2-wpcipar23"}}) {
        char hint[kPathBytes];
        ASSERT_TRUE(locationHint(c.kind, c.i1, c.i2, hint, sizeof hint));
        EXPECT_STREQ(hint, c.hint);
    }
    char hint[kPathBytes];
    // Kind 24 is the first past the last known one.
    EXPECT_FALSE(locationHint(24, 0, 0, hint, sizeof hint));
}

} // namespace
