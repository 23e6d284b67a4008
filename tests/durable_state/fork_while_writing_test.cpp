// A program that forks while its other threads write: each child, forked at
// whatever point the writers (and a thread that drops and rebuilds the
// cached list) have reached, reads and writes through the library and exits
// within a bound; no acknowledged append is lost or stored twice. The child
// starts with one thread, so a lock another thread held at the fork (the
// library's or the client library's) would hold it for ever.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <future>
#include <map>
#include <thread>
#include <vector>

#include "Orvane.h"
#include "child_process.h"
#include "event_appends.h"
#include "layout_fixture.h"
#include "qeld_store_kinds.h"

namespace {

using namespace layout_test;
using namespace event_appends;

constexpr int kWriters = 4;
constexpr int kAppendsPerWriter = 10; /* with the children's, 44 entries: the ring of 50 drops none */
constexpr int kForksPerTrial = 4;
constexpr int kTrials = 10;           /* 40 forks for each store */
constexpr auto kChildBound = std::chrono::seconds(15); /* beyond the child's lock wait of 3 s, twice */

std::vector<FruPowerEventRec> storedEvents(Orvane& orvane, ContainerInfo_t ci, int& rc) {
    orvane.refreshContainerCache(ci);
    std::vector<FruPowerEventRec> events(50);
    int count = 50;
    rc = orvane.getPowerEventRecS(ci, events.data(), count);
    events.resize(rc == 0 ? size_t(count) : 0);
    return events;
}

/* The child's whole life: a read, an append of its own, the append read
 * back, through a library whose locks other threads held at the fork. Its
 * exit status: 0, or the step that failed (the result code in the lower
 * bits: 1 the read, 2 the append, 3 the read back, 4 not there once, 5
 * its options). */
int childReadsAndWrites(ContainerInfo_t ci, FruPowerEventRec own) {
    Orvane& orvane = *Orvane::createOrvane();
    /* A wait well within the child's bound: a child the parent's writers
     * starve of the lock (slowly, under a sanitizer) ends as starved, with
     * nothing written, rather than be taken for a hung one and killed,
     * perhaps after its append landed. */
    OrvaneOptions options{};
    options.size = sizeof options;
    if (Orvane::getOptions(options) != 0)
        return 5 << 5;
    options.updateLockWaitMs = 3000;
    if (Orvane::setOptions(options) != 0)
        return 5 << 5;
    int rc = 0;
    storedEvents(orvane, ci, rc);
    if (rc != 0)
        return 1 << 5 | (-rc & 31);
    if ((rc = appendEvent(orvane, ci, own)) != 0)
        return 2 << 5 | (-rc & 31);
    const std::vector<FruPowerEventRec> after = storedEvents(orvane, ci, rc);
    if (rc != 0)
        return 3 << 5 | (-rc & 31);
    int found = 0;
    for (const FruPowerEventRec& e : after) found += e.eventWord == own.eventWord;
    return found == 1 ? 0 : 4 << 5;
}

/* Starved: the child's append waited the library's whole lock wait while
 * the parent's writers passed the lock among themselves (FRU_LOCK_TIMEOUT):
 * no fork fault, and told apart from one. */
enum class ChildEnd { Done, Failed, Starved, Hung };

constexpr int kStarvedStatus = 2 << 5 | (-FRU_LOCK_TIMEOUT & 31);

/* Waits for the child at most kChildBound; a child still running then is
 * killed and counted as hung. */
ChildEnd awaitChild(pid_t child) {
    const auto deadline = std::chrono::steady_clock::now() + kChildBound;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const pid_t done = waitpid(child, &status, WNOHANG);
        if (done != child) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == kStarvedStatus)
            return ChildEnd::Starved;
        if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
            ADD_FAILURE() << "a child failed at step " << (WEXITSTATUS(status) >> 5) << " with result -"
                          << (WEXITSTATUS(status) & 31);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ChildEnd::Done : ChildEnd::Failed;
    }
    kill(child, SIGKILL);
    waitpid(child, &status, 0);
    return ChildEnd::Hung;
}

class ForkWhileWriting : public StoreUnderTest, public LayoutFixture, public ::testing::WithParamInterface<StoreKind> {
protected:
    bool files() const { return GetParam() == StoreKind::Files; }
    const ContainerInfo_t ci = fru(8, 3);
};

TEST_P(ForkWhileWriting, EveryChildReadsAndWritesAndNoAppendIsLostOrDoubled) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    /* The sanitizers' own allocator (g++ 12's libsanitizer, AddressSanitizer's
     * and ThreadSanitizer's alike) holds a lock of its own across fork no
     * more than a thread's: a child forked while another thread allocates
     * waits on it for ever, inside the sanitizer (seen in gdb, in
     * SizeClassAllocator64::GetFromAllocator, 1 child in about 300). The
     * test build, with the system's allocator, runs this. */
    GTEST_SKIP() << "the sanitizer's allocator is not fork-safe; the test build runs this";
#endif
    int forks = 0, hung = 0, failedChildren = 0, starved = 0, failedAppends = 0, timedOut = 0, lost = 0, doubled = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        installFru(ci, standardSection(8));
        orvane.refreshContainerCache(ci);
        std::atomic<bool> writing{true};
        std::atomic<int> failures{0}, timeouts{0}, failure{0};
        std::vector<std::vector<bool>> acknowledged(kWriters, std::vector<bool>(kAppendsPerWriter, false));
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([&, w] {
                for (int s = 0; s < kAppendsPerWriter; ++s) {
                    const int rc = appendEvent(orvane, ci, eventOf(w + 1, s));
                    acknowledged[size_t(w)][size_t(s)] = rc == 0;
                    rc == FRU_LOCK_TIMEOUT ? ++timeouts : failures += rc != 0;
                    if (rc != 0 && rc != FRU_LOCK_TIMEOUT) failure = rc;
                }
                /* Then writes that the ring does not keep, back to back, until
                 * the forks are done: the lock passes among these threads all
                 * the while, and a child must still have its turn. */
                for (uint32_t n = 0; writing; ++n) {
                    FruPowerSummaryRec summary{uint32_t(w), n, 0, 0};
                    const int rc = refreshedOnce(
                        orvane, ci, [&] { return orvane.updatePowerSummaryRec(ci, &summary, sizeof summary); });
                    rc == FRU_LOCK_TIMEOUT ? ++timeouts : failures += rc != 0;
                    if (rc != 0 && rc != FRU_LOCK_TIMEOUT) failure = rc;
                }
            });
        /* Lists dropped and built again meanwhile: enumerations, slot locks
         * and guarded walks in flight at the forks too. */
        threads.emplace_back([&] {
            while (writing) {
                orvane.refreshContainerCache(ci);
                FruPowerSummaryRec summary{};
                orvane.getPowerSummaryRec(ci, &summary, sizeof summary);
            }
        });
        std::vector<FruPowerEventRec> childEvents;
        for (int f = 0; f < kForksPerTrial; ++f) {
            std::this_thread::sleep_for(std::chrono::microseconds(300 * (f + trial % 3)));
            const FruPowerEventRec own = eventOf(100 + f, trial);
            const pid_t child = fork();
            if (child == 0)
                _exit(childReadsAndWrites(ci, own));
            ++forks;
            const ChildEnd end = child > 0 ? awaitChild(child) : ChildEnd::Failed;
            hung += end == ChildEnd::Hung;
            failedChildren += end == ChildEnd::Failed;
            starved += end == ChildEnd::Starved;
            if (end == ChildEnd::Done)
                childEvents.push_back(own);
        }
        writing = false;
        for (std::thread& thread : threads) thread.join();
        failedAppends += failures;
        EXPECT_EQ(0, failure.load()) << "a write's result";
        timedOut += timeouts;

        /* What each acknowledged append left: once each. A child's writes
         * reach this process only through a shared store. */
        int rc = 0;
        std::map<uint32_t, int> stored;
        for (const FruPowerEventRec& e : storedEvents(orvane, ci, rc)) ++stored[e.eventWord];
        ASSERT_EQ(0, rc);
        std::vector<FruPowerEventRec> expected;
        for (int w = 0; w < kWriters; ++w)
            for (int s = 0; s < kAppendsPerWriter; ++s)
                if (acknowledged[size_t(w)][size_t(s)]) expected.push_back(eventOf(w + 1, s));
        if (files())
            expected.insert(expected.end(), childEvents.begin(), childEvents.end());
        for (const FruPowerEventRec& e : expected) {
            lost += stored[e.eventWord] == 0;
            doubled += stored[e.eventWord] > 1;
        }
        EXPECT_EQ(expected.size(), stored.size()) << "nothing but the acknowledged appends";
    }
    std::printf("[ figures  ] %s store: %d forks while %d threads wrote: %d children hung, %d failed, %d starved "
                "of the update lock; writes: %d failed, %d timed out; %d lost, %d stored twice\n",
                files() ? "file" : "memory", forks, kWriters, hung, failedChildren, starved, failedAppends, timedOut,
                lost, doubled);
    EXPECT_EQ(0, hung);
    EXPECT_EQ(0, starved) << "a child waited in line its whole wait while the parent's threads wrote";
    EXPECT_EQ(0, failedChildren);
    EXPECT_EQ(0, failedAppends);
    EXPECT_EQ(0, lost);
    EXPECT_EQ(0, doubled);
}

QELD_ON_EVERY_STORE(ForkWhileWriting);

/* A lock of the host lives as long as any descriptor of its open file: a
 * child that kept its parent's would hold the parent's update lock for as
 * long as it lives after the parent died. */
class ForkedHolder : public LayoutFixture {
protected:
    DoorToScratch door;
    const ContainerInfo_t ci = fru(8, 4);
};

TEST_F(ForkedHolder, AChildDoesNotKeepItsDeadParentsUpdateLock) {
    installFru(ci, standardSection(8));
    orvane.refreshContainerCache(ci);
    const std::string ready = door.path() + "/holder-child";
    const pid_t holder = fork();
    if (holder == 0) {
        Orvane& mine = *Orvane::createOrvane();
        if (mine.lockContainerUpdates(ci) != 0)
            _exit(1);
        const pid_t child = fork();
        if (child == 0) {
            sleep(20); /* lives on, long after its parent */
            _exit(0);
        }
        std::ofstream(ready + ".tmp") << child;
        std::rename((ready + ".tmp").c_str(), ready.c_str());
        pause();
        _exit(0);
    }
    ASSERT_GT(holder, 0);
    for (int i = 0; i < 1000 && !std::ifstream(ready).good(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    pid_t orphan = 0;
    std::ifstream(ready) >> orphan;
    ASSERT_GT(orphan, 0) << "the holder took the lock and forked";
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);

    auto append = std::async(std::launch::async, [&] { return appendEvent(orvane, ci, eventOf(1, 1)); });
    EXPECT_EQ(std::future_status::ready, append.wait_for(std::chrono::seconds(3)))
        << "the dead holder's lock is still held, by its child";
    kill(orphan, SIGKILL); /* not ours to wait for: init reaps it */
    EXPECT_EQ(0, append.get());
}

} // namespace
