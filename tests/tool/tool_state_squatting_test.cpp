// The state folder cannot be squatted: whatever another user made first in
// it (a reader's first look, a daemon folder, a lock file, a symlink or a
// folder at a journal's name), root uses nothing of that user's, says which
// path, whose it is and what to do, and loses no acknowledged append; root's
// journal discard clears what sits at a journal's name. Over each client
// library: the stand-in, and the minimal one written from the contract
// header alone, both with its door in place and as a daemon that makes its
// door anew at every write. Read back through the tool, so through the
// library that keeps the records.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>

#include "state_folder.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ProgramOptions;
using tool_test::ToolRun;

constexpr uid_t kNobody = 65534;

struct ClientLibrary {
    const char* name;
    const char* folder; /* empty: the stand-in the tool is built over */
    const char* outdatedFru; /* one whose maintenance has work to do, so takes the maintenance lock */
    bool replacesDoor; /* the minimal library as a daemon that makes its door anew at every write */
};

const ClientLibrary kClients[] = {
    {"StandIn", "", "8:2:0", false}, /* the sample's outdated "FD" */
    {"Minimal", MINIMAL_CLIENT_DIR, "9:3:0", false}, /* not laid out until first maintained */
    {"MinimalDoorReplaced", MINIMAL_CLIENT_DIR, "9:3:0", true},
};

class StateSquatting : public tool_test::ToolProgramTest, public ::testing::WithParamInterface<ClientLibrary> {
protected:
    void SetUp() override {
        if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a second user";
        if (GetParam().replacesDoor) {
            /* A daemon re-makes its door with its own rights; in-process
             * those are the caller's, so the door lies in a folder where
             * either user may swap it (the fixture's, opened below). */
            setenv("MINIMAL_QELD_REPLACE_DOOR", "1", 1);
            door_ = store() + "/door";
            ASSERT_TRUE(fs::create_directory(door_));
        }
        /* The minimal library has no sample to init: it makes its chassis
         * on first use. */
        if (*GetParam().folder == '\0') {
            initProgram();
        } else {
            const ToolRun made = run({"ls"});
            ASSERT_EQ(0, made.status) << made.err;
        }
        if (HasFatalFailure()) return;
        /* The store as its administrator would open it to both users. */
        std::error_code ec;
        fs::permissions(store(), fs::perms::all, ec);
        fs::permissions(door_, fs::perms::all, ec);
        for (const auto& entry : fs::directory_iterator(door_)) fs::permissions(entry.path(), fs::perms(0666), ec);
        orvane::StatePath folder;
        ASSERT_TRUE(orvane::stateFolderOf(door_.c_str(), folder));
        daemon_ = folder.text;
        journal_ = daemon_ + "/08000000.journal";
        fs::remove_all(daemon_); /* as before anyone's first use */
    }

    void TearDown() override { unsetenv("MINIMAL_QELD_REPLACE_DOOR"); }

    /* The built tool over this case's client library. */
    ToolRun run(const std::vector<std::string>& args, bool unprivileged = false) const {
        ProgramOptions options;
        options.libraryPath = GetParam().folder;
        options.unprivileged = unprivileged;
        std::vector<std::string> words = args;
        words.insert(words.end(), {"--store", door_});
        return tool_test::runProgram(words, options);
    }

    ToolRun asNobody(const std::vector<std::string>& args) { return run(args, true); }

    /* An append as root: acknowledged or not, and what it said. */
    ToolRun append(uint32_t word) {
        const ToolRun added = run({"add", "8:0:0", "power-event", "--word", std::to_string(word)});
        if (added.status == 0) acknowledged_.insert(word);
        return added;
    }

    /* Read back through the tool, so through whichever library keeps them. */
    int lost() {
        const ToolRun shown = run({"show", "8:0:0", "--json"});
        EXPECT_EQ(0, shown.status) << shown.err;
        if (shown.status != 0) return int(acknowledged_.size());
        const auto output = shown.json(); /* kept: a range over a temporary's member would dangle */
        std::set<uint32_t> stored;
        for (const auto& entry : output["records"]["Power_EventsR"]["entries"])
            stored.insert(entry["eventWord"].get<uint32_t>());
        int missing = 0;
        for (uint32_t word : acknowledged_) missing += stored.count(word) == 0;
        return missing;
    }

    /* The store's files, byte for byte: what either library keeps there. */
    std::map<std::string, std::string> storeFiles() const {
        std::map<std::string, std::string> files;
        for (const auto& entry : fs::directory_iterator(door_))
            if (entry.is_regular_file()) files[entry.path().filename()] = tool_test::slurp(entry.path());
        return files;
    }

    void chownTree(const std::string& path) {
        ASSERT_EQ(0, lchown(path.c_str(), kNobody, kNobody));
        if (!fs::is_directory(fs::symlink_status(path))) return;
        for (const auto& entry : fs::recursive_directory_iterator(path))
            ASSERT_EQ(0, lchown(entry.path().c_str(), kNobody, kNobody));
    }

    std::string door_ = store(), daemon_, journal_;
    std::set<uint32_t> acknowledged_;
};

TEST_P(StateSquatting, AReaderFirstAsNobodyMakesNothingRootMustTrust) {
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

TEST_P(StateSquatting, RootRefusesWhatAnotherUserMadeNamingItAndWritingNothing) {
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
        const auto before = storeFiles();
        const ToolRun refused = append(0xB1);
        EXPECT_EQ(1, refused.status);
        EXPECT_TRUE(tool_test::matches(refused.err, squat.named + ": Operation not permitted \\(a (folder|file) owned "
                                                                  "by nobody \\(uid 65534\\), which this user does not trust"))
            << refused.err;
        const std::string outdated = GetParam().outdatedFru;
        const ToolRun maintained = run({"maintain", outdated});
        EXPECT_EQ(1, maintained.status);
        EXPECT_TRUE(tool_test::matches(maintained.err, outdated + ": the maintenance lock could not be taken: " +
                                                           squat.named + ": Operation not permitted \\(a (folder|file) "
                                                                         "owned by nobody"))
            << maintained.err;
        EXPECT_TRUE(before == storeFiles()) << "nothing written";
        EXPECT_TRUE(fs::exists(squat.named)) << "another user's files are not removed";
    }
    fs::remove_all(daemon_);
    EXPECT_EQ(0, append(0xB2).status) << "once the squat is cleared";
    EXPECT_EQ(0, lost());
}

TEST_P(StateSquatting, WhatSitsAtAJournalsNameIsNamedWithItsOwnerUntilRootDiscardsIt) {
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
            const ToolRun warned = run({command, "8:0:0"});
            EXPECT_TRUE(tool_test::matches(warned.err, journal_ + " \\(" + o.described +
                                                           ".*orvane journal discard " + journal_ + " --yes clears it"))
                << warned.err;
        }
        EXPECT_EQ(0, append(0xC1).status) << "the FRU's own records stay writable";
        const ToolRun discard = run({"journal", "discard", journal_, "--yes"});
        EXPECT_EQ(0, discard.status) << discard.err;
        EXPECT_FALSE(fs::exists(fs::symlink_status(journal_)));
        EXPECT_TRUE(fs::exists("/etc/passwd")) << "a symlink's target is never touched";
        const ToolRun after = run({"show", "8:0:0"});
        EXPECT_FALSE(tool_test::matches(after.err, "journal")) << after.err;
    }
    EXPECT_EQ(0, lost());
}

INSTANTIATE_TEST_SUITE_P(Clients, StateSquatting, ::testing::ValuesIn(kClients),
                         [](const ::testing::TestParamInfo<ClientLibrary>& info) { return info.param.name; });

} // namespace
