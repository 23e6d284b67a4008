// The state folder an operator keeps tidy: `journal list --all` shows every
// daemon folder with its door, whether that exists and what it holds;
// `journal prune` (root's) removes the folders of doors that are gone and
// hold no journal, and nothing else: never a folder with a journal, one
// whose door exists, or one whose lock file a running program keeps open.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Orvane.h"
#include "host_lock.h"
#include "state_folder.h"
#include "state_folders.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ToolRun;

class StateFolders : public tool_test::ToolProgramTest {
protected:
    /* A store's folder, made by a use of the store in a process of its own. */
    std::string folderOfStore(const std::string& dir) {
        fs::create_directories(dir);
        EXPECT_EQ(0, tool_test::runProgram({"init", "--store", dir}).status);
        EXPECT_EQ(0, tool_test::runProgram({"ls", "--store", dir}).status);
        orvane::StatePath canonicalDoor;
        EXPECT_TRUE(orvane::canonicalDoor(dir.c_str(), canonicalDoor));
        for (const auto& entry : fs::directory_iterator(stateBase())) {
            std::ifstream record(entry.path() / "door");
            std::string door((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
            if (door == canonicalDoor.text) return entry.path().string();
        }
        ADD_FAILURE() << "no folder records " << dir;
        return "";
    }
    static std::string stateBase() { return std::getenv("ORVANE_STATE_DIR"); }
};

TEST_F(StateFolders, ListAllShowsEveryFolderAndPruneTakesOnlyTheEmptyOnesOfGoneDoors) {
    if (geteuid() != 0) GTEST_SKIP() << "prune is root's";
    const std::string scratch = store() + ".others";
    const std::string kept = folderOfStore(scratch + "/kept"), gone = folderOfStore(scratch + "/gone"),
                      withJournal = folderOfStore(scratch + "/journaled");
    std::ofstream(withJournal + "/08000000.journal.damaged-1-2-3") << "set aside";
    fs::remove_all(scratch + "/gone");
    fs::remove_all(scratch + "/journaled");
    /* A door gone whose folder a running program (this one) keeps open. */
    const std::string held = scratch + "/held";
    fs::create_directories(held);
    orvane::LockSite site;
    ASSERT_TRUE(orvane::lockSiteOf(held.c_str(), 0x08000000, orvane::kUpdateLock, site));
    orvane::StatePath heldFolder;
    ASSERT_TRUE(orvane::stateFolderOf(held.c_str(), heldFolder));
    fs::remove_all(held);

    const ToolRun listed = program({"journal", "list", "--all", "--json"});
    ASSERT_EQ(0, listed.status) << listed.err;
    const nlohmann::json all = listed.json();
    struct Expect {
        std::string folder;
        const char* doorState;
        int journals;
        bool inUse;
    };
    for (const Expect& e : {Expect{kept, "exists", 0, false}, Expect{gone, "gone", 0, false},
                            Expect{withJournal, "gone", 1, false}, Expect{heldFolder.text, "gone", 0, true}}) {
        SCOPED_TRACE(e.folder);
        bool found = false;
        for (const auto& f : all["folders"]) {
            if (f["folder"] != e.folder) continue;
            found = true;
            EXPECT_EQ(e.doorState, f["door_state"]);
            EXPECT_EQ(e.journals, f["journals"]);
            EXPECT_EQ(e.inUse, f["in_use"]);
            EXPECT_EQ(true, f["lock_file"]);
        }
        EXPECT_TRUE(found) << listed.out;
    }

    const ToolRun pruned = program({"journal", "prune"});
    EXPECT_EQ(0, pruned.status) << pruned.err;
    EXPECT_TRUE(tool_test::matches(pruned.out, "removed " + gone)) << pruned.out;
    EXPECT_FALSE(fs::exists(gone));
    EXPECT_TRUE(fs::exists(kept)) << "its door exists";
    EXPECT_TRUE(fs::exists(withJournal + "/08000000.journal.damaged-1-2-3")) << "a folder with a journal is kept";
    EXPECT_TRUE(fs::exists(heldFolder.text)) << "a folder in use is kept";
    fs::remove_all(scratch);
}

/* How a byte of the door's lock file stands to a process of its own,
 * which opens the lock file by its name: 0 free, 1 held, 2 not to be had. */
int byteInAnotherProcess(const std::string& door, unsigned address) {
    const pid_t child = fork();
    if (child == 0) {
        orvane::LockSite site;
        if (!orvane::lockSiteOf(door.c_str(), address, orvane::kUpdateLock, site)) _exit(2);
        const orvane::LockResult r = orvane::lockByte(site, true, false);
        _exit(r == orvane::LockResult::Acquired ? 0 : r == orvane::LockResult::Busy ? 1 : 2);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 2;
}

/* Prune looks for processes that keep a folder's lock file open, then
 * removes the folder; a process may open the file and lock it in between.
 * Whichever comes first, prune and the locker exclude each other, and the
 * locker and any later process lock one file. */
TEST_F(StateFolders, APruneAndALockerThatComesBetweenItsLookAndItsRemovalExcludeEachOther) {
    constexpr unsigned kAddress = 0x08000000;
    struct Case {
        const char* what;
        bool lockedBeforeRemoval; /* else opened before, locked after */
        bool removed;
    };
    const Case cases[] = {{"locked between the look and the removal", true, false},
                          {"opened before the removal, locked after it", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string door = store() + ".gone-" + std::to_string(&c - cases);
        ASSERT_EQ(0, byteInAnotherProcess(door, kAddress)) << "the folder made, by a process now gone";
        orvane::StatePath folder;
        ASSERT_TRUE(orvane::stateFolderOf(door.c_str(), folder));
        std::vector<StateFolder> folders;
        std::string problem;
        ASSERT_TRUE(listStateFolders(stateBase(), folders, problem)) << problem;
        const auto listed = std::find_if(folders.begin(), folders.end(),
                                         [&](const StateFolder& f) { return f.path == folder.text; });
        ASSERT_NE(folders.end(), listed);
        EXPECT_TRUE(prunable(*listed)) << "no process has the lock file open";
        orvane::LockSite site; /* opened after prune's look */
        ASSERT_TRUE(orvane::lockSiteOf(door.c_str(), kAddress, orvane::kUpdateLock, site));

        const auto lock = [&] { ASSERT_EQ(orvane::LockResult::Acquired, orvane::lockByte(site, true, false)); };
        if (c.lockedBeforeRemoval) lock();
        EXPECT_EQ(c.removed, removeStateFolder(*listed, problem)) << problem;
        if (!c.lockedBeforeRemoval) lock();

        EXPECT_EQ(1, byteInAnotherProcess(door, kAddress)) << "the locker and a newcomer lock one file";
        struct stat st {};
        EXPECT_EQ(0, lstat((std::string(folder.text) + "/locks").c_str(), &st)) << "the folder is back, or kept";
        EXPECT_FALSE(fs::exists(std::string(folder.text) + ".pruned"));
        orvane::unlockByte(site);
        EXPECT_EQ(0, byteInAnotherProcess(door, kAddress)) << "let go, the byte is free to others";
    }
}

TEST_F(StateFolders, PruneIsRootsAlone) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a second user";
    tool_test::ProgramOptions nobody;
    nobody.unprivileged = true;
    const ToolRun run = program({"journal", "prune"}, nobody);
    EXPECT_EQ(1, run.status);
    EXPECT_TRUE(tool_test::matches(run.err, "run it as root")) << run.err;
}

} // namespace
