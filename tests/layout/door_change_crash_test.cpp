// A migration killed before each daemon call in turn, then the door given a
// new inode before the next use: the store restored by copy (cp -a S S.new
// && rm -rf S && mv S.new S), the door re-created empty-handed in the same
// place (removed and made again with the same content), or reached through
// another spelling. The next use finds the journal and finishes the
// migration: the container ends exactly as a clean migration leaves it.
// A journal left under another key is adopted only when it records this
// door and this container; one recording another container is set aside.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>

#include "child_process.h"
#include "migration_scenario.h"
#include "qeld_image_files.h"
#include "qeld_store_kinds.h"
#include "migration_journal.h"
#include "state_folder.h"

namespace {

using namespace migration_test;
namespace fs = std::filesystem;
using qeld_test::spawn;

const ContainerInfo_t kBoard = fru(8, 3);

int waitFor(pid_t child) {
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

/* What happens to the door between the killed process and the next one. */
struct DoorChange {
    const char* what;
    std::function<void(const std::string& store)> apply;
    bool newInode;
};

/* The journal at `path` rewritten to record another door or identity. */
void rewriteOrigin(const std::string& path, const char* door, uint32_t identity) {
    orvane::MigrationJournal journal;
    ASSERT_TRUE(journal.read(path.c_str()));
    ASSERT_TRUE(journal.hasOrigin()) << "a journal of this version records whose it is";
    const std::string recorded = journal.originDoor();
    ASSERT_TRUE(journal.setOrigin(door ? door : recorded.c_str(), door ? journal.identity() : identity));
    orvane::StatePath folder;
    std::snprintf(folder.text, sizeof folder.text, "%s", fs::path(path).parent_path().c_str());
    ASSERT_TRUE(journal.write(folder));
}

void copyBack(const std::string& store) {
    const std::string copy = store + ".new";
    fs::copy(store, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(store);
    fs::rename(copy, store);
}

/* Re-made in place: the old folder moved away first, so that the new one
 * cannot get its inode back, then the content put in again. */
void remadeInPlace(const std::string& store) {
    const std::string old = store + ".old";
    fs::rename(store, old);
    fs::create_directory(store);
    for (const auto& entry : fs::directory_iterator(old)) fs::copy(entry.path(), store + "/" + entry.path().filename().string());
    fs::remove_all(old);
}

class DoorChangeCrash : public LayoutFixture {
protected:
    DoorToScratch door;

    void SetUp() override {
        store_ = door.path();
        installFru(kBoard, outdatedSection());
        orvane.refreshContainerCache(kBoard);
        qeld::resetCalls();
        migratedRecords = readRecords(orvane, kBoard);
        migrationCalls = qeld::calls(qeld::Op::Any);
        migrated = stored(kBoard);
    }

    void reinstall() {
        QELD_DOOR = store_.c_str();
        installFru(kBoard, outdatedSection());
        std::remove(journalFile(kBoard).c_str());
    }

    bool cleanOutcome() {
        orvane.refreshContainerCache(kBoard);
        const bool same = readRecords(orvane, kBoard) == migratedRecords &&
                          qeld_test::sameContent(migrated, stored(kBoard));
        const bool journalGone = !fs::exists(journalFile(kBoard));
        return same && journalGone;
    }

    std::string store_;
    qeld::Container migrated;
    Records migratedRecords;
    uint64_t migrationCalls = 0;
};

TEST_F(DoorChangeCrash, AKilledMigrationIsFinishedWhateverBecameOfTheDoor) {
    const std::string link = store_ + ".link";
    const DoorChange changes[] = {
        {"the store restored by copy", copyBack, true},
        {"the door re-created in place", remadeInPlace, true},
        {"the door reached through a symlink", [&](const std::string& store) {
             fs::create_symlink(store, link);
             QELD_DOOR = link.c_str();
         }, false},
    };
    int trials = 0, journaled = 0, losses = 0;
    for (const DoorChange& change : changes) {
        SCOPED_TRACE(change.what);
        for (uint64_t call = 1; call <= migrationCalls; ++call) {
            SCOPED_TRACE("killed before daemon call " + std::to_string(call));
            reinstall();
            const pid_t child = spawn([&] {
                orvane.refreshContainerCache(kBoard);
                qeld::crashAt(qeld::Op::Any, call);
                readRecords(orvane, kBoard);
                return true;
            });
            ASSERT_EQ(qeld::kCrashExitStatus, waitFor(child));
            journaled += fs::exists(journalFile(kBoard));
            const ino_t before = inodeOf(store_);
            change.apply(store_);
            if (change.newInode) {
                EXPECT_NE(before, inodeOf(store_)) << "the door has a new inode";
            }
            ++trials;
            const bool clean = cleanOutcome();
            EXPECT_TRUE(clean);
            losses += !clean;
            fs::remove(link);
            if (losses > 3) break;
        }
    }
    std::printf("[ figures  ] %d trials (%llu kill points x %zu door changes), %d left a journal: %d lost\n", trials,
                (unsigned long long)migrationCalls, sizeof changes / sizeof changes[0], journaled, losses);
    EXPECT_GT(journaled, 0) << "some kill points leave the journal to be found";
}

/* A killed migration's journal moved under another daemon folder of the
 * base, as a door keyed by its inode left it: adopted when it records this
 * door and this container; a journal recording this door but another
 * container is set aside there and never applied; one recording another
 * door is left alone. */
TEST_F(DoorChangeCrash, AJournalUnderAnotherKeyIsAdoptedOnlyByItsOwnContainer) {
    /* The kill point just after the old "FD" was deleted: its records are
     * in the journal alone. */
    uint64_t afterDeletion = 0;
    for (uint64_t call = 1; call <= migrationCalls && afterDeletion == 0; ++call) {
        reinstall();
        const qeld::Container outdated = stored(kBoard);
        ASSERT_EQ(qeld::kCrashExitStatus, waitFor(spawn([&] {
                      orvane.refreshContainerCache(kBoard);
                      qeld::crashAt(qeld::Op::Any, call);
                      readRecords(orvane, kBoard);
                      return true;
                  })));
        const qeld::Container now = stored(kBoard);
        if (fs::exists(journalFile(kBoard)) && !qeld_test::sameContent(now, outdated))
            afterDeletion = call;
    }
    ASSERT_GT(afterDeletion, 0u);
    orvane::StatePath folder;
    ASSERT_TRUE(orvane::stateFolderOf(QELD_DOOR, folder));
    const std::string other = fs::path(folder.text).parent_path().string() + "/daemon-1-2";
    struct Case {
        const char* what;
        std::function<void(const std::string& journal)> alter; /* the journal's recorded facts changed */
        bool adopted;
        const char* leftBehind; /* what stays in the other folder */
    };
    const Case cases[] = {
        {"recording this door and container", [](const std::string&) {}, true, nullptr},
        {"recording another container", [](const std::string& j) { rewriteOrigin(j, nullptr, 0x1234u); }, false,
         ".journal.foreign-"},
        {"recording another door", [](const std::string& j) { rewriteOrigin(j, "/elsewhere/door", 0); }, false,
         ".journal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reinstall();
        ASSERT_EQ(qeld::kCrashExitStatus, waitFor(spawn([&] {
                      orvane.refreshContainerCache(kBoard);
                      qeld::crashAt(qeld::Op::Any, afterDeletion);
                      readRecords(orvane, kBoard);
                      return true;
                  })));
        fs::remove_all(other);
        fs::create_directory(other);
        const std::string moved = other + "/" + fs::path(journalFile(kBoard)).filename().string();
        fs::rename(journalFile(kBoard), moved);
        c.alter(moved);
        if (c.adopted) {
            EXPECT_TRUE(cleanOutcome()) << "finished from the adopted journal";
            EXPECT_FALSE(fs::exists(moved));
        } else {
            orvane.refreshContainerCache(kBoard);
            readRecords(orvane, kBoard);
            EXPECT_FALSE(fs::exists(journalFile(kBoard))) << "not brought in";
            bool found = false;
            for (const auto& entry : fs::directory_iterator(other))
                found = found || entry.path().filename().string().find(c.leftBehind) != std::string::npos;
            EXPECT_TRUE(found) << c.leftBehind;
        }
    }
    fs::remove_all(other);
}

/* A journal as the previous version wrote it: everything but the record
 * of whose it is. */
void dropOrigin(const std::string& path, const std::string& into) {
    orvane::MigrationJournal found, old;
    ASSERT_TRUE(found.read(path.c_str()));
    uint32_t payloadBytes = 0;
    for (int i = 0; i < found.packetCount(); ++i) payloadBytes += found.packet(i).length;
    ASSERT_TRUE(old.begin(found.address(), found.section(), found.segment(), found.packetCount(), payloadBytes));
    for (int i = 0; i < found.packetCount(); ++i)
        ASSERT_TRUE(old.addPacket(found.packet(i).tag, found.packet(i).payload, found.packet(i).length));
    ASSERT_TRUE(old.setFingerprint(found.fingerprint(), found.fingerprintLength()));
    old.setPreexisting(found.preexisting());
    for (int i = 0; i < found.digestCount(); ++i) ASSERT_TRUE(old.addDigest(found.digest(i)));
    ASSERT_FALSE(old.hasOrigin());
    orvane::StatePath folder;
    std::snprintf(folder.text, sizeof folder.text, "%s", into.c_str());
    ASSERT_TRUE(old.write(folder));
}

/* The previous version keyed the door's folder by its inode and wrote no
 * record of whose a journal is: such a journal, in the folder of the
 * door's inode, is recovered as it was there. */
TEST_F(DoorChangeCrash, AJournalOfThePreviousVersionIsRecoveredFromItsOldFolder) {
    int trials = 0, losses = 0;
    for (uint64_t call = 1; call <= migrationCalls; ++call) {
        SCOPED_TRACE("killed before daemon call " + std::to_string(call));
        reinstall();
        ASSERT_EQ(qeld::kCrashExitStatus, waitFor(spawn([&] {
                      orvane.refreshContainerCache(kBoard);
                      qeld::crashAt(qeld::Op::Any, call);
                      readRecords(orvane, kBoard);
                      return true;
                  })));
        const std::string journal = journalFile(kBoard);
        if (!fs::exists(journal)) continue;
        orvane::StatePath old;
        ASSERT_TRUE(orvane::inodeFolderOf(QELD_DOOR, old));
        fs::create_directories(old.text);
        dropOrigin(journal, old.text);
        fs::remove(journal);
        ++trials;
        const bool clean = cleanOutcome();
        EXPECT_TRUE(clean);
        losses += !clean;
        fs::remove_all(old.text);
    }
    std::printf("[ figures  ] %d kill points leaving a journal, moved to the previous key without its origin: %d lost\n",
                trials, losses);
    EXPECT_GT(trials, 0);
}

} // namespace
