// Several processes on one file store: a structural change in one stales
// the others' handles, and appends serialised by the callers' own lock each
// land exactly once while readers never meet a torn image.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "child_process.h"
#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_image_files.h"

namespace {

using namespace qeld_test;

// Runs real child processes against one file store and checks what each side sees of the other's
// writes. In the first test a child rebuilds a segment while the parent holds handles to the old
// one. In the second, writers add numbered entries to one payload under a lock of their own while
// readers poll without it. In the third, forked children overwrite one payload with no caller's
// lock at all. Children report through a bool that becomes their exit status, because a gtest
// failure recorded in a child never reaches the parent.
constexpr unsigned kAddress = qeld::address(8, 5);
constexpr unsigned kEventsLength = 254;

/* Runs body in a child process; its exit status is 0 when body returned true. */
/* A writable section with an outdated "FD" holding two records. */
qeld::Container outdatedContainer() {
    return qeld::Container{{manufacturingSection(),
                            writableSection(kWritableCapacity, {segment("FD", 400, {qeld::makePacket(192, 1, patternBytes(16, 1)),
                                                                                    qeld::makePacket(248, 1, patternBytes(254, 2))})})}};
}

/* What a migration does: read FD's records, delete it, add it anew at a
 * new length, append the records again, and add "PE". */
bool migrate(FRUContainerProxy& proxy) {
    unsigned long long sec = sectionHandle(proxy, kAddress, 1);
    std::vector<packet_t> packets;
    // The records must be read before the delete, which ends the handles of the segment's packets.
    if (listPackets(proxy, segmentHandle(proxy, kAddress, 1, 0), packets) != 0) return false;
    std::vector<std::vector<uint8_t>> payloads;
    for (const packet_t& packet : packets) {
        std::vector<uint8_t> payload(kEventsLength);
        int length = 0;
        if (proxy.getPayload(packet.handle, payload.data(), int(payload.size()), length) != 0) return false;
        // Cuts the buffer to the bytes actually read, so a 16-byte record is appended again as 16
        // bytes and not as 254.
        payload.resize(size_t(length));
        payloads.push_back(payload);
    }
    unsigned long long out = 0;
    if (proxy.deleteSegment(segmentHandle(proxy, kAddress, 1, 0), out) != 0) return false;
    segment_t fd{};
    std::memcpy(fd.name, "FD", 2);
    fd.descriptor = 0x61B6;
    fd.length = 600;
    // The section handle survived the delete, but this call replaces it. Passing sec as the output
    // as well keeps it current for adding "PE" below.
    if (proxy.addSegment(sec, &fd, sec) != 0) return false;
    unsigned long long seg = fd.handle;
    // Each append renews the segment handle, so seg is both input and output; with the old value
    // the second append would be refused. Going in list order keeps the records in their old
    // order.
    for (size_t i = 0; i < packets.size(); ++i)
        if (proxy.appendPacket(seg, &packets[i], payloads[i].data(), unsigned(payloads[i].size()), seg) != 0) return false;
    segment_t pe{};
    std::memcpy(pe.name, "PE", 2);
    pe.descriptor = 0x61B6;
    pe.length = 300;
    return proxy.addSegment(sec, &pe, sec) == 0;
}

using MultiProcess = FileStoreTest;

TEST_F(MultiProcess, MigrationInAnotherProcessStalesTheCachedView) {
    qeld::putContainer(kAddress, outdatedContainer());
    FRUContainerProxy proxy(1, QELD_DOOR);
    // Noted before the fork, one handle of each kind, so that the child's work has something to
    // stale in this process.
    const unsigned long long cnt = containerHandle(proxy, kAddress), sec = sectionHandle(proxy, kAddress, 1),
                             seg = segmentHandle(proxy, kAddress, 1, 0), pkt = packetHandle(proxy, kAddress, 1, 0, 1);
    ASSERT_NE(0ull, pkt);

    // Waiting for the child here puts the whole migration before the checks below. The child opens
    // its own proxy.
    ASSERT_TRUE(exitedCleanly(spawn([] {
        FRUContainerProxy other(1, QELD_DOOR);
        return migrate(other);
    })));

    int count = 0;
    unsigned char buffer[kEventsLength];
    // The new "FD" holds an equal record at the same position, but the old handle must not slide
    // over to it.
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getPayload(pkt, buffer, sizeof buffer, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumPackets(seg, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSegments(sec, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSections(cnt, count));

    // Only the length of "FD" and the added "PE" may differ; both records must have come through
    // with their content and order.
    qeld::Container expected = outdatedContainer();
    expected.sections[1].segments[0].length = 600;
    expected.sections[1].segments.push_back(segment("PE", 300));
    qeld::Container stored;
    ASSERT_TRUE(qeld::readContainer(kAddress, stored));
    EXPECT_TRUE(sameContent(expected, stored)) << describe(stored);
    std::vector<segment_t> segments;
    // The same proxy must recover from the stale view once it asks for handles again.
    ASSERT_EQ(0, listSegments(proxy, sectionHandle(proxy, kAddress, 1), segments));
    ASSERT_EQ(2u, segments.size());
    EXPECT_EQ(600u, segments[0].length);
}

/* The shared payload: byte 0 counts the entries, each entry is (writer, sequence). */
constexpr int kWriters = 4;
constexpr int kAppendsEach = 30;
// 4 * 30 = 120 entries need 1 + 2 * 120 = 241 bytes, which fits the 254-byte payload, and 120 fits
// the one-byte count. Check both when raising either factor.
constexpr int kEntries = kWriters * kAppendsEach;

/* True when the entries are each writer's sequence 0, 1, 2, ... in order, each once. */
bool wellFormed(const unsigned char* payload, int& entries) {
    entries = payload[0];
    // Bounds the loop as well: with at most 120 entries the last index read is 240, whatever the
    // count byte says.
    if (entries > kEntries) return false;
    int next[kWriters] = {};
    for (int i = 0; i < entries; ++i) {
        const int writer = payload[1 + 2 * i], sequence = payload[2 + 2 * i];
        if (writer >= kWriters || sequence != next[writer]) return false;
        ++next[writer];
    }
    return true;
}

bool appendEntries(const std::string& lockPath, int writer) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    // Fetched once for all rounds, since updating a payload renews no handle.
    const unsigned long long pkt = packetHandle(proxy, kAddress, 1, 0, 0);
    for (int sequence = 0; sequence < kAppendsEach; ++sequence) {
        // Held for one round, so reading, extending and writing back form one step. Without it two
        // writers could read the same count, and the later write would wipe out the other's entry.
        CallerLock lock(lockPath);
        unsigned char payload[kEventsLength];
        int length = 0, entries = 0;
        if (!lock.held() || proxy.getPayload(pkt, payload, sizeof payload, length) != 0) return false;
        if (!wellFormed(payload, entries)) return false;
        payload[1 + 2 * entries] = uint8_t(writer);
        payload[2 + 2 * entries] = uint8_t(sequence);
        payload[0] = uint8_t(entries + 1);
        unsigned long long out = 0;
        if (proxy.updatePayload(pkt, payload, kEventsLength, out) != 0) return false;
    }
    return true;
}

/* Reads until every entry is there (or time runs out); every read must succeed and be whole. */
bool readUntilComplete() {
    FRUContainerProxy proxy(1, QELD_DOOR);
    const unsigned long long pkt = packetHandle(proxy, kAddress, 1, 0, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int entries = 0;
    // Takes no caller's lock, so whole reads here depend on the store alone. If time runs out, the
    // count falls short and the result is false.
    while (entries < kEntries && std::chrono::steady_clock::now() < deadline) {
        unsigned char payload[kEventsLength];
        int length = 0;
        if (proxy.getPayload(pkt, payload, sizeof payload, length) != 0 || !wellFormed(payload, entries)) return false;
    }
    return entries == kEntries;
}

TEST_F(MultiProcess, SerialisedAppendsEachLandOnceAndReadersSeeWholeImages) {
    qeld::Container content{{manufacturingSection(),
                             writableSection(kWritableCapacity,
                                             {segment("PE", {qeld::makePacket(248, 1, std::vector<uint8_t>(kEventsLength, 0))})})}};
    // An all-zero payload has a count of 0 and is well formed, so readers may start before the
    // first append.
    qeld::putContainer(kAddress, content);
    const std::string lockPath = directory() + "/appends.callers-lock";

    std::vector<pid_t> readers, writers;
    for (int r = 0; r < 2; ++r) readers.push_back(spawn(readUntilComplete));
    // The writer's number is captured by value, giving each child its own; the lock path is the
    // same for all.
    for (int w = 0; w < kWriters; ++w) writers.push_back(spawn([&, w] { return appendEntries(lockPath, w); }));
    for (pid_t writer : writers) EXPECT_TRUE(exitedCleanly(writer)) << "a writer failed";
    for (pid_t reader : readers) EXPECT_TRUE(exitedCleanly(reader)) << "a reader met a failed or torn read";

    FRUContainerProxy proxy(1, QELD_DOOR);
    unsigned char payload[kEventsLength];
    int length = 0, entries = 0;
    ASSERT_EQ(0, proxy.getPayload(packetHandle(proxy, kAddress, 1, 0, 0), payload, sizeof payload, length));
    EXPECT_TRUE(wellFormed(payload, entries));
    // wellFormed accepts any number of entries up to the limit, so the total has to be checked
    // separately to catch missing ones.
    EXPECT_EQ(kEntries, entries) << "every append exactly once";
}

TEST_F(MultiProcess, ForkedChildLocksOnItsOwn) {
    /* The parent holds the container's lock file open before forking. A
     * child that kept using the inherited one would share one lock with its
     * siblings, and their writes would meet in one temporary file. */
    qeld::putContainer(kAddress, qeld::Container{{manufacturingSection(),
                                                  writableSection(kWritableCapacity,
                                                                  {segment("PS", {qeld::makePacket(192, 2, std::vector<uint8_t>(16, 9))})})}});
    FRUContainerProxy proxy(1, QELD_DOOR);
    // Opens the container in the parent before any fork, which sets up the inherited state this
    // test is about.
    const unsigned long long pkt = packetHandle(proxy, kAddress, 1, 0, 0);
    std::vector<pid_t> children;
    for (int c = 0; c < 3; ++c)
        children.push_back(spawn([c] {
            FRUContainerProxy mine(1, QELD_DOOR);
            const unsigned long long own = packetHandle(mine, kAddress, 1, 0, 0);
            // Each child writes 16 equal bytes, 1, 2 or 3 by its number, and the first content is
            // all 9s. Two different values in one read therefore mean two writes were mixed.
            const std::vector<uint8_t> bytes(16, uint8_t(c + 1));
            for (int i = 0; i < 50; ++i) {
                unsigned long long out = 0;
                unsigned char read[16];
                int length = 0;
                if (mine.updatePayload(own, bytes.data(), 16, out) != 0) return false;
                if (mine.getPayload(own, read, sizeof read, length) != 0) return false;
                // A sibling may have written since the update above, so the value itself is not
                // compared with the child's own, only that all bytes agree.
                for (unsigned char b : read)
                    if (b != read[0]) return false;
            }
            return true;
        }));
    // The parent reads during the children's 3 * 50 updates, through a handle that stays valid
    // because updates do not renew it.
    for (int i = 0; i < 100; ++i) {
        unsigned char read[16];
        int length = 0;
        ASSERT_EQ(0, proxy.getPayload(pkt, read, sizeof read, length));
        for (unsigned char b : read) ASSERT_EQ(read[0], b) << "a torn payload";
    }
    for (pid_t child : children) EXPECT_TRUE(exitedCleanly(child));
}

} // namespace
