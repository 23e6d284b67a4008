// Many threads on the stand-in at once: own containers, one shared container,
// and changes from outside while clients work, in memory and in a file store.
// Run under ThreadSanitizer too.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_fixture.h"
#include "qeld_store_kinds.h"

namespace {

using namespace qeld_test;

constexpr int kThreads = 8;
constexpr int kRounds = 150;
constexpr unsigned kShared = qeld::address(0, 0);
// The bytes one added segment takes from its section: a type 192 tag is 2 bytes and its payload
// 16. Own containers get kRounds times this, 150 * 23 = 3450, so the last round fills the section
// exactly.
constexpr uint32_t kSummarySegment = 2 + 16 + 5;

// The thread number is the first index, so no two threads share an own container.
unsigned ownAddress(int thread) {
    return qeld::address(14, uint8_t(thread), 0);
}

// Two letters, distinct for rounds below 676: 0 gives "AA", 27 gives "BB" and the last round, 149,
// gives "FT".
std::string roundName(int round) {
    return {char('A' + round / 26), char('A' + round % 26)};
}

// The writable section comes second, so the tests reach the packet as section 1, segment 0, packet
// 0. The fill must be from 1 to kThreads or wholeWrite rejects it.
qeld::Container sharedContainer(uint8_t fill) {
    return qeld::Container{{manufacturingSection(),
                            writableSection(kWritableCapacity,
                                            {segment("PS", {qeld::makePacket(192, 2, std::vector<uint8_t>(16, fill))})})}};
}

/* True when all 16 bytes are one value from 1 to kThreads: no torn write. */
bool wholeWrite(const unsigned char (&bytes)[16]) {
    for (unsigned char b : bytes)
        if (b != bytes[0]) return false;
    // Zero is refused, so a read buffer that was never filled does not pass as a whole write.
    return bytes[0] >= 1 && bytes[0] <= kThreads;
}

class Threads : public StoreUnderTest, public QeldFixture, public ::testing::WithParamInterface<StoreKind> {};

TEST_P(Threads, OwnContainersInParallelAndOneSharedPacket) {
    qeld::putContainer(kShared, sharedContainer(1));
    for (int t = 0; t < kThreads; ++t) qeld::putContainer(ownAddress(t), qeld::Container{{writableSection(kRounds * kSummarySegment)}});
    std::atomic<uint64_t> callsMade{0};
    // Workers count failures instead of asserting, since an ASSERT would leave just the lambda;
    // the main thread checks the total after the joins.
    std::atomic<int> failures{0};

    auto work = [&](int t) {
        FRUContainerProxy proxy(1, QELD_DOOR);
        uint64_t made = 0;
        unsigned long long sec = sectionHandle(proxy, ownAddress(t), 0);
        const unsigned long long shared = packetHandle(proxy, kShared, 1, 0, 0);
        // The daemon calls behind the two lookups: 3 for the section handle, 7 for the packet
        // handle. With 4 calls in each of 150 rounds a thread makes 610, so eight threads make
        // 4880.
        made += 3 + 7;
        const std::vector<uint8_t> mine(16, uint8_t(t + 1));
        for (int r = 0; r < kRounds; ++r) {
            segment_t seg{};
            seg.name[0] = roundName(r)[0];
            seg.name[1] = roundName(r)[1];
            seg.descriptor = 0x61B6;
            seg.length = kSummarySegment;
            const std::vector<uint8_t> payload = patternBytes(16, uint8_t(t * kRounds + r));
            packet_t pkt{};
            pkt.tag = qeld::makeTag(192, 2, 16);
            unsigned long long segHdl = 0, ignored = 0;
            unsigned char read[16] = {};
            int length = 0;
            // The section handle is both input and output, so the next round goes on with the one
            // this call returned. The new segment's own handle comes back in seg.
            if (proxy.addSegment(sec, &seg, sec) != 0) ++failures;
            segHdl = seg.handle;
            if (proxy.appendPacket(segHdl, &pkt, payload.data(), 16, segHdl) != 0) ++failures;
            // The returned handle is dropped and the first one used in all rounds, so this also
            // checks that updates by other threads leave it valid.
            if (proxy.updatePayload(shared, mine.data(), 16, ignored) != 0) ++failures;
            // Another thread may have written since the update above, so the value need not be
            // this thread's; it must just be one whole write.
            if (proxy.getPayload(shared, read, sizeof read, length) != 0 || !wholeWrite(read)) ++failures;
            made += 4;
        }
        callsMade += made;
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();

    EXPECT_EQ(0, failures.load());
    EXPECT_EQ(callsMade.load(), qeld::calls(qeld::Op::Any));
    for (int t = 0; t < kThreads; ++t) {
        qeld::Container expected{{writableSection(kRounds * kSummarySegment)}}, stored;
        // Rebuilds what the thread wrote, in round order and with the same seed expression, which
        // wraps at 256: thread 7, round 149 gives 1199, seed 175.
        for (int r = 0; r < kRounds; ++r)
            expected.sections[0].segments.push_back(
                segment(roundName(r), {qeld::makePacket(192, 2, patternBytes(16, uint8_t(t * kRounds + r)))}));
        ASSERT_TRUE(qeld::readContainer(ownAddress(t), stored));
        EXPECT_TRUE(sameContent(expected, stored)) << "thread " << t;
    }
}

TEST_P(Threads, OutsideChangesWhileClientsRead) {
    qeld::putContainer(kShared, sharedContainer(1));
    std::atomic<bool> changing{true};
    std::atomic<int> failures{0};
    std::atomic<int> staleSeen{0};

    auto reader = [&] {
        FRUContainerProxy proxy(1, QELD_DOOR);
        unsigned long long pkt = packetHandle(proxy, kShared, 1, 0, 0);
        while (changing) {
            unsigned char read[16] = {};
            int length = 0;
            const int rc = proxy.getPayload(pkt, read, sizeof read, length);
            // Expected when the container was replaced after the lookup: the old handle is dead,
            // so the reader counts it and looks the packet up again. Other errors are failures.
            if (rc == QELD_SI_CACHE_IS_HOSED) {
                ++staleSeen;
                pkt = packetHandle(proxy, kShared, 1, 0, 0);
            } else if (rc != 0 || !wholeWrite(read)) {
                ++failures;
            }
        }
    };
    std::vector<std::thread> readers;
    // One thread fewer, because the main thread makes the changes.
    for (int t = 0; t < kThreads - 1; ++t) readers.emplace_back(reader);
    /* At least 300 changes, and on until a reader has met one (bounded). */
    for (int round = 0; round < 300 || (staleSeen == 0 && round < 1000000); ++round) {
        // Fills cycle from 1 to 8, the range wholeWrite accepts.
        qeld::putContainer(kShared, sharedContainer(uint8_t(1 + round % kThreads)));
        qeld::Container snapshot;
        // Counted, not asserted: returning here would destroy joinable threads, which ends the
        // program.
        if (!qeld::readContainer(kShared, snapshot)) ++failures;
    }
    // Must come before the joins, as the readers loop until it is false.
    changing = false;
    for (std::thread& thread : readers) thread.join();
    EXPECT_EQ(0, failures.load());
    // Without this, a run in which no handle went stale would pass without testing the recovery.
    EXPECT_GT(staleSeen.load(), 0) << "readers never met a replaced container";
}

QELD_ON_EVERY_STORE(Threads);

} // namespace
