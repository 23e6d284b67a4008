// A writer killed at any moment leaves every image whole: a child keeps
// counting in one packet and appending the count as new packets, the parent
// kills it at random moments, many times, and after each kill the image
// verifies and holds the whole history written so far.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "container_builders.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_image_files.h"

namespace {

using namespace qeld_test;

constexpr unsigned kAddress = qeld::address(8, 6);
constexpr unsigned kOther = qeld::address(8, 7);
constexpr int kKills = 100;
constexpr auto kTimeBudget = std::chrono::seconds(20);

/* A count as a payload: the value, then its complement, both big-endian. */
std::vector<uint8_t> countPayload(uint64_t value) {
    std::vector<uint8_t> bytes(16);
    for (int i = 0; i < 8; ++i) {
        bytes[size_t(i)] = uint8_t(value >> (56 - 8 * i));
        bytes[size_t(8 + i)] = uint8_t(~value >> (56 - 8 * i));
    }
    return bytes;
}

/* The count a payload holds; false when its halves disagree. */
bool countOf(const std::vector<uint8_t>& bytes, uint64_t& value) {
    if (bytes.size() != 16) return false;
    uint64_t high = 0, low = 0;
    for (int i = 0; i < 8; ++i) {
        high = high << 8 | bytes[size_t(i)];
        low = low << 8 | bytes[size_t(8 + i)];
    }
    value = high;
    return high == ~low;
}

/* "CT" holds the count; "LG" logs every count of the form 3k + 1. */
constexpr uint32_t kLogLength = 60000;
constexpr uint32_t kLoggedPacketBytes = 2 + 16;

qeld::Container counterContainer() {
    return qeld::Container{{writableSection(70000, {segment("CT", {qeld::makePacket(192, 2, countPayload(0))}),
                                                    segment("LG", kLogLength)})}};
}

bool logged(uint64_t count) {
    return count % 3 == 1;
}

/* The child: counts and logs until it is killed. A count written by a
 * writer killed before it could log it is logged by the next writer. */
[[noreturn]] void keepWriting() {
    FRUContainerProxy proxy(1, QELD_DOOR);
    const unsigned long long counter = packetHandle(proxy, kAddress, 0, 0, 0);
    unsigned long long log = segmentHandle(proxy, kAddress, 0, 1);
    auto readCount = [&](unsigned long long pkt, uint64_t& value) {
        std::vector<uint8_t> bytes(16);
        int length = 0;
        return proxy.getPayload(pkt, bytes.data(), 16, length) == 0 && countOf(bytes, value);
    };
    auto append = [&](uint64_t value) {
        const std::vector<uint8_t> bytes = countPayload(value);
        packet_t appended{};
        appended.tag = qeld::makeTag(192, 2, 16);
        const int rc = proxy.appendPacket(log, &appended, bytes.data(), 16, log);
        if (rc != 0 && rc != QELD_NO_SPACE) _exit(4);
    };
    uint64_t value = 0, last = 0;
    std::vector<packet_t> packets;
    if (!readCount(counter, value) || listPackets(proxy, log, packets) != 0) _exit(2);
    if (!packets.empty() && !readCount(packets.back().handle, last)) _exit(2);
    if (logged(value) && (packets.empty() || last < value)) append(value);
    for (;; ++value) {
        const std::vector<uint8_t> next = countPayload(value + 1);
        unsigned long long out = 0;
        if (proxy.updatePayload(counter, next.data(), 16, out) != 0) _exit(3);
        if (logged(value + 1)) append(value + 1);
    }
}

/* What a whole history looks like; the counts seen so far must all still be there. */
struct History {
    uint64_t count = 0;
    std::vector<uint64_t> logged;
};

void expectWholeHistory(const History& before, History& now) {
    qeld::Container content;
    FRUContainerProxy proxy(1, QELD_DOOR);
    unsigned long long cnt = 0;
    ASSERT_EQ(0, proxy.openContainer(kAddress, cnt)) << "the image verifies";
    ASSERT_TRUE(qeld::readContainer(kAddress, content));
    ASSERT_EQ(1u, content.sections.size());
    ASSERT_EQ(2u, content.sections[0].segments.size());
    ASSERT_EQ(1u, content.sections[0].segments[0].packets.size());
    ASSERT_TRUE(countOf(content.sections[0].segments[0].packets[0].payload, now.count)) << "a whole count";
    now.logged.clear();
    for (const qeld::Packet& packet : content.sections[0].segments[1].packets) {
        uint64_t value = 0;
        ASSERT_TRUE(countOf(packet.payload, value)) << "a whole logged count";
        now.logged.push_back(value);
    }
    EXPECT_GE(now.count, before.count) << "no count was lost";
    ASSERT_GE(now.logged.size(), before.logged.size()) << "no logged packet was lost";
    EXPECT_TRUE(std::equal(before.logged.begin(), before.logged.end(), now.logged.begin()));
    for (size_t i = 0; i < now.logged.size(); ++i)
        ASSERT_EQ(1 + 3 * i, now.logged[i]) << "logged counts in order, each once";
    const bool logFull = (now.logged.size() + 1) * kLoggedPacketBytes + 5 > kLogLength;
    const uint64_t lastLogged = now.logged.empty() ? 0 : now.logged.back();
    if (!logFull) {
        EXPECT_LE(now.count, lastLogged + 3) << "at most the newest count is not logged yet";
    }
}

using Crash = FileStoreTest;

TEST_F(Crash, KilledWriterLeavesOldOrNewImageNeverATornOne) {
    qeld::putContainer(kAddress, counterContainer());
    qeld::putContainer(kOther, fruContainer());
    const Bytes otherImage = fileBytes(imagePath(kOther));
    std::mt19937 random(20240607);
    std::uniform_int_distribution<int> delayMicroseconds(200, 20000);
    History history;
    int kills = 0, killsDuringAWrite = 0;
    const auto deadline = std::chrono::steady_clock::now() + kTimeBudget;
    for (; kills < kKills && std::chrono::steady_clock::now() < deadline; ++kills) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) keepWriting();
        std::this_thread::sleep_for(std::chrono::microseconds(delayMicroseconds(random)));
        ASSERT_EQ(0, kill(child, SIGKILL));
        int status = 0;
        ASSERT_EQ(child, waitpid(child, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with " << WEXITSTATUS(status);
        if (std::filesystem::exists(imagePath(kAddress) + ".tmp")) ++killsDuringAWrite;

        History now;
        expectWholeHistory(history, now);
        if (HasFatalFailure() || HasFailure()) return;
        history = now;
    }
    EXPECT_GE(kills, 20) << "too few kills within the time budget";
    EXPECT_GT(history.count, 0u) << "the writer never wrote";
    EXPECT_EQ(otherImage, fileBytes(imagePath(kOther)));
    std::printf("%d kills, %d during a write; count %llu, %zu logged\n", kills, killsDuringAWrite,
                static_cast<unsigned long long>(history.count), history.logged.size());
}

} // namespace
