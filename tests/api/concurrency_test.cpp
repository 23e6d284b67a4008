// Many threads at once, bounded in time, meant for ThreadSanitizer as well:
// creation raced from many threads; one container enumerated by many
// threads at once (exactly once); and many threads on many containers
// mixing every record operation, hasContainer and refreshContainerCache
// while the containers are replaced from outside by their own content,
// which makes every handle the library holds stale. Every result must be a
// code the rules allow, and afterwards every ring's control block is valid.
#include <cstring>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "container_builders.h"
#include "operation_table.h"
#include "qeld_fixture.h"

using namespace operation_table;

namespace {

unsigned addressOf(ContainerInfo_t ci) { return qeld::address(ci.kind, ci.index1, ci.index2, ci.spare); }

/* Holds every thread until all are ready, so that they start together. */
class StartingLine {
public:
    explicit StartingLine(int threads) : _waiting(threads) {}
    void arriveAndWait() {
        _waiting.fetch_sub(1);
        while (_waiting.load() > 0) std::this_thread::yield();
    }

private:
    std::atomic<int> _waiting;
};

template <class Body>
void runThreads(int count, Body body) {
    StartingLine line(count);
    std::vector<std::thread> threads;
    for (int t = 0; t < count; ++t)
        threads.emplace_back([&, t] {
            line.arriveAndWait();
            body(t);
        });
    for (std::thread& thread : threads) thread.join();
}

// Runs first, so that the object does not exist yet when the threads race.
TEST(Concurrency, CreationRacedFromManyThreadsMakesOneObject) {
    constexpr int kThreads = 16;
    Orvane* seen[kThreads] = {};
    runThreads(kThreads, [&](int t) { seen[t] = Orvane::createOrvane(); });
    ASSERT_NE(seen[0], nullptr);
    for (Orvane* o : seen) EXPECT_EQ(o, seen[0]);
    EXPECT_EQ(Orvane::createOrvane(), seen[0]);
}

class ConcurrencyFixture : public QeldFixture {
protected:
    ConcurrencyFixture() : orvane(*Orvane::createOrvane()) {}
    ~ConcurrencyFixture() override {
        for (ContainerInfo_t ci : containers) orvane.refreshContainerCache(ci);
    }
    void install(ContainerInfo_t ci) {
        qeld::putContainer(addressOf(ci), qeld_test::fruContainer());
        orvane.refreshContainerCache(ci);
        containers.push_back(ci);
    }

    Orvane& orvane;
    std::vector<ContainerInfo_t> containers;
};

TEST_F(ConcurrencyFixture, OneContainerLookedUpByManyThreadsIsEnumeratedOnce) {
    const ContainerInfo_t ci{8, 5, 0, 0};
    install(ci);
    qeld::resetCalls();
    constexpr int kThreads = 12;
    int results[kThreads];
    unsigned long long handles[kThreads];
    runThreads(kThreads, [&](int t) {
        handles[t] = 0;
        results[t] = orvane.getPacketHandle(ci, "Temperature_HistoryR", "CB", 1 + t % 4, handles[t]);
    });
    EXPECT_EQ(qeld::calls(qeld::Op::OpenContainer), 1u);
    std::set<unsigned long long> distinct;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(results[t], 0) << t;
        distinct.insert(handles[t]);
    }
    EXPECT_EQ(distinct.size(), 4u) << "the four temperature packets of CB";
}

/* The results a record operation may give on a board whose layout is
 * complete, while its content is replaced from outside: success, an empty
 * ring, a stale handle (-5), or a list whose build met stale handles (-3). */
bool allowedUnderReplacement(int rc) {
    return rc == FRU_SUCCESS || rc == FRU_NO_SUCH_ENTRY || rc == FRU_CACHE_INVALID || rc == FRU_PACKET_NOT_FOUND;
}

struct RingPlace {
    const char* segment;
    unsigned payloadLength;
    int kind;
};
const RingPlace kRings[] = {{"FD", 1099, 0}, {"PE", 254, 1}, {"FD", 324, 2}};

/* Every ring of the stored container has a control block the readers accept. */
void expectValidRings(ContainerInfo_t ci) {
    qeld::Container c;
    ASSERT_TRUE(qeld::readContainer(addressOf(ci), c));
    int rings = 0;
    for (const qeld::Section& section : c.sections)
        for (const qeld::Segment& seg : section.segments)
            for (const qeld::Packet& packet : seg.packets)
                for (const RingPlace& ring : kRings) {
                    int type = 0;
                    unsigned dense = 0, length = 0;
                    if (seg.name != ring.segment || !qeld::decodeTag(packet.tag, type, dense, length) ||
                        type != 248 || dense != 1 || length != ring.payloadLength)
                        continue;
                    ++rings;
                    unsigned char block[4];
                    std::memcpy(block, packet.payload.data(), sizeof block);
                    EXPECT_EQ(Orvane::createOrvane()->verifyIterCtrlInfo(block, ring.kind), 0) << seg.name << " " << length;
                    if (block[2] != 0) {
                        EXPECT_EQ(block[1], (block[0] + block[2] - 1) % block[3]) << "last follows first and count";
                    }
                }
    EXPECT_EQ(rings, 3);
}

TEST_F(ConcurrencyFixture, ManyThreadsOnManyContainersWhileTheyAreReplacedFromOutside) {
    constexpr int kContainers = 6;
    for (int i = 0; i < kContainers; ++i) install(ContainerInfo_t{8, uint8_t(i), 0, 0});
    const std::vector<Operation>& ops = recordOperations();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(400);
    std::atomic<long> runs{0}, unexpected{0}, replacements{0}, stale{0};
    std::atomic<bool> writersDone{false};

    // One writer per container (updates of one record are the caller's to
    // serialise), readers on any container, and one thread replacing
    // containers from outside with their own current content.
    const int kWriters = kContainers, kReaders = 4;
    runThreads(kWriters + kReaders + 1, [&](int t) {
        std::mt19937 random(unsigned(t) * 7919u + 1u);
        Outputs out;
        if (t == kWriters + kReaders) {
            while (!writersDone.load()) {
                const ContainerInfo_t ci = containers[random() % kContainers];
                qeld::Container content;
                if (qeld::readContainer(addressOf(ci), content)) qeld::putContainer(addressOf(ci), content);
                replacements.fetch_add(1);
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            }
            return;
        }
        const bool writer = t < kWriters;
        for (long i = 0; std::chrono::steady_clock::now() < deadline; ++i) {
            const ContainerInfo_t ci = writer ? containers[t] : containers[random() % kContainers];
            const Operation& op = ops[random() % ops.size()];
            if (op.writes() && !writer) continue;
            out.reset();
            out.temperature.instance = uint8_t(random() % 3); /* 1 and 2 live in "CB" */
            const int rc = op.run(orvane, ci, out);
            runs.fetch_add(1);
            if (!allowedUnderReplacement(rc)) unexpected.fetch_add(1);
            if (rc == FRU_CACHE_INVALID) {
                stale.fetch_add(1);
                if (orvane.refreshContainerCache(ci) != 0) unexpected.fetch_add(1);
            }
            if (!writer && i % 16 == 0 && orvane.refreshContainerCache(ci) != 0) unexpected.fetch_add(1);
        }
        if (writer && t == 0) writersDone.store(true);
    });

    EXPECT_EQ(unexpected.load(), 0);
    EXPECT_GT(runs.load(), 200);
    EXPECT_GT(replacements.load(), 5);
    for (ContainerInfo_t ci : containers) {
        SCOPED_TRACE(int(ci.index1));
        expectValidRings(ci);
        // The library still serves the container once its cache is dropped.
        EXPECT_EQ(orvane.refreshContainerCache(ci), 0);
        bool present = false;
        EXPECT_EQ(orvane.hasContainer(ci, present), 0);
        EXPECT_TRUE(present);
        FruInstallRec installs[5];
        int count = 5;
        EXPECT_EQ(orvane.getInstallationRecS(ci, installs, count), 0);
    }
    std::printf("operations: %ld, replacements: %ld, stale answers: %ld\n", runs.load(), replacements.load(),
                stale.load());
}

} // namespace
