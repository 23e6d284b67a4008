// The update lock: appends from many threads and many processes with no lock
// of the callers' own all land; a caller's hold spans its own
// read-modify-write and excludes other threads and processes but not
// readers; holds are counted per thread; a state folder that cannot be used
// leaves the writes working.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Orvane.h"
#include "child_process.h"
#include "event_appends.h"
#include "scoped_options.h"
#include "layout_fixture.h"
#include "qeld_store_kinds.h"

namespace {

using namespace layout_test;
using namespace event_appends;
using qeld_test::exitedCleanly;
using qeld_test::spawn;

// Also the limit the append tests must stay within: 16 x 3 = 48 and 8 x 5 = 40 entries a trial.
// Past 50 the ring would drop old entries, and those would be counted as lost appends.
constexpr int kRingCapacity = 50;

// Refreshes the container cache first, so that the read finds what other threads and processes
// have stored. The count goes in as the room in the buffer and comes back as the number of
// entries, to which the vector is then cut.
std::vector<FruPowerEventRec> storedEvents(Orvane& orvane, ContainerInfo_t ci) {
    orvane.refreshContainerCache(ci);
    std::vector<FruPowerEventRec> events(kRingCapacity);
    int count = kRingCapacity;
    EXPECT_EQ(0, orvane.getPowerEventRecS(ci, events.data(), count));
    events.resize(size_t(count));
    return events;
}

/* How many of the writers x appends that returned 0 are missing from the ring. */
int lostAppends(const std::vector<FruPowerEventRec>& events, int writers, int appends) {
    // A set, so the order in the ring does not matter and an entry stored twice cannot stand in
    // for a missing one. Every expected pair is looked up, also one whose append reported an
    // error.
    std::set<uint32_t> found;
    for (const FruPowerEventRec& e : events) found.insert(e.eventWord);
    int lost = 0;
    for (int w = 0; w < writers; ++w)
        for (int s = 0; s < appends; ++s) lost += found.count(eventOf(w, s).eventWord) == 0;
    return lost;
}

// Adds one to a single word but writes the whole record back, and takes no hold across the two
// calls. Without a caller's hold, a run that read {3, 5, ..} and writes {4, 5, ..} would undo
// another's step of the second word to 6. The word must be 0 to 3, as the index is not checked. A
// failed read returns its code and writes nothing.
int incrementWord(Orvane& orvane, ContainerInfo_t ci, int word) {
    FruPowerSummaryRec summary{};
    int rc = orvane.getPowerSummaryRec(ci, &summary, sizeof summary);
    if (rc != 0) return rc;
    uint32_t* words[] = {&summary.summaryWord1, &summary.summaryWord2, &summary.summaryWord3, &summary.summaryWord4};
    ++*words[word];
    return orvane.updatePowerSummaryRec(ci, &summary, sizeof summary);
}

/* A caller's read-modify-write of one member, under the container's update lock. */
int incrementUnderHold(Orvane& orvane, ContainerInfo_t ci, int word) {
    // Returns before the read, so nothing is changed without the hold and there is nothing to
    // release.
    if (orvane.lockContainerUpdates(ci) != 0) return -100;
    const int rc = refreshedOnce(orvane, ci, [&] { return incrementWord(orvane, ci, word); });
    // The unlock runs even when the increment failed; a hold left behind would block the other
    // writers for good. A failed unlock returns -101 in place of the increment's own code.
    return orvane.unlockContainerUpdates(ci) == 0 ? rc : -101;
}

// Bases are constructed in the order written, so StoreUnderTest is set up before LayoutFixture and
// torn down after it.
class UpdateLock : public StoreUnderTest, public LayoutFixture, public ::testing::WithParamInterface<StoreKind> {
protected:
    void SetUp() override {
        installFru(ci, standardSection(8));
        bool present = false;
        // Only the success of the lookup is checked, not the answer in present.
        ASSERT_EQ(0, orvane.hasContainer(ci, present));
    }
    bool files() const { return GetParam() == StoreKind::Files; }

    const ContainerInfo_t ci = fru(8, 3);
};

// The size check catches entries stored twice or left over, lostAppends catches missing ones, and
// the count of failures tells an append that reported an error from one that reported success and
// vanished.
TEST_P(UpdateLock, AppendsFromSixteenThreadsWithNoCallerLockAllLand) {
    constexpr int kThreads = 16, kAppends = 3; /* 48 entries: the ring drops none */
    // 3 trials make 144 appends on the file store, 20 make 960 on the other.
    const int trials = files() ? 3 : 20;
    int lost = 0, failed = 0;
    for (int trial = 0; trial < trials; ++trial) {
        installFru(ci, standardSection(8));
        std::atomic<int> failures{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int s = 0; s < kAppends; ++s)
                    if (appendEvent(orvane, ci, eventOf(t, s)) != 0) ++failures;
            });
        // The threads hold references to failures and the fixture, so they must end before the
        // count is read and before the trial's locals go.
        for (std::thread& thread : threads) thread.join();
        failed += failures;
        const std::vector<FruPowerEventRec> events = storedEvents(orvane, ci);
        EXPECT_EQ(size_t(kThreads * kAppends), events.size());
        lost += lostAppends(events, kThreads, kAppends);
    }
    std::printf("[ figures  ] %d trials x %d appends from %d threads: %d failed, %d lost\n", trials,
                kThreads * kAppends, kThreads, failed, lost);
    EXPECT_EQ(0, failed);
    EXPECT_EQ(0, lost);
}

// Each thread steps its own word of one shared record. As every write replaces all four words, a
// single overlap would put back an old value of a neighbour's word, and that word would end below
// 30.
TEST_P(UpdateLock, AHoldSpansTheCallersReadModifyWriteOfOneMember) {
    constexpr int kRounds = 30;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int word = 0; word < 4; ++word)
        threads.emplace_back([&, word] {
            for (int r = 0; r < kRounds; ++r)
                if (incrementUnderHold(orvane, ci, word) != 0) ++failures;
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, failures);
    FruPowerSummaryRec summary{};
    ASSERT_EQ(0, orvane.getPowerSummaryRec(ci, &summary, sizeof summary));
    EXPECT_EQ(uint32_t(kRounds), summary.summaryWord1);
    EXPECT_EQ(uint32_t(kRounds), summary.summaryWord2);
    EXPECT_EQ(uint32_t(kRounds), summary.summaryWord3);
    EXPECT_EQ(uint32_t(kRounds), summary.summaryWord4);
}

TEST_P(UpdateLock, AHeldLockStopsOtherWritersButNoReader) {
    ASSERT_EQ(0, orvane.lockContainerUpdates(ci));
    // Set only once the append has returned 0, so it stays false for as long as the writer is
    // waiting.
    std::atomic<bool> written{false};
    std::thread writer([&] {
        written = appendEvent(orvane, ci, eventOf(1, 1)) == 0;
    });
    FruPowerEventRec newest{};
    const auto start = std::chrono::steady_clock::now();
    // The ring is still empty, so the newest entry (-1) does not exist. This answer shows both
    // that the read got through and that the writer's entry is not in yet.
    EXPECT_EQ(FRU_NO_SUCH_ENTRY, orvane.getPowerEventRec(ci, &newest, sizeof newest, -1)) << "a reader goes on";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    // Gives the writer time to reach the lock; checked at once, written could be false merely
    // because the thread had not started.
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_FALSE(written) << "the writer waits for the hold";
    // Must come before the join, which would otherwise wait for a writer that waits for this hold.
    ASSERT_EQ(0, orvane.unlockContainerUpdates(ci));
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(1u, storedEvents(orvane, ci).size());
}

TEST_P(UpdateLock, AHoldExcludesWritersOfAnotherProcess) {
    ScratchDirectory scratch;
    // The child's variables are not shared with this process, so a file tells that its write has
    // returned. It is created whatever the result; success is carried by the child's return value.
    const std::string done = scratch.path() + "/child-wrote";
    ASSERT_EQ(0, orvane.lockContainerUpdates(ci));
    const pid_t child = spawn([&] {
        Orvane& other = *Orvane::createOrvane();
        FruPowerSummaryRec summary{7, 7, 7, 7};
        const int rc = refreshedOnce(other, ci, [&] { return other.updatePowerSummaryRec(ci, &summary, sizeof summary); });
        std::ofstream(done) << rc;
        return rc == 0;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::ifstream(done).good()) << "the other process waits for this one's hold";
    ASSERT_EQ(0, orvane.unlockContainerUpdates(ci));
    EXPECT_TRUE(exitedCleanly(child));
    EXPECT_TRUE(std::ifstream(done).good());
}

/* Threads that write back to back pass the lock among themselves; none is
 * kept waiting while the others write again and again. A wait is measured
 * against the mean time a write takes, so that a slow build scales both. */
TEST_P(UpdateLock, ThreadsWritingBackToBackEachHaveTheirTurn) {
    constexpr int kThreads = 6;
    using Clock = std::chrono::steady_clock;
    std::atomic<bool> writing{true};
    // One element per thread, so the threads write them without a lock; they are read only after
    // the joins.
    std::vector<long long> longestUs(kThreads, 0), writes(kThreads, 0);
    std::vector<std::thread> threads;
    const auto start = Clock::now();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (uint32_t n = 0; writing; ++n) {
                FruPowerSummaryRec summary{uint32_t(t), n, 0, 0};
                const auto before = Clock::now();
                EXPECT_EQ(0, refreshedOnce(orvane, ci, [&] {
                              return orvane.updatePowerSummaryRec(ci, &summary, sizeof summary);
                          }));
                // Covers the wait for the lock and the write itself, so it is an upper bound on
                // the wait.
                const long long us =
                    (long long)std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - before).count();
                longestUs[size_t(t)] = std::max(longestUs[size_t(t)], us);
                ++writes[size_t(t)];
            }
        });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // Each thread looks at the flag only between writes, so a write under way is finished and
    // counted.
    writing = false;
    for (std::thread& thread : threads) thread.join();
    const long long elapsedUs =
        (long long)std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
    long long total = 0, longest = 0;
    for (int t = 0; t < kThreads; ++t) {
        total += writes[size_t(t)];
        longest = std::max(longest, longestUs[size_t(t)]);
    }
    // Elapsed time over the writes of all threads: 2,000,000 us and 10,000 writes give a mean of
    // 200 us, and the limit below becomes 100 x 200 + 20,000 = 40,000 us. The lower bounds of 1
    // keep the divisions from dividing by zero when no write was made or the mean rounds down to
    // 0.
    const long long meanWriteUs = elapsedUs / std::max(1LL, total);
    std::printf("[ figures  ] %s store: %d threads, %lld writes, %lld-%lld each, the longest %lld us (%lld writes' time)\n",
                files() ? "file" : "memory", kThreads, total, *std::min_element(writes.begin(), writes.end()),
                *std::max_element(writes.begin(), writes.end()), longest, longest / std::max(1LL, meanWriteUs));
    /* A hundred writes' time, and 20 ms for the threads' waking (a thread
     * first in line is handed the lock once it has waited 1 ms). */
    EXPECT_LT(longest, 100 * std::max(1LL, meanWriteUs) + 20000)
        << "a thread waited while the others wrote again and again";
}

QELD_ON_EVERY_STORE(UpdateLock);

/* The file store shared by processes: the case of the lost appends. */
class UpdateLockAcrossProcesses : public LayoutFixture {
protected:
    DoorToScratch door;
    const ContainerInfo_t ci = fru(8, 4);
};

// Each child works through an Orvane of its own and stops at its first failed append. Such a child
// counts once in failedChildren, and each entry it did not store counts in lost.
TEST_F(UpdateLockAcrossProcesses, AppendsFromEightProcessesWithNoCallerLockAllLand) {
    constexpr int kProcesses = 8, kAppends = 5, kTrials = 3; /* 40 entries a trial */
    int lost = 0, failedChildren = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        installFru(ci, standardSection(8));
        bool present = false;
        ASSERT_EQ(0, orvane.hasContainer(ci, present));
        std::vector<pid_t> children;
        for (int p = 0; p < kProcesses; ++p)
            children.push_back(spawn([&, p] {
                Orvane& mine = *Orvane::createOrvane();
                mine.refreshContainerCache(ci);
                for (int s = 0; s < kAppends; ++s)
                    if (appendEvent(mine, ci, eventOf(p, s)) != 0) return false;
                return true;
            }));
        // Every child is waited for before the ring is read, so no append is still under way when
        // the missing ones are counted.
        for (pid_t child : children) failedChildren += !exitedCleanly(child);
        lost += lostAppends(storedEvents(orvane, ci), kProcesses, kAppends);
    }
    std::printf("[ figures  ] %d trials x %d appends from %d processes: %d processes failed, %d appends lost\n",
                kTrials, kProcesses * kAppends, kProcesses, failedChildren, lost);
    EXPECT_EQ(0, failedChildren);
    EXPECT_EQ(0, lost);
}

// The read-modify-write of the thread test, with four processes of 10 rounds each: the words end
// at 10 only if no process wrote back a record read before another's update.
TEST_F(UpdateLockAcrossProcesses, HoldsOfSeveralProcessesKeepEveryMember) {
    installFru(ci, standardSection(8));
    constexpr int kRounds = 10;
    std::vector<pid_t> children;
    for (int word = 0; word < 4; ++word)
        children.push_back(spawn([&, word] {
            Orvane& mine = *Orvane::createOrvane();
            mine.refreshContainerCache(ci);
            for (int r = 0; r < kRounds; ++r)
                if (incrementUnderHold(mine, ci, word) != 0) return false;
            return true;
        }));
    for (pid_t child : children) EXPECT_TRUE(exitedCleanly(child));
    // The children wrote through their own objects, so this one's cache is refreshed before the
    // read.
    orvane.refreshContainerCache(ci);
    FruPowerSummaryRec summary{};
    ASSERT_EQ(0, orvane.getPowerSummaryRec(ci, &summary, sizeof summary));
    EXPECT_EQ(uint32_t(kRounds), summary.summaryWord1);
    EXPECT_EQ(uint32_t(kRounds), summary.summaryWord4);
}

class UpdateLockHolds : public LayoutFixture {
protected:
    void SetUp() override { installFru(ci, standardSection(3)); }
    const ContainerInfo_t ci = fru(3, 0);
};

// The main thread's count goes 2 after the two locks, is still 2 after its own append and the
// other thread's refused unlock, then 1, where a writer still waits, then 0, where it gets
// through. One more unlock is refused.
TEST_F(UpdateLockHolds, HoldsAreCountedPerThreadAndTheHoldersWritersGoOn) {
    ASSERT_EQ(0, orvane.lockContainerUpdates(ci));
    ASSERT_EQ(0, orvane.lockContainerUpdates(ci));
    FruPowerEventRec event = eventOf(0, 1);
    EXPECT_EQ(0, orvane.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY)) << "no deadlock";
    std::thread other([&] { EXPECT_EQ(FRU_INVALID_ARG, orvane.unlockContainerUpdates(ci)) << "not its hold"; });
    other.join();
    EXPECT_EQ(0, orvane.unlockContainerUpdates(ci));
    std::atomic<bool> written{false};
    std::thread writer([&] { written = appendEvent(orvane, ci, eventOf(0, 2)) == 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(written) << "one hold is still there";
    EXPECT_EQ(0, orvane.unlockContainerUpdates(ci));
    writer.join();
    EXPECT_TRUE(written);
    EXPECT_EQ(FRU_INVALID_ARG, orvane.unlockContainerUpdates(ci)) << "no hold left";
}

// The lock calls report the address itself as invalid, while a write to it reports that the packet
// is not found.
TEST_F(UpdateLockHolds, AnAddressOfNoContainerIsAnInvalidArgument) {
    const ContainerInfo_t nowhere{200, 0, 0, 0};
    EXPECT_EQ(FRU_INVALID_ARG, orvane.lockContainerUpdates(nowhere));
    EXPECT_EQ(FRU_INVALID_ARG, orvane.unlockContainerUpdates(nowhere));
    FruPowerSummaryRec summary{};
    EXPECT_EQ(FRU_PACKET_NOT_FOUND, orvane.updatePowerSummaryRec(nowhere, &summary, sizeof summary));
}

// Denies the lock in two ways by making the state folder unusable, and checks that each writer
// gets an error and its reason, that the ring keeps its size, and that writes work once the
// options are back.
TEST_F(UpdateLockHolds, AWriterDeniedItsLockWritesNothingAndSaysWhy) {
    ScratchDirectory scratch;
    const std::string blocker = scratch.path() + "/a-file";
    std::ofstream(blocker) << "not a folder";
    const std::string linked = scratch.path() + "/linked";
    ASSERT_EQ(0, mkdir((scratch.path() + "/real").c_str(), 0777));
    // The link points to a folder that exists, so the ELOOP expected below comes from refusing the
    // link itself, not from a missing target.
    ASSERT_EQ(0, symlink((scratch.path() + "/real").c_str(), linked.c_str()));
    const std::vector<FruPowerEventRec> before = storedEvents(orvane, ci);
    // The state folder to set, then the path and errno that the recorded failure must name.
    struct Denial {
        const char* why;
        std::string folder;
        std::string failedPath;
        int error;
    };
    for (const Denial& d : {Denial{"a file where the folder's parent should be", blocker + "/state", blocker + "/state", ENOTDIR},
                            Denial{"a symlink where the folder should be", linked, linked, ELOOP}}) {
        SCOPED_TRACE(d.why);
        // Declared inside the loop, so the options are put back at the end of each round, before
        // the next denial and before the final reads and writes.
        options_test::ScopedOptions options;
        ASSERT_TRUE(options.stateFolder(d.folder));
        std::atomic<int> denied{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&, t] {
                FruPowerEventRec event = eventOf(t, 0);
                denied += orvane.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY) == FRU_BAD_PERMISSION;
                OrvaneLockFailure why{};
                // The caller fills in the size before the call.
                why.size = sizeof why;
                EXPECT_EQ(0, Orvane::getLastLockFailure(why)) << "each thread has its own reason";
                EXPECT_STREQ("update", why.lock);
                EXPECT_EQ(d.failedPath, why.path);
                EXPECT_EQ(d.error, why.error);
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(4, denied);
        EXPECT_EQ(FRU_BAD_PERMISSION, orvane.lockContainerUpdates(ci)) << "no hold without the host lock";
        EXPECT_EQ(FRU_INVALID_ARG, orvane.unlockContainerUpdates(ci)) << "and nothing held";
    }
    EXPECT_EQ(before.size(), storedEvents(orvane, ci).size()) << "nothing was written";
    // The main thread has just been denied a lock, yet a new thread finds no failure: the reason
    // is kept per thread, not per process.
    std::thread fresh([] {
        OrvaneLockFailure why{};
        why.size = sizeof why;
        EXPECT_EQ(FRU_NO_SUCH_ENTRY, Orvane::getLastLockFailure(why));
    });
    fresh.join();
    FruPowerEventRec event = eventOf(9, 9);
    EXPECT_EQ(0, appendEvent(orvane, ci, event)) << "the options put back, writes work again";
}

} // namespace
