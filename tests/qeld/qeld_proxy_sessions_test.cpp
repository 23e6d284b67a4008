// The stand-in keeps each proxy's store apart from the proxy, whose
// declaration has no room for it: a proxy has the contract's size; every
// live proxy, however many, reaches the store its door names; a proxy of
// another object id is refused at every call, also when a proxy of id 1
// lived at the same address just before; and threads making and dropping
// proxies at once each keep their own.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#include "container_builders.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_fixture.h"

namespace {

using namespace qeld_test;

static_assert(sizeof(FRUContainerProxy) == 1, "a proxy is as big as its declaration, which has no members");

constexpr unsigned kAddress = qeld::address(3, 1);

class ProxySessions : public QeldFixture {
protected:
    ProxySessions() { qeld::putContainer(kAddress, qeld::Container{{writableSection(kWritableCapacity, {})}}); }

    static int opened(FRUContainerProxy& proxy) {
        unsigned long long handle = 0;
        return proxy.openContainer(kAddress, handle);
    }
};

TEST_F(ProxySessions, EveryLiveProxyReachesItsStoreBeyondTheTablesRoom) {
    /* More than the stand-in's table holds: the rest go to its overflow list. */
    std::vector<std::unique_ptr<FRUContainerProxy>> proxies;
    for (int i = 0; i < 5000; ++i) proxies.emplace_back(new FRUContainerProxy(1, QELD_DOOR));
    EXPECT_EQ(qeld::liveProxies(), 5000);
    for (size_t i = 0; i < proxies.size(); ++i) ASSERT_EQ(opened(*proxies[i]), 0) << "proxy " << i;
    /* Dropped in another order than made, the survivors keep theirs. */
    for (size_t i = 0; i < proxies.size(); i += 2) proxies[i].reset();
    for (size_t i = 1; i < proxies.size(); i += 2) ASSERT_EQ(opened(*proxies[i]), 0) << "proxy " << i;
    proxies.clear();
    FRUContainerProxy after(1, QELD_DOOR);
    EXPECT_EQ(opened(after), 0);
}

TEST_F(ProxySessions, AnotherObjectIdIsRefusedAtAnAddressAProxyOfId1HadJustBefore) {
    alignas(FRUContainerProxy) unsigned char place[sizeof(FRUContainerProxy)];
    for (const QELDObjectID_t id : {1, 2, 1, 0, 1}) {
        SCOPED_TRACE(id);
        FRUContainerProxy* proxy = new (place) FRUContainerProxy(id, QELD_DOOR);
        int count = -1;
        EXPECT_EQ(opened(*proxy), id == 1 ? 0 : QELD_BAD_ACCESS);
        EXPECT_EQ(proxy->getNumSections(0, count), id == 1 ? QELD_SI_CACHE_IS_HOSED : QELD_BAD_ACCESS);
        proxy->~FRUContainerProxy();
    }
    FRUContainerProxy noDoor(1, nullptr);
    EXPECT_EQ(opened(noDoor), QELD_BAD_ACCESS);
}

TEST_F(ProxySessions, ThreadsMakingAndDroppingProxiesAtOnceEachKeepTheirOwn) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < 5000; ++i) {
                /* Odd threads also hold proxies of id 2, at neighbouring addresses. */
                FRUContainerProxy proxy(1, QELD_DOOR);
                FRUContainerProxy refused(t % 2 == 1 ? 2 : 1, QELD_DOOR);
                if (opened(proxy) != 0) failures.fetch_add(1);
                if (opened(refused) != (t % 2 == 1 ? QELD_BAD_ACCESS : 0)) failures.fetch_add(1);
            }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
}

} // namespace
