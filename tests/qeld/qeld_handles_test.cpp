// Which handles the stand-in keeps valid and which it turns stale, in memory
// and in a file store alike.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "container_builders.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_fixture.h"
#include "qeld_store_kinds.h"

namespace {

using namespace qeld_test;

// Checks how long an issued handle stays usable while its container changes. The fixture stores
// the same two-segment container before each test; the tests note handles through the fixture's
// helpers, change something through the proxy or directly in the store, and then try the old
// handles beside freshly fetched ones. Adding a child replaces the handle of its parent only, an
// update or a delete leaves the surviving handles alone, and a change made outside the proxy ends
// every handle of that container. A refused handle shows up as QELD_SI_CACHE_IS_HOSED, or as -1
// from the counting helpers.
constexpr unsigned kAddress = qeld::address(9, 2);

/* A writable section with "AA" holding two packets and "BB" holding one. */
qeld::Container twoSegmentContainer() {
    return qeld::Container{{writableSection(kWritableCapacity,
                                            {segment("AA", 100, {qeld::makePacket(192, 1, patternBytes(16, 1)),
                                                                 qeld::makePacket(192, 2, patternBytes(16, 2))}),
                                             segment("BB", 100, {qeld::makePacket(240, 1, patternBytes(32, 3))})})}};
}

class Handles : public StoreUnderTest, public QeldFixture, public ::testing::WithParamInterface<StoreKind> {
protected:
    // Bases and members are built before this body runs, so the store kind is set up first, then
    // the proxy, and only then is the container written.
    Handles() { qeld::putContainer(kAddress, twoSegmentContainer()); }

    unsigned long long sectionHdl() { return sectionHandle(proxy, kAddress, 0); }
    unsigned long long segmentHdl(size_t g) { return segmentHandle(proxy, kAddress, 0, g); }
    unsigned long long packetHdl(size_t g, size_t p) { return packetHandle(proxy, kAddress, 0, g, p); }

    // Any refusal becomes -1, so one comparison checks both success and the number. Tests that
    // care which code came back call the proxy themselves.
    int segmentCount(unsigned long long secHdl) {
        int count = -1;
        return proxy.getNumSegments(secHdl, count) == 0 ? count : -1;
    }
    int packetCount(unsigned long long segHdl) {
        int count = -1;
        return proxy.getNumPackets(segHdl, count) == 0 ? count : -1;
    }
    // Returns the raw code and drops the bytes. The buffer of 64 is ample for this fixture's
    // payloads, the largest being the 32 bytes in "BB".
    int readPayload(unsigned long long pktHdl) {
        unsigned char buffer[64];
        int length = 0;
        return proxy.getPayload(pktHdl, buffer, sizeof buffer, length);
    }
    // The packet_t works in both directions: the tag goes in, and the handle of the new packet
    // comes back in it. The copy for the caller must therefore be taken after the call.
    int appendTo(unsigned long long segHdl, unsigned long long& newSegHdl, packet_t* appended = nullptr) {
        const qeld::Packet eco = qeld::makePacket(192, 1, patternBytes(16, 9));
        packet_t pkt{};
        pkt.tag = eco.tag;
        const int rc = proxy.appendPacket(segHdl, &pkt, eco.payload.data(), 16, newSegHdl);
        if (appended) *appended = pkt;
        return rc;
    }

    FRUContainerProxy proxy{1, QELD_DOOR};
};

TEST_P(Handles, AreNonZeroDistinctAndNotSmallIndices) {
    const std::vector<unsigned long long> handles = {containerHandle(proxy, kAddress), sectionHdl(), segmentHdl(0),
                                                     segmentHdl(1), packetHdl(0, 0), packetHdl(0, 1), packetHdl(1, 0)};
    // A set drops duplicates, so the sizes agree only when all seven handles differ, across kinds
    // as well as within one.
    EXPECT_EQ(handles.size(), std::set<unsigned long long>(handles.begin(), handles.end()).size());
    // Each handle must need more than 32 bits, so an index or a plain 32-bit value passed by
    // mistake cannot match one.
    for (unsigned long long handle : handles) EXPECT_GT(handle, 0xFFFFFFFFull);
}

TEST_P(Handles, StayValidAcrossProxies) {
    const unsigned long long pkt = packetHdl(1, 0);
    FRUContainerProxy other(1, QELD_DOOR);
    unsigned char buffer[32];
    int length = 0;
    EXPECT_EQ(0, other.getPayload(pkt, buffer, sizeof buffer, length));
    // Opening the container from a second proxy must not issue a new handle, or the two would
    // disagree here.
    EXPECT_EQ(containerHandle(proxy, kAddress), containerHandle(other, kAddress));
}

TEST_P(Handles, AddSegmentRenewsOnlyTheSectionHandle) {
    const unsigned long long oldSec = sectionHdl(), seg = segmentHdl(0), pkt = packetHdl(0, 0);
    segment_t added{};
    added.name[0] = 'C';
    added.name[1] = 'C';
    added.length = 50;
    unsigned long long newSec = 0;
    ASSERT_EQ(0, proxy.addSegment(oldSec, &added, newSec));
    EXPECT_NE(oldSec, newSec);
    // The refused call gets newSec as its output too. The checks below still use newSec, so a
    // failed add must leave that variable as it was and must add no segment: 2 + 1 stays 3.
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.addSegment(oldSec, &added, newSec));
    EXPECT_EQ(-1, segmentCount(oldSec));
    EXPECT_EQ(3, segmentCount(newSec));
    EXPECT_EQ(newSec, sectionHdl());
    EXPECT_EQ(0, packetCount(added.handle));
    // The new segment goes to the end, behind "AA" and "BB", and the handle written into the
    // descriptor is the one a later listing gives.
    EXPECT_EQ(added.handle, segmentHdl(2));
    EXPECT_EQ(2, packetCount(seg));
    EXPECT_EQ(0, readPayload(pkt));
}

TEST_P(Handles, AppendPacketRenewsTheSegmentHandleOnly) {
    const unsigned long long sec = sectionHdl(), oldSeg = segmentHdl(1), pkt = packetHdl(1, 0);
    unsigned long long newSeg = 0;
    packet_t appended{};
    ASSERT_EQ(0, appendTo(oldSeg, newSeg, &appended));
    EXPECT_NE(oldSeg, newSeg);
    EXPECT_EQ(-1, packetCount(oldSeg));
    // A separate output keeps newSeg intact for the checks that follow, whatever the refused
    // append does with its argument.
    unsigned long long ignored = 0;
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, appendTo(oldSeg, ignored));
    EXPECT_EQ(2, packetCount(newSeg));
    EXPECT_EQ(newSeg, segmentHdl(1));
    EXPECT_EQ(0, readPayload(pkt));
    EXPECT_EQ(0, readPayload(appended.handle));
    EXPECT_EQ(appended.handle, packetHdl(1, 1));
    EXPECT_EQ(sec, sectionHdl());
}

TEST_P(Handles, DeleteSegmentTakesItsPacketsAlongAndKeepsTheSection) {
    const unsigned long long sec = sectionHdl(), seg = segmentHdl(0), kept = segmentHdl(1);
    const unsigned long long first = packetHdl(0, 0), second = packetHdl(0, 1);
    unsigned long long out = 0;
    ASSERT_EQ(0, proxy.deleteSegment(seg, out));
    // Compared at once, because the calls below reuse out. Deleting hands back the section's
    // handle unchanged, unlike adding.
    EXPECT_EQ(sec, out);
    EXPECT_EQ(1, segmentCount(sec));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, readPayload(first));
    const unsigned char bytes[16] = {};
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.updatePayload(second, bytes, 16, out));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.deleteSegment(seg, out));
    // "BB" has moved from index 1 to index 0, yet its earlier handle still finds it: handles do
    // not depend on position.
    EXPECT_EQ(1, packetCount(kept));
}

TEST_P(Handles, UpdatePayloadRenewsNothing) {
    const unsigned long long sec = sectionHdl(), seg = segmentHdl(0), pkt = packetHdl(0, 1);
    const std::vector<uint8_t> bytes = patternBytes(16, 7);
    unsigned long long out = 0;
    ASSERT_EQ(0, proxy.updatePayload(pkt, bytes.data(), 16, out));
    EXPECT_EQ(pkt, out);
    EXPECT_EQ(sec, sectionHdl());
    EXPECT_EQ(seg, segmentHdl(0));
    EXPECT_EQ(pkt, packetHdl(0, 1));
}

TEST_P(Handles, OutsideChangeStalesEveryHandleOfThatContainer) {
    const unsigned other = qeld::address(8, 2);
    qeld::putContainer(other, fruContainer());
    const unsigned long long otherPkt = packetHandle(proxy, other, 0, 0, 0);

    for (int change = 0; change < 2; ++change) {
        SCOPED_TRACE(change == 0 ? "putContainer" : "eraseContainer");
        // Each round starts with a fresh container and notes its handles only afterwards, since
        // this very call stales the ones from the round before.
        qeld::putContainer(kAddress, twoSegmentContainer());
        const unsigned long long cnt = containerHandle(proxy, kAddress), sec = sectionHdl(), seg = segmentHdl(0),
                                 pkt = packetHdl(0, 0);
        // The content written is identical to what is there, so the write itself must stale the
        // handles, not a difference in the data.
        if (change == 0)
            qeld::putContainer(kAddress, twoSegmentContainer());
        else
            ASSERT_TRUE(qeld::eraseContainer(kAddress));
        int count = 0;
        EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSections(cnt, count));
        EXPECT_EQ(-1, segmentCount(sec));
        EXPECT_EQ(-1, packetCount(seg));
        EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, readPayload(pkt));
        // After the erase there is no container left to open, so only the first round can compare
        // a new handle.
        if (change == 0) {
            EXPECT_NE(cnt, containerHandle(proxy, kAddress));
        }
    }
    EXPECT_EQ(0, readPayload(otherPkt));
}

TEST_P(Handles, HandleOfTheWrongKindIsUnknown) {
    const unsigned long long cnt = containerHandle(proxy, kAddress), sec = sectionHdl(), seg = segmentHdl(0),
                             pkt = packetHdl(0, 0);
    int count = 0;
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSections(sec, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSegments(cnt, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSegments(seg, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumPackets(pkt, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumPackets(sec, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, readPayload(seg));
    // The value cnt + 1 sits right beside a live handle and must still be neither a container nor
    // a packet; the others are zero, a small index and all bits set.
    for (unsigned long long made_up : {0ull, 1ull, cnt + 1, ~0ull}) {
        EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSections(made_up, count));
        EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, readPayload(made_up));
    }
}

QELD_ON_EVERY_STORE(Handles);

} // namespace
