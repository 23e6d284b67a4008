// The migration journal in one process: a daemon that fails from some call
// of the migration on, for every call; a journal left behind and then met
// by a replaced board or damaged; a state folder that cannot be written;
// and the layouts a migration must carry over whole (a current "FD" beside
// the old one, the records of the container read through "FE", packets the
// library does not know).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "scoped_options.h"
#include "migration_scenario.h"

namespace {

using namespace migration_test;

// Reading a board's records is what makes the library enumerate the container and migrate an
// outdated "FD", so these tests steer the migration through ordinary reads. The fixture first lets
// one migration run undisturbed and keeps its records, its stored content and its number of store
// calls as the reference. Most tests then put the outdated section back, disturb the store, the
// journal or the options, and compare what a later read leaves behind with that reference. Faults
// have to be cleared and the container cache refreshed before that later read, or it would not
// enumerate a working store.
const ContainerInfo_t kBoard = fru(8, 3);

class MigrationJournal : public LayoutFixture {
protected:
    // The counter is reset after the install, so migrationCalls covers just what readRecords
    // causes. That includes the plain reads that follow the migration, and the fault loop
    // therefore walks through those too.
    void SetUp() override {
        installFru(kBoard, outdatedSection());
        qeld::resetCalls();
        migratedRecords = readRecords(orvane, kBoard);
        migrationCalls = qeld::calls(qeld::Op::Any);
        migrated = stored(kBoard);
    }

    // An earlier interrupted run may have left a journal, and the next enumeration would act on it
    // instead of starting anew. The result of the removal is ignored because usually there is no
    // such file.
    void reinstall() {
        installFru(kBoard, outdatedSection());
        std::remove(journalFile(kBoard).c_str());
    }

    /* A migration cut off after the old "FD" was deleted: no segment can be
     * added from then on, so it cannot even be put back. */
    void interruptAfterTheDeletion() {
        reinstall();
        // Deleting is not an AddSegment call, so the old "FD" still goes; the first attempt to add
        // a segment fails, and so does each later one until the faults are cleared.
        qeld::injectFault(qeld::Op::AddSegment, 1, QELD_NO_SPACE, true);
        readRecords(orvane, kBoard);
        qeld::clearFaults();
        // Drops what the failed enumeration left in the cache, so that the caller's next read
        // enumerates again and meets the journal.
        orvane.refreshContainerCache(kBoard);
        ASSERT_TRUE(std::filesystem::exists(journalFile(kBoard))) << "the journal holds the records";
        // Section 0 is the manufacturing section and section 1 the writable one, which is the one
        // a migration rewrites.
        ASSERT_EQ(findSegment(stored(kBoard).sections.at(1), "FD"), nullptr) << "the old FD is gone";
    }

    qeld::Container migrated;
    Records migratedRecords;
    uint64_t migrationCalls = 0;
};

TEST_F(MigrationJournal, ADaemonFailingFromAnyCallOnLosesNothing) {
    int losses = 0;
    // The fault persists, so the passes shrink from the front: with 3 calls they would fail calls
    // 1 to 3, then 2 to 3, then 3 alone.
    for (uint64_t call = 1; call <= migrationCalls; ++call) {
        SCOPED_TRACE("every call from " + std::to_string(call) + " fails");
        reinstall();
        qeld::injectFault(qeld::Op::Any, call, QELD_WRITE_SEEPROM_FAILED, true);
        // The result is not looked at, since this read may fail; what counts is the state it
        // leaves for the next one.
        readRecords(orvane, kBoard);
        qeld::clearFaults();
        orvane.refreshContainerCache(kBoard);
        // This read has to come before the two checks below it: it is the enumeration that
        // finishes or repeats the migration and removes the journal.
        const bool sameRecords = readRecords(orvane, kBoard) == migratedRecords;
        const bool sameContent = qeld_test::sameContent(migrated, stored(kBoard));
        const bool journalGone = !std::filesystem::exists(journalFile(kBoard));
        EXPECT_TRUE(sameRecords);
        EXPECT_SAME_CONTENT(migrated, stored(kBoard));
        EXPECT_TRUE(journalGone);
        // The counter goes up only on a pass that lost something, and the fourth such pass ends
        // the loop, so a broken migration does not flood the log with one report per call.
        if (!(sameRecords && sameContent && journalGone) && ++losses > 3) break;
    }
    std::printf("persistent daemon failure: from each of %llu calls; losses: %d\n",
                (unsigned long long)migrationCalls, losses);
}

TEST_F(MigrationJournal, AJournalLeftBehindIsFinishedByTheNextEnumeration) {
    interruptAfterTheDeletion();
    // The comparison of records stands first because its read performs the recovery that the next
    // two lines inspect.
    EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords);
    EXPECT_SAME_CONTENT(migrated, stored(kBoard));
    EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
}

TEST_F(MigrationJournal, AReplacedBoardSetsTheJournalAsideUnapplied) {
    interruptAfterTheDeletion();
    // The replacement sits at the same address but has other manufacturing bytes (pattern 99),
    // which is how it differs from the board the journal was written for.
    qeld::Container replacement;
    replacement.sections.push_back(
        qeld_test::manufacturingSection(qeld_test::manRPacket(qeld_test::patternBytes(183, 99))));
    replacement.sections.push_back(qeld_test::writableSection());
    qeld::putContainer(addressOf(kBoard), replacement);
    orvane.refreshContainerCache(kBoard);

    FruPowerEventRec events[50];
    // Goes in as the room in the array and comes back as the number of entries, so 0 afterwards
    // means an empty history and not an untouched argument.
    int count = 50;
    EXPECT_EQ(orvane.getPowerEventRecS(kBoard, events, count), 0);
    EXPECT_EQ(count, 0) << "the new board's own history, empty";
    EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
    EXPECT_EQ(setAsideJournals(kBoard, ".foreign"), 1) << "kept for an operator, never deleted";
    // None of the old board's records may have leaked in: the section must equal the plain layout
    // of kind 8.
    EXPECT_SAME_SECTION(standardSection(8), stored(kBoard).sections.at(1));
}

TEST_F(MigrationJournal, ADamagedJournalIsSetAsideUnapplied) {
    interruptAfterTheDeletion();
    {
        // Opening for both input and output keeps the existing bytes, so the put replaces one byte
        // in the middle and leaves the length alone. The block closes the file, which flushes the
        // change before the library reads it.
        std::fstream journal(journalFile(kBoard), std::ios::in | std::ios::out | std::ios::binary);
        journal.seekp(40);
        journal.put('\x5A');
    }
    readRecords(orvane, kBoard);
    EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
    EXPECT_EQ(setAsideJournals(kBoard, ".damaged"), 1);
}

TEST_F(MigrationJournal, WithoutMaintenanceEveryRecordStaysReadableWhereItIs) {
    for (const bool noFolder : {true, false}) {
        SCOPED_TRACE(noFolder ? "no state folder" : "maintenance off");
        reinstall();
        const qeld::Container before = stored(kBoard);
        Records records;
        {
            options_test::ScopedOptions setting;
            // /dev/null is not a directory, so no folder can be created beneath it, whatever
            // rights the test runs with.
            if (noFolder) ASSERT_TRUE(setting.stateFolder("/dev/null/state"));
            else setting.maintenance(false);
            records = readRecords(orvane, kBoard);
        }
        // The reference records come from a migrated container, so equality here shows that a
        // reader gets the same values from either layout.
        EXPECT_EQ(records, migratedRecords) << "read from the old FD";
        EXPECT_SAME_CONTENT(before, stored(kBoard));
    }
}

/* Layouts the migration must carry over whole: where each old record ends. */
struct CarryCase {
    const char* name;
    ContainerInfo_t ci;
    qeld::Section writable;
    // The writable section after a single enumeration, including the segments the old one did not
    // have.
    qeld::Section expected;
};

std::vector<CarryCase> carryCases() {
    const qeld::Packet unknown = qeld::makePacket(192, 7, qeld_test::patternBytes(16, 7));
    const qeld::Packet manCopy = qeld_test::manRPacket(qeld_test::patternBytes(183, 8));
    const qeld::Packet secondTemperature = recordPacket(5, 9); /* instance 2: no home on kind 3 */
    std::vector<CarryCase> cases;
    // The records of the container of kind 0, first index 1 are read in "FE".
    qeld::Section fe = standardSection(0);
    // Events, summary and temperature move to "FE" while the installation record stays in the new
    // "FD"; the other segments keep their standard content.
    fe.segments[4] = segmentOf("FE", 316, {recordPacket(kPowerEvents, 2), recordPacket(kPowerSummary, 3),
                                           recordPacket(kTemperature0, 4)});
    fe.segments[0].packets[0] = recordPacket(kInstallation, 1);
    cases.push_back({"kind 0, first index 1: into FE", fru(0, 1),
                     qeld_test::writableSection(4096, {segmentOf("FD", 2000, {recordPacket(kInstallation, 1),
                                                                              recordPacket(kPowerEvents, 2),
                                                                              recordPacket(kPowerSummary, 3),
                                                                              recordPacket(kTemperature0, 4)})}),
                     fe});
    // A current FD beside the old one takes what it lacks; its own records win.
    qeld::Section merged = standardSection(3, 8192);
    // Both segments hold an installation record: 11 from the current "FD" stays and 1 is dropped.
    // Record 6 exists only in the old one and is added, and the events go to their own segment.
    // The section has 8192 bytes because the two "FD"s alone take 2949 + 2000 = 4949.
    merged.segments[0].packets = {recordPacket(kInstallation, 11), freshPacket(kSoftErrors),
                                  recordPacket(kEcoCurrent, 6)};
    merged.segments[1].packets[0] = recordPacket(kPowerEvents, 2);
    cases.push_back({"a current FD beside the old one", fru(3),
                     qeld_test::writableSection(
                         8192, {segmentOf("FD", 2949, {recordPacket(kInstallation, 11), freshPacket(kSoftErrors)}),
                                segmentOf("FD", 2000, {recordPacket(kInstallation, 1), recordPacket(kPowerEvents, 2),
                                                       recordPacket(kEcoCurrent, 6)})}),
                     merged});
    // Packets of no standard place on this FRU go with the new FD.
    qeld::Section carried = standardSection(3);
    carried.segments[0].packets = {recordPacket(kInstallation, 1), manCopy, unknown, secondTemperature,
                                   freshPacket(kSoftErrors)};
    cases.push_back({"unknown packets into the new FD", fru(3),
                     qeld_test::writableSection(
                         4096, {segmentOf("FD", 2000, {manCopy, recordPacket(kInstallation, 1), unknown,
                                                       secondTemperature})}),
                     carried});
    // Where the new layout never fits, the old FD stays exactly as it was.
    const qeld::Section tight = qeld_test::writableSection(
        2100, {segmentOf("FD", 2000, {manCopy, recordPacket(kInstallation, 1), unknown, secondTemperature,
                                      recordPacket(kPowerEvents, 2)})});
    cases.push_back({"no room: the old FD as it was", fru(3), tight, tight});
    return cases;
}

TEST_F(MigrationJournal, EveryOldPacketIsCarriedOverOrKept) {
    for (const CarryCase& c : carryCases()) {
        SCOPED_TRACE(c.name);
        installFru(c.ci, c.writable);
        unsigned long long handle = 0;
        // The lookup serves as a trigger for the enumeration. "ManR" lies in the other section, so
        // it is found even in the case where the migration cannot take place.
        ASSERT_EQ(orvane.getPacketHandle(c.ci, "ManR", "SD", 0, handle), 0);
        EXPECT_SAME_SECTION(c.expected, stored(c.ci).sections.at(1));
        EXPECT_FALSE(std::filesystem::exists(journalFile(c.ci)));
    }
}

} // namespace

namespace {

OrvaneStatistics statistics() {
    // A non-fatal check is used because the fatal ASSERT macros cannot appear in a function that
    // returns a value.
    OrvaneStatistics s{};
    EXPECT_EQ(Orvane::createOrvane()->getStatistics(s), 0);
    return s;
}

TEST_F(MigrationJournal, TheLibraryCountsWhatItDid) {
    reinstall();
    // The setup has already migrated once, so the test compares differences between snapshots and
    // not absolute counts.
    const OrvaneStatistics before = statistics();
    readRecords(orvane, kBoard);
    OrvaneStatistics after = statistics();
    EXPECT_EQ(after.migrations - before.migrations, 1u);
    EXPECT_EQ(after.enumerations - before.enumerations, 1u);

    OrvaneJournalStatistics journals{};
    ASSERT_EQ(orvane.getJournalStatistics(journals), 0);
    interruptAfterTheDeletion();
    const OrvaneStatistics interrupted = statistics();
    OrvaneJournalStatistics journalsAfter{};
    ASSERT_EQ(orvane.getJournalStatistics(journalsAfter), 0);
    EXPECT_EQ(interrupted.enumerationFailures, after.enumerationFailures) << "listed as it stands";
    EXPECT_EQ(journalsAfter.unfinishedMigrations - journals.unfinishedMigrations, 1u);
    readRecords(orvane, kBoard);
    // Taken again after the recovery, so that it also serves as the baseline for the daemon error
    // provoked below.
    after = statistics();
    EXPECT_EQ(after.journalRecoveries - interrupted.journalRecoveries, 1u);

    qeld::injectFault(qeld::Op::GetPayload, 1, QELD_READ_SEEPROM_FAILED);
    man_rec man;
    EXPECT_EQ(orvane.getManRec(kBoard, &man, sizeof man), FRU_READ_FAILED);
    // Error codes are negative, so the code is negated to index the array of counters.
    EXPECT_EQ(statistics().daemonErrors[-FRU_READ_FAILED] - after.daemonErrors[-FRU_READ_FAILED], 1u);
}

} // namespace
