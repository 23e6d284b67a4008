// The lifetime of a cached packet list that lookups walk without the slot
// lock: a refresh frees a list only once the walks that may have seen it
// are done, and a lookup of a cached list never waits for the slot lock.
#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "layout_fixture.h"
#include "list_guard.h"

using namespace layout_test;

namespace {

class ListLifetime : public LayoutFixture {
protected:
    const ContainerInfo_t ci = fru(8);

    OrvaneInternal::Slot& cachedSlot() {
        installFru(ci, qeld_test::writableSection());
        unsigned long long handle = 0;
        EXPECT_EQ(orvane.getPacketHandle(ci, "ManR", "SD", 0, handle), 0);
        return *OrvaneInternal::resolveSlot(orvane, ci);
    }
};

int length(const pktInfo* list) {
    int n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
}

TEST_F(ListLifetime, ARefreshFreesAListOnlyAfterTheWalksOfIt) {
    OrvaneInternal::Slot& slot = cachedSlot();
    std::atomic<bool> refreshed{false};
    std::thread refresher;
    {
        orvane::ListGuard walk(slot.packets);
        ASSERT_TRUE(walk.protecting());
        ASSERT_NE(walk.list(), nullptr);
        const int nodes = length(walk.list());
        refresher = std::thread([&] {
            orvane.refreshContainerCache(ci);
            refreshed = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(refreshed.load()) << "the refresh did not wait for the walk";
        EXPECT_EQ(length(walk.list()), nodes) << "the list walked is intact";
    }
    refresher.join();
    EXPECT_TRUE(refreshed.load());
    EXPECT_FALSE(cached(ci));
}

TEST_F(ListLifetime, ACachedLookupNeverWaitsForTheSlotLock) {
    OrvaneInternal::Slot& slot = cachedSlot();
    pthread_mutex_lock(&slot.lock); /* as an enumeration or refresh holds it */
    auto lookup = std::async(std::launch::async, [&] {
        unsigned long long handle = 0;
        return orvane.getPacketHandle(ci, "Power_EventsR", "PE", 0, handle);
    });
    const bool finished = lookup.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    pthread_mutex_unlock(&slot.lock);
    EXPECT_TRUE(finished);
    EXPECT_EQ(lookup.get(), 0);
}

} // namespace
