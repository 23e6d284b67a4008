// Which journals recovery applies: only a regular file of one link, owned
// by root or by us and writable by no one else. A crafted one is set aside
// unapplied; one that cannot be opened or read (EIO, EMFILE, EACCES, a
// symbolic link or a folder at its path), or set aside, keeps the container
// exactly as it stands and readable, and loses nothing once it can be read
// again. A migration that can neither finish nor roll back leaves the
// container listed, its records in flight read from the journal, and
// writes nothing more until its next enumeration. Killed before each of its
// daemon calls in turn, a migration leaves a journal that, while it cannot
// be read, refuses every writer (FRU_JOURNAL_PENDING, the journal named),
// and loses nothing once it can be.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>

#include "child_process.h"
#include "faulty_file_system.h"
#include "migration_scenario.h"
#include "qeld_store_kinds.h"

namespace {

using namespace migration_test;

const ContainerInfo_t kBoard = fru(8, 3);

using Call = FaultyFileSystem::Call;

/* Fails one kind of call on the journal's own path with an errno (an open:
 * to read it). */
std::unique_ptr<FaultyFileSystem> failingJournal(Call call, int error) {
    auto files = std::make_unique<FaultyFileSystem>();
    files->fail(call, error, journalFile(kBoard), call == Call::Open);
    return files;
}

// The counters keep adding up over the run, so tests take one reading before and one after and
// compare the difference.
OrvaneJournalStatistics journalStatistics() {
    OrvaneJournalStatistics s{};
    EXPECT_EQ(Orvane::createOrvane()->getJournalStatistics(s), 0);
    return s;
}

class JournalTrust : public LayoutFixture {
protected:
    void SetUp() override {
        installFru(kBoard, outdatedSection());
        // Reading the records is what migrates the outdated section, so the container is stored
        // only after it. Both serve as the reference for a migration that lost nothing.
        migratedRecords = readRecords(orvane, kBoard);
        migrated = stored(kBoard);
    }

    /* A migration cut off after the old "FD" was deleted, which could not
     * be put back either: the records are in the journal alone. */
    void interruptAfterTheDeletion() {
        // Earlier rounds leave the board migrated or damaged, so each one starts again from the
        // outdated section.
        installFru(kBoard, outdatedSection());
        stopAfterTheFDDeletion(orvane, kBoard);
        ASSERT_TRUE(std::filesystem::exists(journalFile(kBoard)));
        ASSERT_EQ(findSegment(stored(kBoard).sections.at(1), "FD"), nullptr);
    }

    void removeSetAside() {
        const std::string journal = journalFile(kBoard);
        // The added dot spares the journal itself: for "x.journal" only names such as
        // "x.journal.untrusted-1" match. Clearing them lets the next round count exactly one.
        const std::string name = journal.substr(journal.rfind('/') + 1) + ".";
        for (const auto& entry : std::filesystem::directory_iterator(journal.substr(0, journal.rfind('/'))))
            if (entry.path().filename().string().rfind(name, 0) == 0) std::filesystem::remove(entry.path());
    }

    qeld::Container migrated;
    Records migratedRecords;
};

TEST_F(JournalTrust, ACraftedJournalIsSetAsideUnapplied) {
    struct Craft {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Craft crafts[] = {
        {"group-writable", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0620), 0); }},
        {"writable by others", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0602), 0); }},
        {"a second link", [](const std::string& path) { ASSERT_EQ(link(path.c_str(), (path + "-other").c_str()), 0); }},
    };
    for (const Craft& craft : crafts) {
        SCOPED_TRACE(craft.name);
        interruptAfterTheDeletion();
        craft.make(journalFile(kBoard));
        const OrvaneJournalStatistics before = journalStatistics();
        const Records records = readRecords(orvane, kBoard);
        EXPECT_FALSE(records == migratedRecords) << "the journal's records were not applied";
        EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
        EXPECT_EQ(setAsideJournals(kBoard, ".untrusted-"), 1);
        EXPECT_EQ(journalStatistics().setAsideUntrusted - before.setAsideUntrusted, 1u);
        std::remove((journalFile(kBoard) + "-other").c_str());
        removeSetAside();
    }
}

/* Another user's file at the journal's name may be that user's own
 * journal: it is neither used nor moved, and the container waits, listed
 * as untrusted, until its owner's next use or root's discard. */
TEST_F(JournalTrust, AnotherUsersFileAtTheJournalsNameIsLeftAloneAndHoldsTheContainer) {
    interruptAfterTheDeletion();
    const std::string journal = journalFile(kBoard);
    const qeld::Container interrupted = stored(kBoard);
    ASSERT_EQ(chown(journal.c_str(), 65534, 65534), 0);
    const Records records = readRecords(orvane, kBoard);
    EXPECT_FALSE(records == migratedRecords) << "not applied";
    EXPECT_SAME_CONTENT(interrupted, stored(kBoard)); /* nothing laid over the records in flight */
    EXPECT_TRUE(std::filesystem::exists(journal)) << "left where it is";
    EXPECT_EQ(setAsideJournals(kBoard, ".untrusted-"), 0);
    OrvaneJournalFile files[4];
    int count = 4;
    ASSERT_EQ(0, orvane.listJournals(kBoard, files, count));
    ASSERT_EQ(1, count);
    EXPECT_EQ(ORVANE_JOURNAL_UNTRUSTED, files[0].state);
    /* Its owner's use (here: the file given back) finishes the migration. */
    ASSERT_EQ(chown(journal.c_str(), geteuid(), getegid()), 0);
    orvane.refreshContainerCache(kBoard);
    EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords);
    EXPECT_FALSE(std::filesystem::exists(journal));
}

TEST_F(JournalTrust, AJournalThatCannotBeReadLeavesTheContainerAsItStandsUntilItCan) {
    struct Case {
        const char* name;
        std::function<std::unique_ptr<FaultyFileSystem>(const std::string&)> make;
        std::function<void(const std::string&)> undo;
    };
    const std::string aside = journalFile(kBoard) + "-elsewhere";
    auto failing = [](Call call, int error) {
        return [call, error](const std::string&) { return failingJournal(call, error); };
    };
    auto none = [](const std::string&) {};
    const Case cases[] = {
        {"EIO reading", failing(Call::Read, EIO), none},
        {"EMFILE opening", failing(Call::Open, EMFILE), none},
        {"EACCES opening", failing(Call::Open, EACCES), none},
        {"a symbolic link at its path",
         [&](const std::string& path) {
             std::filesystem::rename(path, aside);
             std::filesystem::create_symlink(aside, path);
             return nullptr;
         },
         [&](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::rename(aside, path);
         }},
        {"a folder at its path",
         [&](const std::string& path) {
             std::filesystem::rename(path, aside);
             std::filesystem::create_directory(path);
             return nullptr;
         },
         [&](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::rename(aside, path);
         }},
        {"untrusted, and the rename refused", failing(Call::Rename, EPERM), none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interruptAfterTheDeletion();
        const std::string path = journalFile(kBoard);
        const bool untrusted = std::string(c.name).rfind("untrusted", 0) == 0;
        if (untrusted) {
            ASSERT_EQ(chmod(path.c_str(), 0666), 0);
        }
        const qeld::Container before = stored(kBoard);
        const OrvaneJournalStatistics countedBefore = journalStatistics();
        {
            std::unique_ptr<FaultyFileSystem> fault = c.make(path);
            for (int look = 0; look < 2; ++look) {
                orvane.refreshContainerCache(kBoard);
                man_rec man;
                EXPECT_EQ(orvane.getManRec(kBoard, &man, sizeof man), 0) << "readable";
                bool present = false;
                EXPECT_EQ(orvane.hasContainer(kBoard, present), 0);
                EXPECT_TRUE(present);
                FruPowerEventRec event{0x11, 1};
                EXPECT_NE(orvane.updatePowerEventRec(kBoard, &event, sizeof event, APPEND_ENTRY), 0)
                    << "no fresh record to write into";
            }
            EXPECT_SAME_CONTENT(before, stored(kBoard));
        }
        const OrvaneJournalStatistics counted = journalStatistics();
        EXPECT_GE(untrusted ? counted.pendingUntrusted - countedBefore.pendingUntrusted
                            : counted.pendingUnreadable - countedBefore.pendingUnreadable,
                  2u)
            << "counted at every enumeration";
        c.undo(path);
        if (untrusted) {
            ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        }
        orvane.refreshContainerCache(kBoard);
        EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords) << "nothing lost once it can be read";
        EXPECT_SAME_CONTENT(migrated, stored(kBoard));
        EXPECT_FALSE(std::filesystem::exists(path));
    }
}

TEST_F(JournalTrust, AMigrationThatCanNeitherFinishNorRollBackWritesNoMore) {
    installFru(kBoard, outdatedSection());
    std::remove(journalFile(kBoard).c_str());
    // Every write refused once the old "FD" is gone.
    qeld::injectFault(qeld::Op::AddSegment, 1, QELD_WRITE_SEEPROM_FAILED, true);
    qeld::injectFault(qeld::Op::AppendPacket, 1, QELD_WRITE_SEEPROM_FAILED, true);
    qeld::injectFault(qeld::Op::UpdatePayload, 1, QELD_WRITE_SEEPROM_FAILED, true);
    man_rec man;
    EXPECT_EQ(orvane.getManRec(kBoard, &man, sizeof man), 0) << "ManR from the intact section";
    ASSERT_TRUE(std::filesystem::exists(journalFile(kBoard)));
    const uint64_t writes = qeld::calls(qeld::Op::AddSegment) + qeld::calls(qeld::Op::DeleteSegment) +
                            qeld::calls(qeld::Op::AppendPacket) + qeld::calls(qeld::Op::UpdatePayload);
    for (int call = 0; call < 5; ++call) EXPECT_EQ(orvane.getManRec(kBoard, &man, sizeof man), 0);
    EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords) << "the records in flight, from the journal";
    bool present = false;
    EXPECT_EQ(orvane.hasContainer(kBoard, present), 0);
    EXPECT_TRUE(present);
    EXPECT_EQ(qeld::calls(qeld::Op::AddSegment) + qeld::calls(qeld::Op::DeleteSegment) +
                  qeld::calls(qeld::Op::AppendPacket) + qeld::calls(qeld::Op::UpdatePayload),
              writes)
        << "no write until the next enumeration";
    // A writer has the recovery tried once more, and writes nothing of its
    // own while the journal stays.
    FruPowerEventRec event{0x11, 1};
    EXPECT_EQ(orvane.updatePowerEventRec(kBoard, &event, sizeof event, APPEND_ENTRY), FRU_JOURNAL_PENDING);
    OrvaneLockFailure why{};
    why.size = sizeof why;
    ASSERT_EQ(Orvane::getLastLockFailure(why), 0);
    EXPECT_STREQ(why.lock, "journal");
    EXPECT_EQ(std::string(why.path), journalFile(kBoard));
    qeld::clearFaults();
    orvane.refreshContainerCache(kBoard);
    EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords) << "finished from the journal";
    EXPECT_SAME_CONTENT(migrated, stored(kBoard));
}

TEST_F(JournalTrust, AMigrationPutBackCountsAsARollbackNotAMigration) {
    installFru(kBoard, outdatedSection());
    const qeld::Container before = stored(kBoard);
    OrvaneStatistics counted{};
    ASSERT_EQ(orvane.getStatistics(counted), 0);
    // Only the second AddSegment fails, so the calls that put the old section back go through,
    // unlike in the test before.
    qeld::injectFault(qeld::Op::AddSegment, 2, QELD_NO_SPACE); /* "PE", after the new "FD" */
    unsigned long long handle = 0;
    // The lookup sets off the migration and must still succeed after it has been undone.
    EXPECT_EQ(orvane.getPacketHandle(kBoard, "ManR", "SD", 0, handle), 0);
    OrvaneStatistics now{};
    ASSERT_EQ(orvane.getStatistics(now), 0);
    EXPECT_EQ(now.rollbacks - counted.rollbacks, 1u);
    EXPECT_EQ(now.migrations, counted.migrations);
    EXPECT_SAME_CONTENT(before, stored(kBoard));
    EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
}

} // namespace

namespace {

// The lister reads back the names the writer gives: addresses with the
// hex digits A-F (kind 10 and above) among them.
TEST_F(JournalTrust, AJournalIsListedAndDiscardableWhateverDigitsItsAddressHas) {
    // Kinds 10 and 13 are A and D in hexadecimal, while 8 stays a decimal digit.
    for (const ContainerInfo_t ci : {fru(10), fru(13, 7), fru(8, 3)}) {
        SCOPED_TRACE(journalFile(ci));
        // The content is no real journal; listing and discarding have to work from the name.
        std::ofstream(journalFile(ci)) << "journal";
        OrvaneJournalFile files[2];
        // Goes in as the room in files and comes back as the number found. With room for two, a
        // stray second journal would show.
        int count = 2;
        ASSERT_EQ(orvane.listJournals(ci, files, count), 0);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(files[0].path, journalFile(ci));
        EXPECT_EQ(files[0].state, ORVANE_JOURNAL_PENDING);
        EXPECT_EQ(orvane.discardJournal(files[0].path), 0);
        EXPECT_FALSE(std::filesystem::exists(journalFile(ci)));
    }
}

} // namespace

namespace {

std::string slurpFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The same on the file store, where a killed process leaves its writes. */
class PendingJournalKills : public JournalTrust {
protected:
    DoorToScratch door;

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

    /* Every record writer once: how many were refused as pending. */
    int writersRefused() {
        FruInstallRec install{};
        install.installWord1 = 0x1234;
        FruSoftErrRec softError{0x55, 1, 2, {}};
        FruPowerEventRec event{0x66, 3};
        FruPowerSummaryRec summary{1, 2, 3, 4};
        FruTemperatureRec temperature{};
        temperature.historyWord = 0x77;
        const int results[] = {
            orvane.updateInstallationRec(kBoard, &install, sizeof install, APPEND_ENTRY),
            orvane.updateSoftErrRec(kBoard, &softError, sizeof softError, APPEND_ENTRY),
            orvane.updatePowerEventRec(kBoard, &event, sizeof event, APPEND_ENTRY),
            orvane.updatePowerSummaryRec(kBoard, &summary, sizeof summary),
            orvane.updateTemperatureRec(kBoard, &temperature, sizeof temperature),
        };
        int refused = 0;
        for (int rc : results) {
            EXPECT_EQ(rc, FRU_JOURNAL_PENDING);
            refused += rc == FRU_JOURNAL_PENDING;
        }
        return refused;
    }
};

TEST_F(PendingJournalKills, NoWriteLandsWhileTheJournalCannotBeReadAndNothingIsLostOnceItCan) {
    installFru(kBoard, outdatedSection());
    std::remove(journalFile(kBoard).c_str());
    qeld::resetCalls();
    readRecords(orvane, kBoard);
    const uint64_t calls = qeld::calls(qeld::Op::Any);
    struct Fault {
        const char* name;
        Call call;
        int error;
    };
    const Fault faults[] = {{"EIO reading", Call::Read, EIO},
                            {"EMFILE opening", Call::Open, EMFILE},
                            {"EACCES opening", Call::Open, EACCES}};
    int journaled = 0, cases = 0, refused = 0, lost = 0;
    for (uint64_t call = 1; call <= calls; ++call) {
        SCOPED_TRACE("killed before call " + std::to_string(call));
        installFru(kBoard, outdatedSection());
        std::remove(journalFile(kBoard).c_str());
        dieBefore(call);
        if (!std::filesystem::exists(journalFile(kBoard))) continue;
        ++journaled;
        const qeld::Container left = stored(kBoard);
        const std::string journal = slurpFile(journalFile(kBoard));
        for (const Fault& fault : faults) {
            SCOPED_TRACE(fault.name);
            ++cases;
            install(kBoard, left);
            {
                std::ofstream(journalFile(kBoard), std::ios::binary | std::ios::trunc) << journal;
            }
            ASSERT_EQ(chmod(journalFile(kBoard).c_str(), 0600), 0);
            {
                const auto failing = failingJournal(fault.call, fault.error);
                refused += writersRefused();
                OrvaneLockFailure why{};
                why.size = sizeof why;
                EXPECT_EQ(Orvane::getLastLockFailure(why), 0);
                EXPECT_STREQ(why.lock, "journal");
                EXPECT_EQ(std::string(why.path), journalFile(kBoard));
                EXPECT_SAME_CONTENT(left, stored(kBoard));
            }
            orvane.refreshContainerCache(kBoard);
            const bool kept = readRecords(orvane, kBoard) == migratedRecords;
            EXPECT_TRUE(kept) << "nothing lost once it can be read";
            lost += !kept;
            EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
        }
    }
    std::printf("kill points: %llu, journal left: %d, cases (x EIO, EMFILE, EACCES): %d, writes refused: %d, "
                "cases that lost records: %d\n",
                (unsigned long long)calls, journaled, cases, refused, lost);
    EXPECT_GT(journaled, 0);
    EXPECT_EQ(lost, 0);
}

TEST_F(JournalTrust, CheckSegmentsNeverJournalsOverAPendingJournal) {
    interruptAfterTheDeletion();
    const std::string journal = slurpFile(journalFile(kBoard));
    installFru(kBoard, outdatedSection()); /* an outdated "FD" again, its own journal still pending */
    const qeld::Container before = stored(kBoard);
    std::vector<segment_t> segs = segmentList(kBoard, 1);
    unsigned long long secHdl = sectionHandle(kBoard, 1);
    std::bitset<6> created;
    std::bitset<10> salvaged;
    SalvageBuffers buffers;
    EXPECT_EQ(orvane.checkSegments(kBoard, secHdl, segs.data(), int(segs.size()), created, salvaged, buffers.slots, 10),
              0);
    EXPECT_SAME_CONTENT(before, stored(kBoard));
    EXPECT_EQ(slurpFile(journalFile(kBoard)), journal) << "the pending journal is not written over";
}

} // namespace
