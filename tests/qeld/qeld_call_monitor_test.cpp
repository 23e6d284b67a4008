// Injected failures, call counters, live proxies and the object id check.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_fixture.h"

namespace {

using namespace qeld_test;
using qeld::Op;

constexpr unsigned kAddress = qeld::address(0, 0);
// A value no call here is expected to deliver. An output that still holds it was not written,
// which a zero could not show.
constexpr unsigned long long kUntouched = 0x5A5A5A5A5A5A5A5Aull;

class CallMonitor : public QeldFixture {
protected:
    // The proxy member is initialised before this body runs, so it can already fetch the handle of
    // the first packet. The calls made here are counted, so tests that check totals reset the
    // counters first.
    CallMonitor() {
        qeld::putContainer(kAddress, fruContainer());
        manR = packetHandle(proxy, kAddress, 0, 0, 0);
    }

    // Returns the status of the call and not the count. It obtains a container handle first, so it
    // makes other daemon calls before GetNumSections.
    int sectionCount() {
        int count = 0;
        return proxy.getNumSections(containerHandle(proxy, kAddress), count);
    }
    // Returns the status. It makes exactly one GetPayload call through the handle kept from the
    // constructor, which lets the tests count reads one by one.
    int readManR() {
        unsigned char buffer[kManRPayloadLength];
        int length = 0;
        return proxy.getPayload(manR, buffer, sizeof buffer, length);
    }

    FRUContainerProxy proxy{1, QELD_DOOR};
    unsigned long long manR = 0;
};

TEST_F(CallMonitor, NthCallFailsOnceAndDoesNothingElse) {
    unsigned long long sec = sectionHandle(proxy, kAddress, 1);
    // The count of 2 lets the first addSegment through and fails the second.
    qeld::injectFault(Op::AddSegment, 2, QELD_WRITE_SEEPROM_FAILED);
    segment_t first{};
    std::memcpy(first.name, "FD", 2);
    first.descriptor = 0x61B6;
    first.length = 2949;
    // sec is both the section to change and the place for its new handle, so the next call works
    // with the current one.
    ASSERT_EQ(0, proxy.addSegment(sec, &first, sec));

    segment_t second{};
    std::memcpy(second.name, "PE", 2);
    second.length = 263;
    unsigned long long out = kUntouched;
    EXPECT_EQ(QELD_WRITE_SEEPROM_FAILED, proxy.addSegment(sec, &second, out));
    // A failed call must leave no trace: neither the output handle, nor the handle in the
    // descriptor, nor the stored container has changed.
    EXPECT_EQ(kUntouched, out);
    EXPECT_EQ(0ull, second.handle);
    qeld::Container expected = fruContainer(), stored;
    expected.sections[1].segments.push_back(segment("FD", 2949));
    ASSERT_TRUE(qeld::readContainer(kAddress, stored));
    EXPECT_TRUE(sameContent(expected, stored)) << describe(stored);

    // The same handle works again, so the failed call did not outdate it, and the fault is used up
    // after firing once.
    EXPECT_EQ(0, proxy.addSegment(sec, &second, out)) << "the section handle must not have gone stale";
}

TEST_F(CallMonitor, FromThenOnFailsEveryLaterCallUntilCleared) {
    // The last argument makes the fault lasting: read 1 succeeds, reads 2, 3 and 4 fail, and so
    // would later ones until the faults are cleared.
    qeld::injectFault(Op::GetPayload, 2, QELD_READ_SEEPROM_FAILED, true);
    EXPECT_EQ(0, readManR());
    for (int i = 0; i < 3; ++i) EXPECT_EQ(QELD_READ_SEEPROM_FAILED, readManR());
    qeld::clearFaults();
    EXPECT_EQ(0, readManR());
}

TEST_F(CallMonitor, NthIsCountedFromTheInjection) {
    for (int i = 0; i < 4; ++i) ASSERT_EQ(0, readManR());
    // Four reads have already been made, yet a count of 1 means the very next one.
    qeld::injectFault(Op::GetPayload, 1, QELD_BAD_CRC);
    EXPECT_EQ(QELD_BAD_CRC, readManR());
    EXPECT_EQ(0, readManR());
}

TEST_F(CallMonitor, FaultCountsOnlyItsOwnOperation) {
    // The payload reads in between must not advance the count. If they did, the first section
    // count would already be the second call and would fail.
    qeld::injectFault(Op::GetNumSections, 2, QELD_BAD_SECTION_HDR);
    EXPECT_EQ(0, readManR());
    EXPECT_EQ(0, sectionCount());
    EXPECT_EQ(0, readManR());
    EXPECT_EQ(QELD_BAD_SECTION_HDR, sectionCount());
}

TEST_F(CallMonitor, AnyCountsEveryCallContainerNumIncluded) {
    // The resolver's call is number 1, openContainer number 2 and getNumSections number 3, where
    // the fault fires. The repeat with the same handle then succeeds.
    qeld::injectFault(Op::Any, 3, QELD_NOT_SUPPORTED);
    ContainerNum resolver;
    unsigned short number = 0;
    EXPECT_EQ(0, resolver.calcContainerNum(kAddress, number));
    unsigned long long cnt = 0;
    EXPECT_EQ(0, proxy.openContainer(kAddress, cnt));
    int count = -1;
    EXPECT_EQ(QELD_NOT_SUPPORTED, proxy.getNumSections(cnt, count));
    EXPECT_EQ(-1, count);
    EXPECT_EQ(0, proxy.getNumSections(cnt, count));
}

TEST_F(CallMonitor, ContainerNumFaultLeavesTheNumberUntouched) {
    // The injected code is handed back unchanged, and the caller's number keeps its 999.
    qeld::injectFault(Op::ContainerNum, 1, 4242);
    ContainerNum resolver;
    unsigned short number = 999;
    EXPECT_EQ(4242, resolver.calcContainerNum(kAddress, number));
    EXPECT_EQ(999, number);
}

TEST_F(CallMonitor, SeveralFaultsMayBeArmedAtOnce) {
    qeld::injectFault(Op::GetPayload, 1, QELD_BAD_CRC);
    // Both faults count the same reads from their injection. The first read fires one fault and
    // also counts as read 1 for the other, which fires on the second. If failed reads were not
    // counted, it would fire on the third.
    qeld::injectFault(Op::GetPayload, 2, QELD_READ_SEEPROM_FAILED);
    EXPECT_EQ(QELD_BAD_CRC, readManR());
    EXPECT_EQ(QELD_READ_SEEPROM_FAILED, readManR());
    EXPECT_EQ(0, readManR());
}

TEST_F(CallMonitor, CountersCountEveryCallFailedOnesToo) {
    qeld::resetCalls();
    EXPECT_EQ(0u, qeld::calls(Op::Any));
    EXPECT_EQ(0, readManR());
    EXPECT_EQ(0, readManR());
    int count = 0;
    // This handle was not obtained from the daemon, so the call is refused, but it still counts.
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumPackets(12345, count));
    qeld::injectFault(Op::GetPayload, 1, QELD_BAD_CRC);
    EXPECT_EQ(QELD_BAD_CRC, readManR());
    ContainerNum resolver;
    unsigned short number = 0;
    EXPECT_NE(0, resolver.calcContainerNum(qeld::address(24, 0), number));

    EXPECT_EQ(3u, qeld::calls(Op::GetPayload));
    EXPECT_EQ(1u, qeld::calls(Op::GetNumPackets));
    EXPECT_EQ(1u, qeld::calls(Op::ContainerNum));
    // The packet handle dates from before the reset, so reading through it needs no further open.
    EXPECT_EQ(0u, qeld::calls(Op::OpenContainer));
    // Three payload reads, one packet count and one resolver call make 5, with three of the five
    // having failed.
    EXPECT_EQ(5u, qeld::calls(Op::Any));
    qeld::resetCalls();
    EXPECT_EQ(0u, qeld::calls(Op::GetPayload));
    EXPECT_EQ(0u, qeld::calls(Op::Any));
}

TEST_F(CallMonitor, ResetForgetsContainersFaultsAndCounters) {
    qeld::injectFault(Op::Any, 1, QELD_BAD_CRC, true);
    qeld::reset();
    EXPECT_EQ(0u, qeld::calls(Op::Any));
    EXPECT_TRUE(qeld::containerAddresses().empty());
    unsigned long long cnt = 0;
    // The two possible errors differ on purpose: a surviving fault would give QELD_BAD_CRC, while
    // QELD_NOT_SUPPORTED comes from the container being gone.
    EXPECT_EQ(QELD_NOT_SUPPORTED, proxy.openContainer(kAddress, cnt)) << "no fault fires after reset";
}

TEST_F(CallMonitor, LiveProxiesCountsConstructedMinusDestroyed) {
    // The fixture's own proxy is alive too, so the test compares with this starting value and not
    // with zero.
    const long before = qeld::liveProxies();
    {
        FRUContainerProxy a(1, QELD_DOOR);
        auto b = std::make_unique<FRUContainerProxy>(7, QELD_DOOR);
        EXPECT_EQ(before + 2, qeld::liveProxies());
    }
    EXPECT_EQ(before, qeld::liveProxies());
}

TEST_F(CallMonitor, ProxyOfAnotherObjectIdOrNoDoorServesNothing) {
    // The handles come from the good proxy and are valid, so a refusal below can only be due to
    // the bad proxy.
    const unsigned long long cnt = containerHandle(proxy, kAddress), sec = sectionHandle(proxy, kAddress, 1),
                             seg = segmentHandle(proxy, kAddress, 0, 0);
    const struct {
        QELDObjectID_t objectId;
        // Three cases have a wrong object id with a proper door, the fourth the right id without a
        // door.
        const char* door;
    } proxies[] = {{0, QELD_DOOR}, {2, QELD_DOOR}, {-1, QELD_DOOR}, {1, nullptr}};
    for (const auto& p : proxies) {
        SCOPED_TRACE(p.objectId);
        FRUContainerProxy bad(p.objectId, p.door);
        qeld::resetCalls();
        unsigned long long handle = kUntouched;
        int count = -1;
        unsigned char buffer[kManRPayloadLength] = {};
        segment_t newSeg{};
        packet_t pkt{};
        EXPECT_EQ(QELD_BAD_ACCESS, bad.openContainer(kAddress, handle));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.getNumSections(cnt, count));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.getSections(cnt, buffer, 1, 24, count));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.getNumSegments(sec, count));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.getSegments(sec, buffer, 1, 24, count));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.getNumPackets(seg, count));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.getPackets(seg, buffer, 1, 16, count));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.getPayload(manR, buffer, sizeof buffer, count));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.updatePayload(manR, buffer, sizeof buffer, handle));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.addSegment(sec, &newSeg, handle));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.deleteSegment(seg, handle));
        EXPECT_EQ(QELD_BAD_ACCESS, bad.appendPacket(seg, &pkt, buffer, 0, handle));
        // All twelve calls share handle and count, so checking the two once at the end covers
        // every output.
        EXPECT_EQ(kUntouched, handle);
        EXPECT_EQ(-1, count);
        EXPECT_EQ(12u, qeld::calls(Op::Any)) << "a refused call is still a call";
    }
}

TEST_F(CallMonitor, NullDescriptorsAreBadAccess) {
    unsigned long long out = kUntouched;
    const unsigned char payload[16] = {};
    // The section and segment handles are current, which leaves the null descriptor as the reason
    // for the refusal.
    EXPECT_EQ(QELD_BAD_ACCESS, proxy.addSegment(sectionHandle(proxy, kAddress, 1), nullptr, out));
    EXPECT_EQ(QELD_BAD_ACCESS, proxy.appendPacket(segmentHandle(proxy, kAddress, 0, 0), nullptr, payload, 16, out));
    EXPECT_EQ(kUntouched, out);
}

TEST(QeldOpName, NamesEveryOperation) {
    EXPECT_STREQ("ContainerNum", qeld::opName(Op::ContainerNum));
    EXPECT_STREQ("AppendPacket", qeld::opName(Op::AppendPacket));
    EXPECT_STREQ("Any", qeld::opName(Op::Any));
}

} // namespace
