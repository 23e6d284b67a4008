// Bad input at the exported surface: null cells and pointers, and ring
// control blocks that no record kind accepts, fail the call without a crash
// and without touching anything.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <functional>
#include <string>

#include "Orvane.h"
#include "record_fixture.h"

namespace {

using namespace records_test;

// Pairs a call with the name a failure prints. The call is deferred, so a test can build its table
// first and prepare errno or a snapshot before anything runs.
struct CodecCase {
    const char* name;
    std::function<int()> call;
};

// The other mk_tag arguments describe a usable tag, which leaves the null cell as the one reason
// to fail.
TEST(BadInput, CodecFunctionsGivenANullCellFailWithEinval) {
    const CodecCase cases[] = {
        {"mk_tag", [] { return mk_tag(248, 1, 254, nullptr); }},
        {"get_tag_type", [] { return get_tag_type(nullptr); }},
        {"get_tag_dense", [] { return get_tag_dense(nullptr); }},
        {"get_payload_length", [] { return get_payload_length(nullptr); }},
    };
    for (const CodecCase& c : cases) {
        // Cleared for each case, since an EINVAL left by the previous one would otherwise satisfy
        // the check below.
        errno = 0;
        EXPECT_EQ(-1, c.call()) << c.name;
        EXPECT_EQ(EINVAL, errno) << c.name;
    }
}

TEST(BadInput, ControlBlockFunctionsGivenNullFailOrDoNothing) {
    EXPECT_EQ(FRU_INVALID_ARG, Orvane::createOrvane()->verifyIterCtrlInfo(nullptr, 0));
    Orvane::createOrvane()->updateIterCtrlInfo(nullptr); /* returns, changes nothing */
}

TEST(BadInput, AnAppendToABlockNoKindAcceptsChangesNothing) {
    using Block = std::array<unsigned char, 4>;
    // The bytes are first, last, count and capacity. In a consistent block last equals (first +
    // count - 1) % capacity.
    const Block rejected[] = {
        {0, 0, 0, 0},   /* capacity 0: a division by it */
        {3, 7, 9, 0},   /* capacity 0, nothing in range */
        {0, 0, 6, 5},   /* count above capacity */
        {5, 0, 1, 5},   /* first out of range */
        {0, 50, 1, 50}, /* last out of range */
        {0, 0, 1, 7},   /* a consistent block of no record's capacity */
        {0, 0, 255, 255},
    };
    for (Block block : rejected) {
        // updateIterCtrlInfo takes no kind, so a block is a fair example here only if all three
        // kinds refuse it; the assertion stops the test otherwise.
        for (int kind = 0; kind < 3; ++kind) ASSERT_NE(0, Orvane::createOrvane()->verifyIterCtrlInfo(block.data(), kind));
        Block advanced = block;
        Orvane::createOrvane()->updateIterCtrlInfo(advanced.data());
        // The casts make the bytes print as numbers rather than characters.
        EXPECT_EQ(block, advanced) << int(block[0]) << "," << int(block[1]) << "," << int(block[2]) << ","
                                   << int(block[3]);
    }
    // Entries 2, 3 and 4 of 5 are in use. The append wraps last to (4 + 1) % 5 = 0 and raises
    // count to 4, while first stays at 2.
    Block accepted{2, 4, 3, 5};
    Orvane::createOrvane()->updateIterCtrlInfo(accepted.data());
    EXPECT_EQ((Block{2, 0, 4, 5}), accepted) << "an accepted block still advances";
}

class BadInputMembers : public RecordFixture {};

TEST_F(BadInputMembers, NullPointersAreInvalidArguments) {
    unsigned long long handle = 0;
    // Passed to getInstallationRecS below, whose failure must leave the value as it is.
    int count = 5;
    const CodecCase cases[] = {
        {"getFRUPath", [&] { return o->getFRUPath(ci, nullptr); }},
        {"getPacketHandle", [&] { return o->getPacketHandle(ci, nullptr, "SD", 0, handle); }},
        {"getManRec", [&] { return o->getManRec(ci, nullptr, 0); }},
        {"getInstallationRecS", [&] { return o->getInstallationRecS(ci, nullptr, count); }},
        {"updateInstallationRec", [&] { return o->updateInstallationRec(ci, nullptr, 0, APPEND_ENTRY); }},
        {"updateSoftErrRec", [&] { return o->updateSoftErrRec(ci, nullptr, 0, REPLACE_LAST_ENTRY); }},
        {"updatePowerEventRec", [&] { return o->updatePowerEventRec(ci, nullptr, 0, APPEND_ENTRY); }},
        {"updatePowerSummaryRec", [&] { return o->updatePowerSummaryRec(ci, nullptr, 0); }},
        {"updateTemperatureRec", [&] { return o->updateTemperatureRec(ci, nullptr, 0); }},
        {"getTemperatureRec", [&] { return o->getTemperatureRec(ci, nullptr, 0); }},
    };
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a lambda that yields
    // a value.
    const qeld::Container before = [&] {
        qeld::Container c;
        EXPECT_TRUE(qeld::readContainer(addressOf(ci), c));
        return c;
    }();
    for (const CodecCase& c : cases) EXPECT_EQ(FRU_INVALID_ARG, c.call()) << c.name;
    EXPECT_EQ(5, count);
    qeld::Container after;
    ASSERT_TRUE(qeld::readContainer(addressOf(ci), after));
    EXPECT_EQ(before.sections.size(), after.sections.size()) << "nothing was enumerated or written";
    // Catches a segment added inside an existing section, which the section count would miss.
    // Relies on the fixture's container having a second section that starts empty.
    EXPECT_TRUE(after.sections[1].segments.empty());
}

} // namespace
