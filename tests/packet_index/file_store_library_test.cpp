// The library over a file store shared by several processes: a migration
// in one process is met by another's cached view, which recovers; appends
// of power events from several processes, serialised by their own lock,
// leave the ring's last 50 in order while readers never see a bad control
// block.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Orvane.h"
#include "layout_fixture.h"
#include "child_process.h"
#include "qeld_store_kinds.h"

namespace {

using namespace layout_test;
using qeld_test::CallerLock;
using qeld_test::exitedCleanly;
using qeld_test::spawn;

// Compares the two fields and not the raw memory, so padding, if the record has any, cannot make
// equal events differ. The size check must come first because the loop indexes b by a's length.
// Order counts: the same events in another order are not the same.
bool sameEvents(const std::vector<FruPowerEventRec>& a, const std::vector<FruPowerEventRec>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].eventWord != b[i].eventWord || a[i].eventByte != b[i].eventByte) return false;
    return true;
}

// Returns the status of the read. count goes in as the room offered, 64 records, and comes back as
// the number delivered. After a failed read events is empty, so a caller never takes the zeroed
// records for real ones.
int readEvents(Orvane& orvane, ContainerInfo_t ci, std::vector<FruPowerEventRec>& events) {
    events.assign(64, FruPowerEventRec{});
    int count = int(events.size());
    const int rc = orvane.getPowerEventRecS(ci, events.data(), count);
    events.resize(rc == 0 ? size_t(count) : 0);
    return rc;
}

class FileStoreLibrary : public LayoutFixture {
protected:
    DoorToScratch door;
};

TEST_F(FileStoreLibrary, CachedViewRecoversFromAMigrationInAnotherProcess) {
    const ContainerInfo_t ci = fru(8, 1);
    installFru(ci, standardSection(8));
    // This lookup and read give the present process its own view of the container before the other
    // process rewrites it. The test depends on that view having been taken first.
    bool present = false;
    ASSERT_EQ(0, orvane.hasContainer(ci, present));
    ASSERT_TRUE(present);
    std::vector<FruPowerEventRec> before;
    ASSERT_EQ(0, readEvents(orvane, ci, before));

    /* Another process finds the FRU rewritten with an outdated "FD" and migrates it. */
    const std::string migratedPath = door.path() + "/migrated-events";
    // The lambda runs in another process, so nothing it assigns is visible here. Its verdict comes
    // back through the exit status and its events through a file, which is why it returns false on
    // trouble instead of asserting.
    ASSERT_TRUE(exitedCleanly(spawn([&] {
        qeld::Container outdated;
        outdated.sections = {qeld_test::manufacturingSection(),
                             qeld_test::writableSection(4096, {segmentOf("FD", 2000, {recordPacket(kInstallation, 3),
                                                                                       recordPacket(kPowerEvents, 4),
                                                                                       recordPacket(kSoftErrors, 5)})})};
        qeld::putContainer(addressOf(ci), outdated);
        Orvane& other = *Orvane::createOrvane();
        // Drops any list this process holds for ci, so that the lookup below enumerates the
        // container just put there and thereby migrates it.
        other.refreshContainerCache(ci);
        bool there = false;
        std::vector<FruPowerEventRec> events;
        // An empty result counts as failure too, because comparing two empty lists at the end
        // would prove nothing.
        if (other.hasContainer(ci, there) != 0 || !there || readEvents(other, ci, events) != 0 || events.empty())
            return false;
        FILE* out = std::fopen(migratedPath.c_str(), "wb");
        if (out == nullptr) return false;
        std::fwrite(events.data(), sizeof events[0], events.size(), out);
        // Buffered records may reach the file only when it is closed, so the result of fclose
        // belongs to the verdict.
        return std::fclose(out) == 0;
    })));
    std::vector<FruPowerEventRec> migrated;
    {
        FILE* in = std::fopen(migratedPath.c_str(), "rb");
        ASSERT_NE(nullptr, in);
        FruPowerEventRec event{};
        while (std::fread(&event, sizeof event, 1, in) == 1) migrated.push_back(event);
        std::fclose(in);
    }
    // The container was put with "FD" as the sole segment of its writable section, so a "PE" there
    // can only come from the migration.
    const qeld::Segment* pe = findSegment(stored(ci).sections[1], "PE");
    ASSERT_NE(nullptr, pe) << "the other process moved the records to PE";
    ASSERT_FALSE(migrated.empty());

    std::vector<FruPowerEventRec> events;
    // The stale view has to be reported, not answered with old or misread records. The order is
    // the contract under test: the read fails once, a lookup with hasContainer succeeds, and the
    // same read then works.
    EXPECT_EQ(FRU_CACHE_INVALID, readEvents(orvane, ci, events)) << "the cached view no longer holds";
    ASSERT_EQ(0, orvane.hasContainer(ci, present));
    EXPECT_TRUE(present);
    ASSERT_EQ(0, readEvents(orvane, ci, events));
    EXPECT_TRUE(sameEvents(migrated, events)) << "the migrated records";
    // Keeps the comparison above meaningful: had both containers held equal events, an answer from
    // the old view would pass as well.
    EXPECT_FALSE(sameEvents(before, events));
}

// Four writers of 20 appends make 80 events for a ring of 50, so the ring has to wrap and drop 30.
// Changing these numbers so that the product falls below 50 breaks the size check in the test.
constexpr int kWriters = 4;
constexpr int kAppendsEach = 20;
constexpr int kRingEntries = 50;

// Runs in a writer process. The lock is taken anew for each append, so the writers can interleave,
// and it is held until the end of the iteration, so no other writer gets in between a refused
// append and its retry.
bool appendEvents(ContainerInfo_t ci, const std::string& lockPath, int writer) {
    Orvane& orvane = *Orvane::createOrvane();
    for (int sequence = 0; sequence < kAppendsEach; ++sequence) {
        CallerLock lock(lockPath);
        // The event identifies itself: writer 2 with sequence 5 gives eventWord 0x00020005 and
        // eventByte 2. The test takes the word apart again to check the order.
        FruPowerEventRec event{uint32_t(writer) << 16 | uint32_t(sequence), uint8_t(writer)};
        int rc = orvane.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY);
        // A stale view is refreshed and the append tried once more. A second refusal fails the
        // writer.
        if (rc == FRU_CACHE_INVALID) {
            orvane.refreshContainerCache(ci);
            rc = orvane.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY);
        }
        if (!lock.held() || rc != 0) return false;
    }
    return true;
}

// Runs in a reader process and takes no lock, so its reads overlap the appends. The deadline of 20
// seconds ends the loop if the marker never appears.
bool readWhileWriting(ContainerInfo_t ci, const std::string& doneMarker) {
    Orvane& orvane = *Orvane::createOrvane();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    int reads = 0;
    while (!std::filesystem::exists(doneMarker) && std::chrono::steady_clock::now() < deadline) {
        std::vector<FruPowerEventRec> events;
        // No error is tolerated here, FRU_CACHE_INVALID included, since appends do not change the
        // layout. readEvents offers 64 slots, so a count above 50 would show up instead of being
        // cut off.
        if (readEvents(orvane, ci, events) != 0 || events.size() > size_t(kRingEntries)) return false;
        ++reads;
    }
    return reads > 0;
}

TEST_F(FileStoreLibrary, PowerEventsFromSeveralProcessesLandOnceInOrder) {
    const ContainerInfo_t ci = fru(8, 2);
    installFru(ci, standardSection(8));
    bool present = false;
    ASSERT_EQ(0, orvane.hasContainer(ci, present));
    const std::string lockPath = door.path() + "/events.callers-lock", doneMarker = door.path() + "/writers-done";

    std::vector<pid_t> readers, writers;
    for (int r = 0; r < 2; ++r) readers.push_back(spawn([&] { return readWhileWriting(ci, doneMarker); }));
    for (int w = 0; w < kWriters; ++w) writers.push_back(spawn([&, w] { return appendEvents(ci, lockPath, w); }));
    // The writers are awaited before the marker is written, and the readers after it. Waiting for
    // the readers first would hold the test until their deadline.
    for (pid_t writer : writers) EXPECT_TRUE(exitedCleanly(writer)) << "a writer failed";
    { std::ofstream(doneMarker) << "done"; }
    for (pid_t reader : readers) EXPECT_TRUE(exitedCleanly(reader)) << "a reader met a failed read or a bad control block";

    orvane.refreshContainerCache(ci);
    std::vector<FruPowerEventRec> events;
    ASSERT_EQ(0, readEvents(orvane, ci, events));
    ASSERT_EQ(size_t(kRingEntries), events.size());
    /* Oldest first, the ring holds the newest 50 of 80 appends: of each
     * writer's appends, an unbroken run up to its last one. */
    int first[kWriters], next[kWriters];
    for (int w = 0; w < kWriters; ++w) first[w] = next[w] = -1;
    for (const FruPowerEventRec& event : events) {
        const int writer = int(event.eventWord >> 16), sequence = int(event.eventWord & 0xFFFF);
        ASSERT_LT(writer, kWriters);
        ASSERT_EQ(writer, event.eventByte);
        // The first event seen of a writer starts its run, and each later one must be the next
        // number. Sequences 7, 8, 9 leave first at 7 and next at 10; a repeated 8 or a jump to 11
        // fails.
        if (first[writer] < 0) first[writer] = next[writer] = sequence;
        ASSERT_EQ(next[writer], sequence) << "writer " << writer << ": each append once, in order";
        ++next[writer];
    }
    int held = 0;
    for (int w = 0; w < kWriters; ++w) {
        // A writer that finished early may have been pushed out of the ring entirely, which is no
        // error.
        if (first[w] < 0) continue;
        EXPECT_EQ(kAppendsEach, next[w]) << "writer " << w << "'s newest appends are there";
        // A run from 5 to 19 ends with next at 20 and adds 15.
        held += next[w] - first[w];
    }
    EXPECT_EQ(kRingEntries, held);
}

} // namespace
