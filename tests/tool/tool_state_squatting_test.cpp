// The state folder cannot be squatted: whatever another user made first in
// it (a reader's first look, a daemon folder, a lock file, a symlink or a
// folder at a journal's name), root uses nothing of that user's, says which
// path, whose it is and what to do, and loses no acknowledged append; root's
// journal discard clears what sits at a journal's name.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include "Orvane.h"
#include "state_folder.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ProgramOptions;
using tool_test::ToolRun;

constexpr uid_t kNobody = 65534;
const ContainerInfo_t kBoard{8, 0, 0, 0};

class StateSquatting : public tool_test::ToolProgramTest {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a second user";
        initProgram();
        if (HasFatalFailure()) return;
        QELD_DOOR = store().c_str();
        /* The store as its administrator would open it to both users. */
        std::error_code ec;
        fs::permissions(store(), fs::perms::all, ec);
        for (const auto& entry : fs::directory_iterator(store())) fs::permissions(entry.path(), fs::perms(0666), ec);
        orvane::StatePath folder;
        ASSERT_TRUE(orvane::stateFolderOf(store().c_str(), folder));
        daemon_ = folder.text;
        journal_ = daemon_ + "/08000000.journal";
        fs::remove_all(daemon_); /* as before anyone's first use */
    }

    ToolRun asNobody(const std::vector<std::string>& args) {
        ProgramOptions nobody;
        nobody.unprivileged = true;
        return program(args, nobody);
    }

    /* An append as root: acknowledged or not, and what it said. */
    ToolRun append(uint32_t word) {
        const ToolRun run = program({"add", "8:0:0", "power-event", "--word", std::to_string(word)});
        if (run.status == 0) acknowledged_.insert(word);
        return run;
    }

    int lost() {
        Orvane& o = *Orvane::createOrvane();
        o.refreshContainerCache(kBoard);
        FruPowerEventRec events[50];
        int count = 50;
        EXPECT_EQ(0, o.getPowerEventRecS(kBoard, events, count));
        std::set<uint32_t> stored;
        for (int i = 0; i < count; ++i) stored.insert(events[i].eventWord);
        int missing = 0;
        for (uint32_t word : acknowledged_) missing += stored.count(word) == 0;
        return missing;
    }

    void chownTree(const std::string& path) {
        ASSERT_EQ(0, lchown(path.c_str(), kNobody, kNobody));
        if (!fs::is_directory(fs::symlink_status(path))) return;
        for (const auto& entry : fs::recursive_directory_iterator(path))
            ASSERT_EQ(0, lchown(entry.path().c_str(), kNobody, kNobody));
    }

    std::string daemon_, journal_;
    std::set<uint32_t> acknowledged_;
};

TEST_F(StateSquatting, AReaderFirstAsNobodyMakesNothingRootMustTrust) {
    const ToolRun read = asNobody({"ls", "--read-only"});
    EXPECT_EQ(0, read.status) << read.err;
    EXPECT_FALSE(fs::exists(daemon_)) << "a reader made no folder";
    EXPECT_EQ(0, append(0xA1).status);
    struct stat st {};
    ASSERT_EQ(0, stat(daemon_.c_str(), &st));
    EXPECT_EQ(0u, st.st_uid) << "root's first writer made it";
    EXPECT_EQ(0, asNobody({"add", "8:0:0", "power-event", "--word", "162"}).status) << "nobody writes inside it";
    acknowledged_.insert(162);
    EXPECT_EQ(0, lost());
}

TEST_F(StateSquatting, RootRefusesWhatAnotherUserMadeNamingItAndWritingNothing) {
    struct Squat {
        const char* what;
        std::function<void()> plant;
        std::string named; /* the path the refusal names */
    };
    const Squat squats[] = {
        {"a daemon folder nobody made first",
         [&] { ASSERT_EQ(0, asNobody({"add", "8:0:0", "power-event", "--word", "1"}).status); }, daemon_},
        {"a lock file nobody planted",
         [&] {
             ASSERT_EQ(0, append(0xB0).status);
             chownTree(daemon_ + "/locks");
         },
         daemon_ + "/locks"},
    };
    for (const Squat& squat : squats) {
        SCOPED_TRACE(squat.what);
        fs::remove_all(daemon_);
        squat.plant();
        const auto before = tool_test::storedContainers();
        const ToolRun refused = append(0xB1);
        EXPECT_EQ(1, refused.status);
        EXPECT_TRUE(tool_test::matches(refused.err, squat.named + ": Operation not permitted \\(a (folder|file) owned "
                                                                  "by nobody \\(uid 65534\\), which this user does not trust"))
            << refused.err;
        /* A FRU whose outdated "FD" nobody has migrated yet. */
        const ToolRun maintained = program({"maintain", "8:2:0"});
        EXPECT_EQ(1, maintained.status);
        EXPECT_TRUE(tool_test::matches(maintained.err, "8:2:0: the maintenance lock could not be taken: " +
                                                           squat.named + ": Operation not permitted \\(a (folder|file) "
                                                                         "owned by nobody"))
            << maintained.err;
        EXPECT_TRUE(tool_test::sameStore(before, tool_test::storedContainers())) << "nothing written";
        EXPECT_TRUE(fs::exists(squat.named)) << "another user's files are not removed";
    }
    fs::remove_all(daemon_);
    EXPECT_EQ(0, append(0xB2).status) << "once the squat is cleared";
    EXPECT_EQ(0, lost());
}

TEST_F(StateSquatting, WhatSitsAtAJournalsNameIsNamedWithItsOwnerUntilRootDiscardsIt) {
    struct Occupant {
        const char* what;
        std::function<void()> plant;
        const char* described;
    };
    const Occupant occupants[] = {
        {"a symlink", [&] { fs::create_symlink("/etc/passwd", journal_); }, "a symbolic link owned by nobody"},
        {"a folder", [&] { fs::create_directories(journal_ + "/inside"); }, "a folder owned by nobody"},
        {"another user's file", [&] { std::ofstream(journal_) << "not a journal"; }, "a file owned by nobody"},
    };
    ASSERT_EQ(0, append(0xC0).status);
    for (const Occupant& o : occupants) {
        SCOPED_TRACE(o.what);
        o.plant();
        chownTree(journal_);
        for (const char* command : {"show", "maintain"}) {
            SCOPED_TRACE(command);
            const ToolRun run = program({command, "8:0:0"});
            EXPECT_TRUE(tool_test::matches(run.err, journal_ + " \\(" + o.described +
                                                        ".*orvane journal discard " + journal_ + " --yes clears it"))
                << run.err;
        }
        EXPECT_EQ(0, append(0xC1).status) << "the FRU's own records stay writable";
        const ToolRun discard = program({"journal", "discard", journal_, "--yes"});
        EXPECT_EQ(0, discard.status) << discard.err;
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal_)));
        EXPECT_TRUE(fs::exists("/etc/passwd")) << "a symlink's target is never touched";
        const ToolRun after = program({"show", "8:0:0"});
        EXPECT_FALSE(tool_test::matches(after.err, "journal")) << after.err;
    }
    EXPECT_EQ(0, lost());
}

} // namespace
