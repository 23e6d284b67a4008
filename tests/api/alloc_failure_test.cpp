// Every allocation the library makes refused in turn: the n-th non-throwing
// allocation fails, for n = 1, 2, ... until the operation gets through
// without a refusal. Each refused run must fail cleanly (null, -3 or the
// operation's own code), leave no proxy alive and nothing allocated (the
// leak checker of the sanitizer build sees the rest), and leave the cache
// consistent: the next call succeeds and stores what a clean run stores.
//
// This program's allocation functions refuse the chosen non-throwing
// allocation (allocation_control.h); the library allocates only with those,
// the stand-in and the tests never do. They also count throwing allocations
// made while a call is watched: one inside the library could throw out of it.
#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <new>
#include <string>

#include "allocation_control.h"
#include "board_fixture.h"
#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "migration_journal.h"
#include "operation_table.h"
#include "orvane_internal.h"
#include "qeld_fixture.h"
#include "state_folder.h"

namespace {

using namespace operation_table;

long gPointsRun = 0;

using allocation_control::refusalHappened;
using allocation_control::refuseNth;

/* Runs `attempt` with the n-th allocation refused for n = 1, 2, ... and
 * hands each refused run to `check`; returns the number of points run. */
long sweepAllocations(const std::function<void()>& setUp, const std::function<int()>& attempt,
                      const std::function<void(long n, int rc)>& check) {
    for (long n = 1;; ++n) {
        setUp();
        refuseNth(n);
        const int rc = attempt();
        if (!refusalHappened()) return n - 1;
        ++gPointsRun;
        check(n, rc);
        if (::testing::Test::HasFailure()) return n;
    }
}

/* Creation first, while no object exists: every refusal gives null, and a
 * later call tries again until the object is made. */
class CreationUnderRefusals : public ::testing::Environment {
public:
    void SetUp() override {
        static bool swept = false; /* the object outlives a repeated run */
        if (swept) return;
        swept = true;
        long points = 0;
        for (long n = 1;; ++n) {
            refuseNth(n);
            Orvane* o = Orvane::createOrvane();
            if (!refusalHappened()) {
                ASSERT_NE(o, nullptr);
                EXPECT_EQ(Orvane::createOrvane(), o);
                break;
            }
            ++points;
            ASSERT_EQ(o, nullptr) << "allocation " << n << " refused";
        }
        EXPECT_GE(points, 7) << "the object and its six tag cells";
        gPointsRun += points;
        std::printf("createOrvane allocation failure points: %ld\n", points);
    }
};

const ::testing::Environment* const gCreation = ::testing::AddGlobalTestEnvironment(new CreationUnderRefusals);

const ContainerInfo_t kBoard{9, 1, 0, 0}; /* kind 9: "CB" with two temperature packets */


qeld::Container stored() {
    qeld::Container c;
    EXPECT_TRUE(qeld::readContainer(addressOf(kBoard), c));
    return c;
}

qeld::Packet standardPacket(int type, unsigned dense, size_t length, uint8_t seed, uint8_t ringCapacity = 0) {
    std::vector<uint8_t> payload = qeld_test::patternBytes(length, seed);
    if (ringCapacity != 0) {
        payload[0] = 1;
        payload[1] = 2;
        payload[2] = 2;
        payload[3] = ringCapacity;
    }
    if (length == 32) payload[4] = 0;
    return qeld::makePacket(type, dense, std::move(payload));
}

/* A board whose writable section still has an "FD" of an older length
 * holding every standard record, beside an empty "PE". */
qeld::Container outdatedBoard() {
    qeld::Container c = qeld_test::fruContainer();
    c.sections[1].segments.push_back(qeld_test::segment("PE", 263));
    c.sections[1].segments.push_back(qeld_test::segment(
        "FD", 2000,
        {standardPacket(248, 1, 1099, 1, 5), standardPacket(248, 1, 254, 2, 50), standardPacket(192, 2, 16, 3),
         standardPacket(240, 1, 32, 4), standardPacket(248, 1, 324, 5, 20), standardPacket(192, 1, 16, 6)}));
    return c;
}

class AllocationFailures : public BoardFixture {
protected:
    AllocationFailures() : BoardFixture(kBoard) {}
};

TEST_F(AllocationFailures, RecordOperationsFailCleanlyAndTheNextCallSucceeds) {
    for (bool cachedFirst : {false, true}) {
        for (const Operation& op : recordOperations()) {
            SCOPED_TRACE(std::string(cachedFirst ? "cached " : "fresh ") + op.name);
            Outputs out;
            auto setUp = [&] {
                install(qeld_test::fruContainer());
                if (cachedFirst) {
                    ASSERT_EQ(lookup(), 0);
                }
                out.reset();
            };
            setUp();
            const int clean = op.run(orvane, kBoard, out);
            const qeld::Container cleanContent = stored();

            std::vector<unsigned char> untouched;
            const long points = sweepAllocations(
                [&] {
                    setUp();
                    untouched = out.bytes();
                },
                [&] { return op.run(orvane, kBoard, out); },
                [&](long, int rc) {
                    // A refused layout step is no failure of the listing:
                    // the operation then runs on the container as it stands.
                    EXPECT_TRUE(rc == FRU_PACKET_NOT_FOUND || rc == clean) << "only the packet list allocates";
                    if (rc != 0) { EXPECT_EQ(out.bytes(), untouched); }
                    EXPECT_EQ(qeld::liveProxies(), 0);
                    if (rc == 0 && op.writes()) return;
                    out.reset();
                    orvane.refreshContainerCache(kBoard);
                    EXPECT_EQ(op.run(orvane, kBoard, out), clean) << "the next call";
                    EXPECT_TRUE(cached());
                    EXPECT_TRUE(qeld_test::sameContent(stored(), cleanContent));
                });
            /* A cached operation allocates nothing: the first run already gets through. */
            if (cachedFirst) {
                EXPECT_EQ(points, 0);
            } else {
                EXPECT_GT(points, 10) << "the enumeration's arrays and nodes";
            }
        }
    }
    std::printf("allocation failure points run, creation included: %ld\n", gPointsRun);
}

bool samePacket(const qeld::Packet& a, const qeld::Packet& b) {
    return std::memcmp(a.tag.bytes, b.tag.bytes, 8) == 0 && a.payload == b.payload;
}

/* Every record of the old "FD" is still stored somewhere, byte for byte. */
void expectNoRecordLost(const qeld::Container& before, const qeld::Container& after) {
    const qeld::Segment& oldFD = before.sections[1].segments[1];
    for (const qeld::Packet& record : oldFD.packets) {
        bool found = false;
        for (const qeld::Segment& seg : after.sections[1].segments)
            for (const qeld::Packet& packet : seg.packets) found = found || samePacket(packet, record);
        EXPECT_TRUE(found) << "lost a record of " << record.payload.size() << " bytes";
    }
}

TEST_F(AllocationFailures, AnOutdatedFDIsRebuiltWithoutLosingARecord) {
    install(outdatedBoard());
    ASSERT_EQ(lookup(), 0);
    const qeld::Container rebuilt = stored();
    const long points = sweepAllocations([&] { install(outdatedBoard()); }, [&] { return lookup(); },
                                         [&](long, int rc) {
                                             /* A refusal while the old "FD" is read leaves it listed as
                                              * it stands; any other fails the enumeration. */
                                             EXPECT_TRUE(rc == 0 || rc == FRU_PACKET_NOT_FOUND) << rc;
                                             EXPECT_EQ(cached(), rc == 0);
                                             EXPECT_EQ(qeld::liveProxies(), 0);
                                             expectNoRecordLost(outdatedBoard(), stored());
                                             orvane.refreshContainerCache(kBoard);
                                             EXPECT_EQ(lookup(), 0) << "the next enumeration";
                                             EXPECT_TRUE(qeld_test::sameContent(stored(), rebuilt))
                                                 << qeld_test::describe(stored());
                                         });
    EXPECT_GT(points, 10);
    std::printf("outdated FD enumeration allocation failure points: %ld\n", points);
}

TEST_F(AllocationFailures, LayoutStepsThatAllocateReportTheRefusal) {
    struct Step {
        const char* name;
        std::function<int(std::vector<segment_t>&)> run;
    };
    static unsigned char buffers[10][2048];
    static unsigned char* slots[10];
    for (int i = 0; i < 10; ++i) slots[i] = buffers[i];
    /* checkPackets takes the container's maintenance lock; the thread's
     * remembered state folder and lock file, made on its first lock, are
     * made first: their refusal only costs the thread a look-up. */
    install(outdatedBoard());
    ASSERT_EQ(0, orvane.lockContainerUpdatesWithin(kBoard, 0));
    ASSERT_EQ(0, orvane.unlockContainerUpdates(kBoard));
    const Step steps[] = {
        {"getPacketData",
         [&](std::vector<segment_t>& segs) {
             std::bitset<10> salvaged;
             return orvane.getPacketData(segs.at(1).handle, salvaged, slots, 10);
         }},
        {"checkPackets",
         [&](std::vector<segment_t>& segs) {
             std::bitset<10> salvaged;
             return orvane.checkPackets(kBoard, segs.at(1).handle, Orvane::SEG_FD, salvaged, slots, 10);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        std::vector<segment_t> segs;
        auto setUp = [&] {
            install(outdatedBoard());
            FRUContainerProxy proxy(1, QELD_DOOR);
            ASSERT_EQ(qeld_test::listSegments(proxy, qeld_test::sectionHandle(proxy, addressOf(kBoard), 1), segs), 0);
        };
        const long points = sweepAllocations(setUp, [&] { return step.run(segs); }, [&](long, int rc) {
            EXPECT_EQ(rc, FRU_INVALID_ARG);
            EXPECT_EQ(qeld::liveProxies(), 0);
            EXPECT_TRUE(qeld_test::sameContent(stored(), outdatedBoard()));
        });
        EXPECT_EQ(points, 1) << "one packet array";
    }
}

/* The looks that change nothing: a refused list or payload fails the call
 * with FRU_READ_FAILED (a refusal that only costs the lock's shared hold
 * is no failure), writes nothing and leaves no proxy. */
TEST_F(AllocationFailures, TheWalkAndThePreviewReportARefusalAndWriteNothing) {
    int items = 0;
    auto count = [](const OrvaneLayoutItem&, void* context) { ++*static_cast<int*>(context); };
    struct Look {
        const char* name;
        long leastPoints; /* the lists each reads of this board */
        std::function<int()> run;
    };
    const Look looks[] = {
        {"walk", 3, [&] {
            const char* failedCall = nullptr;
            return orvane.walkLayout(kBoard, ORVANE_WALK_PAYLOADS, count, &items, failedCall);
        }},
        {"preview", 2, [&] {
            OrvanePendingMaintenance plan{};
            plan.size = sizeof plan;
            return orvane.getPendingMaintenance(kBoard, plan);
        }},
    };
    for (const Look& look : looks) {
        SCOPED_TRACE(look.name);
        const long points = sweepAllocations([&] { install(outdatedBoard()); }, look.run, [&](long n, int rc) {
            EXPECT_TRUE(rc == FRU_SUCCESS || rc == FRU_READ_FAILED) << "allocation " << n << ": " << rc;
            EXPECT_EQ(qeld::liveProxies(), 0);
            EXPECT_TRUE(qeld_test::sameContent(stored(), outdatedBoard()));
        });
        std::printf("%s allocation failure points: %ld\n", look.name, points);
        EXPECT_GE(points, look.leastPoints) << "the section, segment and packet lists";
    }
}

/* The state folder holding kBoard's journals as an operator meets them:
 * one pending, one set aside as superseded, one as damaged (each a whole
 * journal of two records), and nothing else of the board. */
class JournalFolder {
public:
    JournalFolder() { EXPECT_TRUE(orvane::stateFolderOf(QELD_DOOR, folder)); }
    ~JournalFolder() { clear(); }

    void fill() {
        clear();
        for (orvane::SetAsideReason reason : {orvane::SetAsideReason::Superseded, orvane::SetAsideReason::Damaged}) {
            ASSERT_TRUE(write());
            ASSERT_TRUE(orvane::MigrationJournal::setAsideAt(folder, addressOf(kBoard), reason));
        }
        ASSERT_TRUE(write());
    }
    std::vector<std::string> files() const {
        std::vector<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(folder.text))
            if (entry.path().filename().string().rfind(prefix(), 0) == 0) found.push_back(entry.path().string());
        std::sort(found.begin(), found.end());
        return found;
    }

    orvane::StatePath folder;

private:
    std::string prefix() const {
        char name[32];
        std::snprintf(name, sizeof name, "%08X.journal", addressOf(kBoard));
        return name;
    }
    bool write() {
        const unsigned char payload[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
        const tag_cell_t tag{};
        orvane::MigrationJournal journal;
        return journal.begin(addressOf(kBoard), 1, segment_t{}, 2, 32) && journal.addPacket(tag, payload, 16) &&
               journal.addPacket(tag, payload + 8, 8) && journal.write(folder);
    }
    void clear() {
        for (const std::string& file : files()) std::filesystem::remove(file);
    }
};

/* The journal looks with every allocation refused in turn. Listing and
 * discarding use fixed path buffers and the caller's array: all they may
 * meet is a refused per-thread cache (of the state folder, of the lock
 * file), which they do without, so they give the clean result. A read
 * refused its file, packet or payload memory fails with FRU_BAD_DATA
 * before any record is handed out. A discard either removed its file (0)
 * or failed and left it. */
/* Runs a journal call watched for throwing allocations. */
int watched(const std::function<int()>& call) {
    allocation_control::watchThrowing(true);
    const int rc = call();
    allocation_control::watchThrowing(false);
    return rc;
}

TEST_F(AllocationFailures, TheJournalLooksFailCleanlyUnderRefusals) {
    allocation_control::forgetThrowing();
    JournalFolder journals;
    OrvaneJournalFile files[2];
    int count = 2;
    auto list = [&] {
        count = 2;
        return watched([&] { return orvane.listJournals(kBoard, files, count); });
    };
    journals.fill();
    const std::vector<std::string> all = journals.files();
    ASSERT_EQ(all.size(), 3u);
    auto expectListed = [&](int rc) {
        ASSERT_EQ(rc, FRU_BUFFER_TOO_SMALL);
        EXPECT_EQ(count, 3);
        EXPECT_EQ(files[0].path, all[0]) << "the pending journal sorts first";
        EXPECT_EQ(files[0].state, ORVANE_JOURNAL_PENDING);
        EXPECT_EQ(files[1].path, all[1]);
        EXPECT_EQ(files[1].state, ORVANE_JOURNAL_DAMAGED);
    };
    const long listPoints = sweepAllocations([] {}, list, [&](long, int rc) { expectListed(rc); });
    expectListed(list());

    int records = 0;
    unsigned address = 0;
    auto tally = [](const OrvaneJournalRecord&, void* context) { ++*static_cast<int*>(context); };
    long readPoints = 0;
    for (const std::string& file : all) {
        SCOPED_TRACE(file);
        const long points = sweepAllocations(
            [&] { records = 0; }, [&] { return watched([&] { return orvane.readJournal(file.c_str(), tally, &records, address); }); },
            [&](long n, int rc) {
                EXPECT_EQ(rc, FRU_BAD_DATA) << "allocation " << n;
                EXPECT_EQ(records, 0) << "no record of a journal not read whole";
            });
        EXPECT_EQ(points, 3) << "the file's bytes, the packet array, the payload pool";
        readPoints += points;
        records = 0;
        EXPECT_EQ(orvane.readJournal(file.c_str(), tally, &records, address), FRU_SUCCESS);
        EXPECT_EQ(records, 2);
        EXPECT_EQ(address, addressOf(kBoard));
    }

    long discardPoints = 0;
    for (int which : {0, 1}) {
        SCOPED_TRACE(which);
        std::string path;
        auto setUp = [&] {
            journals.fill();
            ASSERT_EQ(list(), FRU_BUFFER_TOO_SMALL);
            path = files[which].path;
        };
        discardPoints += sweepAllocations(setUp, [&] { return watched([&] { return orvane.discardJournal(path.c_str()); }); },
                                          [&](long n, int rc) {
                                              EXPECT_TRUE(rc == FRU_SUCCESS || rc == FRU_WRITE_FAILED) << n << ": " << rc;
                                              EXPECT_EQ(std::filesystem::exists(path), rc != FRU_SUCCESS);
                                          });
        setUp();
        ASSERT_EQ(orvane.discardJournal(path.c_str()), FRU_SUCCESS);
        EXPECT_FALSE(std::filesystem::exists(path));
        EXPECT_EQ(journals.files().size(), 2u);
    }
    EXPECT_EQ(allocation_control::throwingAllocations(), 0) << "an allocation that can throw out of the library";
    std::printf("journal allocation failure points: list %ld, read %ld, discard %ld\n", listPoints, readPoints,
                discardPoints);
}

} // namespace
