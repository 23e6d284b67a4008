// Lookups of one container racing refreshes of it: a list being searched is
// never freed under the search. Bounded; meant to run under ThreadSanitizer
// and AddressSanitizer as well.
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "layout_fixture.h"

using namespace layout_test;

namespace {

class PacketIndexStress : public LayoutFixture {};

struct Wanted {
    const char* record;
    const char* segment;
    int instance;
};

TEST_F(PacketIndexStress, LookupsStayCorrectWhileOtherThreadsRefresh) {
    const ContainerInfo_t ci = fru(8);
    installFru(ci, qeld_test::writableSection());
    const Wanted wanted[] = {{"ManR", "SD", 0},         {"InstallationR", "FD", 0}, {"Power_EventsR", "PE", 0},
                             {"Soft_ErrorsR", nullptr, 0}, {"Temperature_HistoryR", "CB", 4}};
    // The layout is complete after the first enumeration, so every later
    // enumeration lists the same handles.
    std::vector<unsigned long long> expected;
    for (const Wanted& w : wanted) {
        unsigned long long handle = 0;
        ASSERT_EQ(orvane.getPacketHandle(ci, w.record, w.segment, w.instance, handle), 0) << w.record;
        expected.push_back(handle);
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    std::atomic<long> lookups{0}, wrong{0}, refreshes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (size_t i = size_t(t); std::chrono::steady_clock::now() < deadline; ++i) {
                const Wanted& w = wanted[i % 5];
                unsigned long long handle = 0;
                const int rc = orvane.getPacketHandle(ci, w.record, w.segment, w.instance, handle);
                if (rc != 0 || handle != expected[i % 5]) wrong.fetch_add(1);
                lookups.fetch_add(1);
            }
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            while (std::chrono::steady_clock::now() < deadline) {
                if (orvane.refreshContainerCache(ci) != 0) wrong.fetch_add(1);
                refreshes.fetch_add(1);
                std::this_thread::yield();
            }
        });
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(wrong.load(), 0);
    EXPECT_GT(lookups.load(), 100);
    EXPECT_GT(refreshes.load(), 10);
    EXPECT_GT(qeld::calls(qeld::Op::OpenContainer), 2u) << "refreshes forced enumerations between lookups";
}

} // namespace
