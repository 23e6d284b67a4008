// A journal never reverts a later write: a migration dies before each of
// its daemon calls in turn, the FRU is then changed by a writer that does
// not know the journal (maintenance off, in another state folder, as a
// process configured apart would be) or restored by a program that declares it (beginRestore),
// and the next enumeration recovers. Whatever the later write put there
// stays; a journal it outdated is set aside as superseded, never applied.
#include <gtest/gtest.h>

#include <cstdio>

#include "child_process.h"
#include "migration_journal.h"
#include "migration_scenario.h"
#include "scoped_options.h"
#include "qeld_store_kinds.h"

namespace {

using namespace migration_test;

const ContainerInfo_t kBoard = fru(8, 3);
constexpr uint32_t kMarker = 0x5A5A0000;

class JournalSupersede : public LayoutFixture {
protected:
    DoorToScratch door;

    void SetUp() override {
        ASSERT_FALSE(door.path().empty());
        reinstall();
        qeld::resetCalls();
        readRecords(orvane, kBoard);
        migrationCalls = qeld::calls(qeld::Op::Any);
        migrated = stored(kBoard);
    }

    void reinstall() {
        installFru(kBoard, outdatedSection());
        std::remove(journalFile(kBoard).c_str());
    }

    /* The migration of a fresh process, dead before call `call`. */
    void dieBefore(uint64_t call) {
        const pid_t child = qeld_test::spawn([&] {
            orvane.refreshContainerCache(kBoard);
            qeld::crashAt(qeld::Op::Any, call);
            readRecords(orvane, kBoard);
            return true;
        });
        (void)qeld_test::exitedCleanly(child); /* it dies: only the wait matters */
        orvane.refreshContainerCache(kBoard);
    }

    /* An append by a writer that maintains nothing and knows no journal
     * (its state folder is another: a writer that sees the journal writes
     * nothing while it is pending): true when it was acknowledged. */
    bool appendUnmaintained(uint32_t word) {
        int rc;
        {
            options_test::ScopedOptions unmaintained;
            unmaintained.maintenance(false);
            if (!unmaintained.stateFolder(otherFolder.path() + "/state")) return false;
            orvane.refreshContainerCache(kBoard);
            FruPowerEventRec event{word, 7};
            rc = orvane.updatePowerEventRec(kBoard, &event, sizeof event, APPEND_ENTRY);
        }
        orvane.refreshContainerCache(kBoard);
        return rc == 0;
    }

    bool holdsEvent(uint32_t word) {
        orvane.refreshContainerCache(kBoard);
        FruPowerEventRec events[50];
        int count = 50;
        if (orvane.getPowerEventRecS(kBoard, events, count) != 0) return false;
        for (int i = 0; i < count; ++i)
            if (events[i].eventWord == word) return true;
        return false;
    }

    qeld::Container migrated;
    uint64_t migrationCalls = 0;
    ScratchDirectory otherFolder;
};

TEST_F(JournalSupersede, AWriterAfterAKillIsNeverRevertedByTheJournal) {
    int journaled = 0, acknowledged = 0, reverted = 0, superseded = 0;
    for (uint64_t call = 1; call <= migrationCalls; ++call) {
        SCOPED_TRACE("killed before call " + std::to_string(call));
        reinstall();
        dieBefore(call);
        journaled += std::filesystem::exists(journalFile(kBoard));
        const int asideBefore = setAsideJournals(kBoard, ".superseded");
        const uint32_t word = kMarker + uint32_t(call);
        if (!appendUnmaintained(word)) continue; /* no record to write into: nothing to revert */
        ++acknowledged;
        const bool kept = holdsEvent(word);
        EXPECT_TRUE(kept) << "the acknowledged append survives recovery";
        reverted += !kept;
        superseded += setAsideJournals(kBoard, ".superseded") - asideBefore;
        EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
    }
    std::printf("kill points: %llu, journal left: %d, later appends acknowledged: %d, superseded: %d, reverted: %d\n",
                (unsigned long long)migrationCalls, journaled, acknowledged, superseded, reverted);
    EXPECT_GT(superseded, 0) << "some kills left a journal the append outdated";
}

TEST_F(JournalSupersede, ARestoreAfterAKillSupersedesThePendingJournal) {
    qeld::Container newer = migrated;
    qeld::Segment* pe = nullptr;
    for (qeld::Segment& seg : newer.sections.at(1).segments)
        if (seg.name == "PE") pe = &seg;
    ASSERT_NE(pe, nullptr);
    pe->packets.at(0) = recordPacket(kPowerEvents, 77);
    int journaled = 0, reverted = 0;
    for (uint64_t call = 1; call <= migrationCalls; ++call) {
        SCOPED_TRACE("killed before call " + std::to_string(call));
        reinstall();
        dieBefore(call);
        const bool pending = std::filesystem::exists(journalFile(kBoard));
        journaled += pending;
        const int asideBefore = setAsideJournals(kBoard, ".superseded");
        ASSERT_EQ(orvane.beginRestore(kBoard), 0);
        qeld::putContainer(addressOf(kBoard), newer);
        ASSERT_EQ(orvane.endRestore(kBoard), 0);
        EXPECT_EQ(setAsideJournals(kBoard, ".superseded") - asideBefore, pending ? 1 : 0);
        readRecords(orvane, kBoard);
        const bool kept = qeld_test::sameContent(newer, stored(kBoard));
        EXPECT_SAME_CONTENT(newer, stored(kBoard));
        reverted += !kept;
    }
    std::printf("kill points: %llu, journal left: %d, restores reverted: %d\n", (unsigned long long)migrationCalls,
                journaled, reverted);
    EXPECT_GT(journaled, 0);
}

TEST_F(JournalSupersede, AJournalWithoutADigestIsJudgedByItsOwnRecords) {
    // A journal of this format written before the digest existed: the
    // states it may have left are derived from its records. Untouched, it
    // is finished; written over, it is set aside.
    uint64_t lastJournaled = 0;
    for (bool writtenOver : {false, true}) {
        SCOPED_TRACE(writtenOver ? "written over" : "untouched");
        /* The latest kill that leaves a journal: every record placed. */
        for (uint64_t call = lastJournaled ? lastJournaled : migrationCalls; call > 0; --call) {
            reinstall();
            dieBefore(call);
            lastJournaled = call;
            if (std::filesystem::exists(journalFile(kBoard))) break;
        }
        ASSERT_TRUE(std::filesystem::exists(journalFile(kBoard)));
        orvane::MigrationJournal journal;
        orvane::StatePath folder;
        ASSERT_TRUE(orvane::stateFolderOf(QELD_DOOR, folder));
        ASSERT_EQ(journal.load(folder, addressOf(kBoard)), orvane::MigrationJournal::LoadResult::Loaded);
        ASSERT_TRUE(journal.hasDigest());
        orvane::MigrationJournal old;
        ASSERT_TRUE(old.begin(journal.address(), journal.section(), journal.segment(), journal.packetCount(), 1u << 16));
        for (int i = 0; i < journal.packetCount(); ++i)
            ASSERT_TRUE(old.addPacket(journal.packet(i).tag, journal.packet(i).payload, journal.packet(i).length));
        old.setPreexisting(journal.preexisting());
        ASSERT_TRUE(old.setFingerprint(stored(kBoard).sections.at(0).segments.at(0).packets.at(0).payload.data(), 183));
        ASSERT_TRUE(old.write(folder));
        if (writtenOver) {
            ASSERT_TRUE(appendUnmaintained(kMarker));
        }
        readRecords(orvane, kBoard);
        EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
        if (writtenOver) {
            EXPECT_TRUE(holdsEvent(kMarker));
            EXPECT_EQ(setAsideJournals(kBoard, ".superseded"), 1);
        } else {
            EXPECT_SAME_CONTENT(migrated, stored(kBoard));
        }
        for (const auto& entry : std::filesystem::directory_iterator(journalFile(kBoard).substr(
                 0, journalFile(kBoard).rfind('/'))))
            if (entry.path().filename().string().find(".superseded") != std::string::npos)
                std::filesystem::remove(entry.path());
    }
}

} // namespace
