// A migration of an outdated "FD" on the file store loses nothing to a
// crash or to other processes: a child process dies before each daemon
// call of the migration in turn and at random moments, two and four
// processes first use the outdated FRU at once, and the disk fills during
// the migration. After each, a fresh look at the FRU finds the container
// exactly as a clean migration leaves it and every record as it reads then.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "scoped_options.h"
#include "child_process.h"
#include "migration_scenario.h"
#include "qeld_image_files.h"
#include "qeld_store_kinds.h"

namespace {

using namespace migration_test;
using qeld_test::spawn;

const ContainerInfo_t kBoard = fru(8, 3);

int waitFor(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

class MigrationCrash : public LayoutFixture {
protected:
    DoorToScratch door;

    void SetUp() override {
        ASSERT_FALSE(door.path().empty());
        installFru(kBoard, outdatedSection());
        before = stored(kBoard);
        beforeRecords = readWithoutMaintenance();
        orvane.refreshContainerCache(kBoard);
        qeld::resetCalls();
        migratedRecords = readRecords(orvane, kBoard);
        migrationCalls = qeld::calls(qeld::Op::Any);
        migrated = stored(kBoard);
        ASSERT_FALSE(qeld_test::sameContent(before, migrated)) << "the scenario migrates";
        ASSERT_EQ(beforeRecords, migratedRecords) << "a migration changes no record a reader sees";
    }

    /* The records as the outdated layout holds them. */
    Records readWithoutMaintenance() {
        Records r;
        {
            options_test::ScopedOptions off;
            off.maintenance(false);
            orvane.refreshContainerCache(kBoard);
            r = readRecords(orvane, kBoard);
        }
        orvane.refreshContainerCache(kBoard);
        return r;
    }

    void reinstall() {
        installFru(kBoard, outdatedSection());
        std::remove(journalFile(kBoard).c_str());
    }

    /* A fresh look after whatever happened: exactly the clean migration.
     * False (and the test failed) when anything differs. */
    bool expectCleanOutcome() {
        orvane.refreshContainerCache(kBoard);
        const bool sameRecords = readRecords(orvane, kBoard) == migratedRecords;
        const bool sameContent = qeld_test::sameContent(migrated, stored(kBoard));
        const bool journalGone = !std::filesystem::exists(journalFile(kBoard));
        EXPECT_TRUE(sameRecords) << "every record reads as after a clean migration";
        EXPECT_SAME_CONTENT(migrated, stored(kBoard));
        EXPECT_TRUE(journalGone) << "the journal is removed";
        return sameRecords && sameContent && journalGone;
    }

    /* A child that looks at the FRU as a fresh process would. */
    pid_t migrateInChild(uint64_t crashBeforeCall) {
        return spawn([&] {
            orvane.refreshContainerCache(kBoard);
            if (crashBeforeCall > 0) qeld::crashAt(qeld::Op::Any, crashBeforeCall);
            return readRecords(orvane, kBoard) == migratedRecords;
        });
    }

    qeld::Container before, migrated;
    Records beforeRecords, migratedRecords;
    uint64_t migrationCalls = 0;
};

TEST_F(MigrationCrash, ACrashBeforeAnyCallOfTheMigrationLosesNothing) {
    ASSERT_GT(migrationCalls, 20u);
    int crashes = 0, losses = 0;
    for (uint64_t call = 1; call <= migrationCalls + 1; ++call) {
        SCOPED_TRACE("crash before call " + std::to_string(call));
        reinstall();
        const int status = waitFor(migrateInChild(call));
        if (status == qeld::kCrashExitStatus) ++crashes;
        else EXPECT_EQ(status, 0) << "the child saw every record";
        if (!expectCleanOutcome()) ++losses;
        if (losses > 3) break;
    }
    std::printf("crash kill points: %d of %llu calls (each before the call, so after the one before); losses: %d\n",
                crashes, (unsigned long long)migrationCalls, losses);
    EXPECT_EQ(crashes, int(migrationCalls));
}

TEST_F(MigrationCrash, AKillAtARandomMomentLosesNothing) {
    constexpr int kTrials = 40;
    const auto start = std::chrono::steady_clock::now();
    reinstall();
    ASSERT_EQ(waitFor(migrateInChild(0)), 0);
    const auto span = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    std::mt19937 random(20261223);
    int killed = 0, losses = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        reinstall();
        const pid_t child = migrateInChild(0);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % (span.count() + 1)));
        kill(child, SIGKILL);
        if (waitFor(child) == 128 + SIGKILL) ++killed;
        if (!expectCleanOutcome()) ++losses;
        if (losses > 3) break;
    }
    std::printf("random kills: %d trials, %d killed mid-run (a clean run takes %lld us), losses: %d\n", kTrials,
                killed, (long long)span.count(), losses);
}

TEST_F(MigrationCrash, ProcessesFirstUsingTheOutdatedFRUAtOnceMigrateItOnce) {
    for (int processes : {2, 4}) {
        int losses = 0;
        for (int trial = 0; trial < 10; ++trial) {
            SCOPED_TRACE(std::to_string(processes) + " processes, trial " + std::to_string(trial));
            reinstall();
            int gate[2];
            ASSERT_EQ(pipe(gate), 0);
            std::vector<pid_t> children;
            for (int p = 0; p < processes; ++p)
                children.push_back(spawn([&] {
                    close(gate[1]);
                    char go;
                    if (read(gate[0], &go, 1) != 0) return false;
                    orvane.refreshContainerCache(kBoard);
                    return readRecords(orvane, kBoard) == migratedRecords;
                }));
            close(gate[0]);
            close(gate[1]); /* every child starts now */
            bool lost = false;
            for (pid_t child : children) {
                const int status = waitFor(child);
                EXPECT_EQ(status, 0) << "a process saw a record missing or changed";
                lost = lost || status != 0;
            }
            if (!expectCleanOutcome() || lost) ++losses;
        }
        std::printf("%d processes at once: 10 trials, losses: %d\n", processes, losses);
    }
}

TEST_F(MigrationCrash, AppendsToTheOldFDDuringTheMigrationAreAllKept) {
    // A writer whose list still shows the old layout (it lays out nothing)
    // appends while another process migrates: no append that returned 0
    // may be lost between the migration's reading of the old FD and its
    // deletion.
    constexpr int kTrials = 10, kAppends = 40;
    int losses = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        SCOPED_TRACE("trial " + std::to_string(trial));
        reinstall();
        const pid_t writer = spawn([&] {
            options_test::ScopedOptions off;
            off.maintenance(false);
            orvane.refreshContainerCache(kBoard);
            for (int i = 0; i < kAppends; ++i) {
                FruPowerEventRec event{uint32_t(0x5A000000 + i), uint8_t(i)};
                int rc = orvane.updatePowerEventRec(kBoard, &event, sizeof event, APPEND_ENTRY);
                if (rc == FRU_CACHE_INVALID) {
                    orvane.refreshContainerCache(kBoard);
                    rc = orvane.updatePowerEventRec(kBoard, &event, sizeof event, APPEND_ENTRY);
                }
                if (rc != 0) return false;
            }
            return true;
        });
        const pid_t migrator = spawn([&] {
            usleep(useconds_t(500 * trial));
            orvane.refreshContainerCache(kBoard);
            unsigned long long handle = 0;
            return orvane.getPacketHandle(kBoard, "ManR", "SD", 0, handle) == 0;
        });
        EXPECT_EQ(waitFor(writer), 0) << "every append succeeded";
        EXPECT_EQ(waitFor(migrator), 0);
        orvane.refreshContainerCache(kBoard);
        FruPowerEventRec events[50];
        int count = 50;
        ASSERT_EQ(orvane.getPowerEventRecS(kBoard, events, count), 0);
        int found = 0;
        for (int i = 0; i < count; ++i) found += (events[i].eventWord & 0xFF000000u) == 0x5A000000u;
        EXPECT_EQ(found, kAppends) << "appends kept";
        if (found != kAppends) ++losses;
    }
    std::printf("appends during a migration: %d trials of %d appends, trials with a loss: %d\n", kTrials, kAppends,
                losses);
}

TEST_F(MigrationCrash, ADiskThatFillsDuringTheMigrationLeavesTheOldLayoutReadable) {
    reinstall();
    struct stat image {};
    ASSERT_EQ(stat(qeld_test::imagePathOf(door.path(), addressOf(kBoard)).c_str(), &image), 0);
    // No file may grow past the image as it is: the new layout's first
    // bigger image write fails as a full disk fails it.
    const pid_t child = spawn([&] {
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{rlim_t(image.st_size), rlim_t(image.st_size)};
        setrlimit(RLIMIT_FSIZE, &limit);
        orvane.refreshContainerCache(kBoard);
        return readRecords(orvane, kBoard) == beforeRecords;
    });
    EXPECT_EQ(waitFor(child), 0) << "every record stays readable";
    EXPECT_SAME_CONTENT(before, stored(kBoard));
    EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
    expectCleanOutcome(); /* with room again, the migration completes */
}

} // namespace
