// Journals left where earlier versions kept them: "door-<escaped door>"
// under the base (for the door as the process spelled it, or canonical),
// or "<store>/.orvane-state/door-<...>" beside a store the tool served. A
// migration killed under that layout has its records only there; the first
// maintenance enumeration of the new layout moves a trusted one into the
// host-wide folder (renamed, or copied across file systems) and recovers
// it: nothing lost. An untrusted one is not applied; one that cannot be
// moved leaves the container exactly as it stands until it can be.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "faulty_file_system.h"
#include "migration_scenario.h"
#include "qeld_store_kinds.h"
#include "scoped_options.h"

namespace {

using namespace migration_test;
namespace fs = std::filesystem;

const ContainerInfo_t kBoard = fru(8, 3);

/* The folder name earlier versions gave a door: every byte outside
 * [A-Za-z0-9._-] as %XX. */
std::string oldFolderName(const std::string& door) {
    std::string name = "door-";
    for (unsigned char c : door) {
        char piece[4] = {char(c), '\0'};
        if (!(std::isalnum(c) || c == '.' || c == '_' || c == '-')) std::snprintf(piece, sizeof piece, "%%%02X", c);
        name += piece;
    }
    return name;
}

/* Fails renames and unlinks of files under one folder, and opens of them
 * to read, with an errno each (0: not). */
std::unique_ptr<FaultyFileSystem> failingUnder(const std::string& folder, int renameError, int unlinkError,
                                               int openError = 0) {
    auto files = std::make_unique<FaultyFileSystem>();
    if (renameError != 0) files->fail(FaultyFileSystem::Call::Rename, renameError, folder);
    if (unlinkError != 0) files->fail(FaultyFileSystem::Call::Unlink, unlinkError, folder);
    if (openError != 0) files->fail(FaultyFileSystem::Call::Open, openError, folder, true);
    return files;
}

enum class Door { File, Store };
enum class Where { BaseAsGiven, BaseCanonical, BesideTheStore };

class LegacyJournal : public LayoutFixture {
protected:
    ~LegacyJournal() override { QELD_DOOR = _previousDoor; }

    /* A door of the kind (a file naming the in-memory daemon, or a store
     * folder), spelled with a "/./" so that the given and canonical
     * spellings differ, and the record set a finished migration leaves. */
    void useDoor(Door kind) {
        const std::string dir = _scratch.path() + "/door-" + std::to_string(++_doors);
        fs::create_directories(_scratch.path() + "/state");
        ASSERT_TRUE(_options.stateFolder(_scratch.path() + "/state"));
        if (kind == Door::Store)
            fs::create_directory(dir);
        else
            std::ofstream(dir) << "";
        _canonical = dir;
        _given = _scratch.path() + "/./door-" + std::to_string(_doors);
        QELD_DOOR = _given.c_str();
        installFru(kBoard, outdatedSection());
        migratedRecords = readRecords(orvane, kBoard);
        migrated = stored(kBoard);
    }

    std::string legacyFolder(Where where) const {
        switch (where) {
        case Where::BaseAsGiven: return _scratch.path() + "/state/" + oldFolderName(_given);
        case Where::BaseCanonical: return _scratch.path() + "/state/" + oldFolderName(_canonical);
        case Where::BesideTheStore: return _canonical + "/.orvane-state/" + oldFolderName(_given);
        }
        return "";
    }

    /* A migration killed after the old "FD" was deleted, its journal (made
     * by the current writer) then moved where an earlier version kept it,
     * in a folder made as that version made it. Returns the journal's path. */
    std::string killedUnderTheOldLayout(Where where) {
        installFru(kBoard, outdatedSection());
        stopAfterTheFDDeletion(orvane, kBoard);
        const std::string folder = legacyFolder(where);
        fs::create_directories(fs::path(folder).parent_path());
        ::mkdir(folder.c_str(), 0700);
        const std::string journal = journalFile(kBoard);
        const std::string legacy = folder + journal.substr(journal.rfind('/'));
        EXPECT_EQ(std::rename(journal.c_str(), legacy.c_str()), 0);
        EXPECT_EQ(findSegment(stored(kBoard).sections.at(1), "FD"), nullptr) << "records only in the journal";
        return legacy;
    }

    uint64_t recoveries() {
        OrvaneStatistics s{};
        EXPECT_EQ(orvane.getStatistics(s), 0);
        return s.journalRecoveries;
    }

    qeld::Container migrated;
    Records migratedRecords;

private:
    ScratchDirectory _scratch;
    options_test::ScopedOptions _options;
    const char* _previousDoor = QELD_DOOR;
    std::string _given, _canonical;
    int _doors = 0;
};

TEST_F(LegacyJournal, AMigrationKilledUnderTheOldLayoutIsRecoveredNothingLost) {
    struct Case {
        const char* name;
        Door door;
        Where where;
        int renameError; /* EXDEV: the old folder is on another file system */
    };
    const Case cases[] = {
        {"the base, the door as given", Door::File, Where::BaseAsGiven, 0},
        {"the base, the door canonical", Door::File, Where::BaseCanonical, 0},
        {"the base, across file systems", Door::File, Where::BaseAsGiven, EXDEV},
        {"beside the store", Door::Store, Where::BesideTheStore, 0},
        {"beside the store, across file systems", Door::Store, Where::BesideTheStore, EXDEV},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useDoor(c.door);
        const std::string legacy = killedUnderTheOldLayout(c.where);
        const uint64_t before = recoveries();
        {
            const auto moves = failingUnder(legacyFolder(c.where), c.renameError, 0);
            EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords);
        }
        EXPECT_SAME_CONTENT(migrated, stored(kBoard));
        EXPECT_FALSE(fs::exists(legacy)) << "moved, not copied";
        EXPECT_FALSE(fs::exists(journalFile(kBoard))) << "recovered and removed";
        EXPECT_EQ(recoveries() - before, 1u);
        orvane.refreshContainerCache(kBoard);
        EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords) << "and stays so";
    }
}

// A crash between the copy's rename and the old file's removal leaves the
// journal in both places: the one brought in is recovered, and the old one,
// brought in at a later enumeration after a write, reverts nothing.
TEST_F(LegacyJournal, ACopyLeftBehindByACrashRevertsNothingWrittenSince) {
    useDoor(Door::File);
    const std::string legacy = killedUnderTheOldLayout(Where::BaseAsGiven);
    const std::string left = legacy + "-left";
    fs::copy_file(legacy, left);
    EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords);
    FruPowerEventRec event{0x5A5A5A5A, 7};
    ASSERT_EQ(orvane.updatePowerEventRec(kBoard, &event, sizeof event, APPEND_ENTRY), 0);
    const qeld::Container written = stored(kBoard);
    const Records writtenRecords = readRecords(orvane, kBoard);
    fs::rename(left, legacy);
    orvane.refreshContainerCache(kBoard);
    EXPECT_EQ(readRecords(orvane, kBoard), writtenRecords) << "the later event kept";
    EXPECT_SAME_CONTENT(written, stored(kBoard));
    EXPECT_FALSE(fs::exists(legacy));
}

TEST_F(LegacyJournal, AnUntrustedOneIsNotApplied) {
    struct Case {
        const char* name;
        std::function<void(const std::string& journal)> craft;
        bool setAsideWhereItIs;
    };
    const Case cases[] = {
        {"writable by others", [](const std::string& j) { ASSERT_EQ(chmod(j.c_str(), 0606), 0); }, true},
        /* Maybe that user's own: left where it is for its owner. */
        {"another user's", [](const std::string& j) { ASSERT_EQ(chown(j.c_str(), 65534, 65534), 0); }, false},
        {"in a folder others may write",
         [](const std::string& j) { ASSERT_EQ(chmod(fs::path(j).parent_path().c_str(), 0777), 0); }, false},
        {"in a folder of another user",
         [](const std::string& j) { ASSERT_EQ(chown(fs::path(j).parent_path().c_str(), 65534, 65534), 0); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useDoor(Door::File);
        const std::string legacy = killedUnderTheOldLayout(Where::BaseAsGiven);
        c.craft(legacy);
        EXPECT_FALSE(readRecords(orvane, kBoard) == migratedRecords) << "its records were not applied";
        EXPECT_FALSE(fs::exists(journalFile(kBoard))) << "not brought in";
        EXPECT_EQ(fs::exists(legacy), !c.setAsideWhereItIs);
        int setAside = 0;
        for (const auto& entry : fs::directory_iterator(fs::path(legacy).parent_path()))
            setAside += entry.path().filename().string().find(".journal.untrusted-") != std::string::npos;
        EXPECT_EQ(setAside, c.setAsideWhereItIs ? 1 : 0);
    }
}

TEST_F(LegacyJournal, OneThatCannotBeMovedLeavesTheContainerAsItStandsUntilItCan) {
    struct Case {
        const char* name;
        int renameError, unlinkError, openError;
    };
    const Case cases[] = {
        {"the rename refused", EACCES, 0, 0},
        {"copied, the original not removable", EXDEV, EROFS, 0},
        {"unreadable", 0, 0, EIO},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useDoor(Door::File);
        const std::string legacy = killedUnderTheOldLayout(Where::BaseAsGiven);
        const qeld::Container before = stored(kBoard);
        {
            const auto stuck =
                failingUnder(fs::path(legacy).parent_path().string(), c.renameError, c.unlinkError, c.openError);
            for (int look = 0; look < 2; ++look) {
                orvane.refreshContainerCache(kBoard);
                man_rec man;
                EXPECT_EQ(orvane.getManRec(kBoard, &man, sizeof man), 0) << "readable";
                FruPowerEventRec event{0x11, 1};
                EXPECT_NE(orvane.updatePowerEventRec(kBoard, &event, sizeof event, APPEND_ENTRY), 0)
                    << "no fresh record to write into";
            }
            EXPECT_SAME_CONTENT(before, stored(kBoard));
            EXPECT_TRUE(fs::exists(legacy));
            EXPECT_FALSE(fs::exists(journalFile(kBoard))) << "no copy left behind";
        }
        orvane.refreshContainerCache(kBoard);
        EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords) << "nothing lost once it can be moved";
        EXPECT_SAME_CONTENT(migrated, stored(kBoard));
        EXPECT_FALSE(fs::exists(legacy));
    }
}

} // namespace
