// A client call that runs out of memory reports it and changes nothing;
// no exception leaves the stand-in, whichever store holds the container.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "allocation_control.h"
#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_fixture.h"
#include "qeld_store_kinds.h"

namespace {

using namespace qeld_test;

constexpr unsigned kAddress = qeld::address(3, 1);

class Allocation : public StoreUnderTest,
                   public QeldFixture,
                   public ::testing::WithParamInterface<StoreKind> {};

TEST_P(Allocation, FailedAllocationIsNoSpaceAndChangesNothing) {
    const qeld::Container content{{writableSection(kWritableCapacity, {segment("PS", 100)})}};
    qeld::putContainer(kAddress, content);
    FRUContainerProxy proxy(1, QELD_DOOR);
    const unsigned long long seg = segmentHandle(proxy, kAddress, 0, 0);
    const qeld::Packet summary = qeld::makePacket(192, 2, patternBytes(16, 2));
    packet_t pkt{};
    pkt.tag = summary.tag;
    unsigned long long newSeg = 0;

    allocation_control::refuseAll(true);
    const int rc = proxy.appendPacket(seg, &pkt, summary.payload.data(), 16, newSeg);
    allocation_control::refuseAll(false);

    EXPECT_EQ(QELD_NO_SPACE, rc);
    EXPECT_EQ(0ull, newSeg);
    qeld::Container stored;
    ASSERT_TRUE(qeld::readContainer(kAddress, stored));
    EXPECT_TRUE(sameContent(content, stored)) << describe(stored);
    EXPECT_EQ(0, proxy.appendPacket(seg, &pkt, summary.payload.data(), 16, newSeg)) << "the segment handle still holds";
}

QELD_ON_EVERY_STORE(Allocation);

/* Past the proxies the stand-in keeps without allocating, a proxy whose
 * session cannot be allocated is refused at every call, and its
 * destruction is as clean as any other's. */
TEST(ProxySessionAllocation, AProxyWithNoRoomForItsSessionIsNoSpaceAtEveryCall) {
    qeld::reset();
    std::vector<std::unique_ptr<FRUContainerProxy>> filling;
    for (int i = 0; i < 4096; ++i) filling.emplace_back(new FRUContainerProxy(1, QELD_DOOR));
    allocation_control::refuseAll(true);
    auto* refused = static_cast<FRUContainerProxy*>(std::malloc(sizeof(FRUContainerProxy)));
    ASSERT_NE(refused, nullptr);
    new (refused) FRUContainerProxy(1, QELD_DOOR);
    allocation_control::refuseAll(false);
    unsigned long long handle = 0;
    int count = 0;
    EXPECT_EQ(refused->openContainer(kAddress, handle), QELD_NO_SPACE);
    EXPECT_EQ(refused->getNumSections(handle, count), QELD_NO_SPACE);
    refused->~FRUContainerProxy();
    std::free(refused);
    FRUContainerProxy next(1, QELD_DOOR);
    qeld::putContainer(kAddress, qeld::Container{});
    EXPECT_EQ(next.openContainer(kAddress, handle), 0) << "proxies made with memory work";
    filling.clear();
    EXPECT_EQ(qeld::liveProxies(), 1);
}

} // namespace
