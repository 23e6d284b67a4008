// hasContainer: the manufacturing-record probe with its refresh-and-retry on
// a stale daemon cache. The container has only its write-protected section,
// so every payload read is a "ManR" read, and every refresh shows as one
// re-enumeration (an OpenContainer call) by the next lookup.
#include <gtest/gtest.h>

#include "record_fixture.h"
#include "records_failures.h"

using namespace records_test;

namespace {

struct ProbeCase {
    const char* name;
    const int* fault;  // null: none
    bool always;
    int result;
    bool present;
    unsigned reads;
    unsigned refreshes;
};

class HasContainer : public RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        if (HasFatalFailure()) return;
        qeld::Container identityOnly = freshContainer();
        identityOnly.sections.pop_back();
        use(ci, identityOnly);
        enumerate(ci);
    }
    /* Refreshes made: every read after the first re-enumerates after a
     * refresh, and a refresh after the last read leaves the cache empty. */
    unsigned refreshesSeen() {
        const unsigned reenumerations = unsigned(qeld::calls(qeld::Op::OpenContainer));
        qeld::clearFaults();
        qeld::resetCalls();
        unsigned long long h = 0;
        EXPECT_EQ(o->getPacketHandle(ci, "ManR", "SD", 0, h), 0);
        return reenumerations + unsigned(qeld::calls(qeld::Op::OpenContainer));
    }
};

TEST_F(HasContainer, RetriesAndRefreshesOnlyOnAStaleCache) {
    const ProbeCase cases[] = {
        {"answers", nullptr, false, 0, true, 1, 0},
        {"stale once", &QELD_SI_CACHE_IS_HOSED, false, 0, true, 2, 1},
        {"stale always", &QELD_SI_CACHE_IS_HOSED, true, FRU_CACHE_INVALID, false, 6, 6},
        {"read fails", &QELD_READ_SEEPROM_FAILED, false, FRU_READ_FAILED, false, 1, 0},
        {"read fails always", &QELD_BAD_CRC, true, FRU_BAD_DATA, false, 1, 0},
    };
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        qeld::resetCalls();
        if (c.fault) qeld::injectFault(qeld::Op::GetPayload, 1, *c.fault, c.always);
        bool present = !c.present;
        EXPECT_EQ(o->hasContainer(ci, present), c.result);
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(qeld::calls(qeld::Op::GetPayload), c.reads);
        EXPECT_EQ(refreshesSeen(), c.refreshes);
        qeld::resetCalls();
    }
}

TEST_F(HasContainer, NoManufacturingRecordMeansAbsent) {
    qeld::Container c = freshContainer();
    c.sections[0].segments[0].name = "XD";
    use(ci, c);
    bool present = true;
    EXPECT_EQ(o->hasContainer(ci, present), FRU_PACKET_NOT_FOUND);
    EXPECT_FALSE(present);
}

TEST_F(HasContainer, UnknownContainerMeansAbsent) {
    ASSERT_TRUE(qeld::eraseContainer(addressOf(ci)));
    o->refreshContainerCache(ci);
    bool present = true;
    EXPECT_EQ(o->hasContainer(ci, present), FRU_PACKET_NOT_FOUND);
    EXPECT_FALSE(present);
}

} // namespace
