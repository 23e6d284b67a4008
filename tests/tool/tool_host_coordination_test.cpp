// One store, many processes that differ: in the spelling of the store, in
// their user, tool beside library program. They all find one lock per
// container, so no acknowledged append is lost; a writer denied its lock
// writes nothing and says why; a stopped maintainer stalls no read-only
// reader; a folder sync that fails after the image is in place is a write
// done; a power cut during the first migration of a store loses nothing.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "container_builders.h"
#include "host_lock.h"
#include "layout_fixture.h"
#include "scoped_options.h"
#include "migration_scenario.h"
#include "power_cut_model.h"
#include "qeld_store_kinds.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ProgramOptions;
using tool_test::ToolRun;

// The address every writer appends to, so that all of them compete for one container's lock.
const ContainerInfo_t kSampleBoard{8, 0, 0, 0}; /* "8:0:0" of the sample chassis */
// A round asks for 16 x 2 = 32 appends, fewer than the 50 entries storedWords has room for. A
// writer reports its count as an exit status, so kAppendsEach has to stay below 256.
constexpr int kWriters = 16, kAppendsEach = 2;

/* A run of the built tool in a process of its own, not waited for. */
struct Launch {
    std::vector<std::string> args;
    std::string cwd;        /* empty: the test's */
    std::string stateDir;   /* empty: the test's ORVANE_STATE_DIR */
    bool unprivileged = false;
};

// Forks and execs the tool, and returns to the caller without waiting; exitStatus has to reap the
// child. Whatever goes wrong in the child before the tool runs ends in a status from 124 to 127,
// which no caller takes for a successful append.
pid_t launch(const Launch& l) {
    // A second user needs root to switch to it. Without root the flag has no effect and the tool
    // runs as the current user.
    const bool drop = l.unprivileged && getuid() == 0;
    const std::string copies = drop ? tool_test::programForAnyUser() : std::string();
    const pid_t child = fork();
    // Taken by the parent and also by a failed fork, whose -1 is handed on; exitStatus turns it
    // into a failure.
    if (child != 0) return child;
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, 1) < 0 || dup2(null, 2) < 0) _exit(126);
    // A relative --store is resolved against this folder, so the change has to come before the
    // exec.
    if (!l.cwd.empty() && chdir(l.cwd.c_str()) != 0) _exit(126);
    // Set after the fork, so the test's own environment keeps its value.
    if (!l.stateDir.empty()) setenv("ORVANE_STATE_DIR", l.stateDir.c_str(), 1);
    std::string program = ORVANE_TOOL_BINARY;
    if (drop) {
        if (copies.empty()) _exit(124);
        program = copies + "/orvane";
        setenv("LD_LIBRARY_PATH", copies.c_str(), 1);
        // The group goes first: once the user id is given up, the process no longer has the right
        // to change its group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    }
    // execv takes pointers to writable text, so the arguments are copied. argv points into program
    // and words, neither of which may change from here on.
    std::vector<std::string> words = l.args;
    std::vector<char*> argv{&program[0]};
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and the buffered output
    // inherited from the test, which would otherwise run or be printed twice.
    _exit(127);
}

// Waits for the child and gives its exit status. A fork that failed, a wait that failed and a
// child ended by a signal all give -1, so a crash cannot pass for a count of appends.
int exitStatus(pid_t child) {
    int status = 0;
    if (child <= 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Gives each append a word of its own, so that a lost one can be named: trial 2, writer 5,
// sequence 1 gives 0xC0020501. Writer and sequence must stay below 256 and trial below 0x4000, or
// the fields run into each other and two appends could share a word.
uint32_t wordOf(int trial, int writer, int sequence) {
    return 0xC0000000u | uint32_t(trial) << 16 | uint32_t(writer) << 8 | uint32_t(sequence);
}

/* What one writer does: appends its events one process after another. */
struct Writer {
    // The store as this writer spells it: passed as --store to the tool, or set as QELD_DOOR for a
    // library writer.
    std::string door;
    // Used by tool writers alone; its args are replaced for each append.
    Launch how;
    bool library = false; /* a program on the library itself, not the tool */
};

/* Tallies of one contended round. */
struct Tally {
    // acknowledged and failed add up to the appends asked for. lost counts those among the
    // acknowledged whose word is not in the store afterwards.
    int acknowledged = 0, failed = 0, lost = 0;
    Tally& operator+=(const Tally& t) {
        acknowledged += t.acknowledged;
        failed += t.failed;
        lost += t.lost;
        return *this;
    }
};

// Runs rounds of competing writers against one store. Each writer is a forked process that counts
// the appends reported to it as done; once all have ended, this process reads the store through
// the library and looks for the words those counts stand for.
class HostCoordination : public tool_test::ToolProgramTest {
protected:
    void SetUp() override {
        initProgram();
        // A failed ASSERT inside initProgram returns from that function alone, so SetUp has to
        // check before it uses the store.
        if (HasFatalFailure()) return;
        QELD_DOOR = store().c_str();
    }

    // Reads the event words through the library in this process. The cache is refreshed first,
    // because the events were written by other processes.
    std::set<uint32_t> storedWords() {
        Orvane& o = *Orvane::createOrvane();
        QELD_DOOR = store().c_str();
        o.refreshContainerCache(kSampleBoard);
        FruPowerEventRec events[50];
        // Starts as the room in events; the loop below takes it as the number of entries read.
        int count = 50;
        EXPECT_EQ(0, o.getPowerEventRecS(kSampleBoard, events, count));
        std::set<uint32_t> words;
        for (int i = 0; i < count; ++i) words.insert(events[i].eventWord);
        return words;
    }

    /* One child per writer, each appending kAppendsEach events in turn;
     * its exit status is the number of appends acknowledged. */
    pid_t startWriter(const Writer& w, int trial, int index) {
        // The child works on its own copy of the test's memory, so its change of QELD_DOOR does
        // not reach the parent. It leaves by _exit with its count, and the lambda's bool result is
        // not used.
        return qeld_test::spawn([&, trial, index]() -> bool {
            int acknowledged = 0;
            for (int s = 0; s < kAppendsEach; ++s) {
                const uint32_t word = wordOf(trial, index, s);
                if (w.library) {
                    QELD_DOOR = w.door.c_str();
                    Orvane& o = *Orvane::createOrvane();
                    FruPowerEventRec event{word, uint8_t(s)};
                    int rc = o.updatePowerEventRec(kSampleBoard, &event, sizeof event, APPEND_ENTRY);
                    // A stale cache is no lost append: the writer refreshes and tries once more.
                    // If the second try fails too, the append counts as failed.
                    if (rc == FRU_CACHE_INVALID) {
                        o.refreshContainerCache(kSampleBoard);
                        rc = o.updatePowerEventRec(kSampleBoard, &event, sizeof event, APPEND_ENTRY);
                    }
                    acknowledged += rc == 0;
                    continue;
                }
                Launch l = w.how;
                l.args = {"add", "8:0:0", "power-event", "--word", std::to_string(word), "--store", w.door};
                // Waits for each tool process before the next starts, so one writer's appends are
                // in sequence and the competition is between writers.
                acknowledged += exitStatus(launch(l)) == 0;
            }
            _exit(acknowledged);
        });
    }

    // Starts all the writers before waiting for any, so that they overlap, and reads the store
    // only after the last has ended. Counting earlier would take an append still under way for a
    // lost one.
    Tally contend(const std::vector<Writer>& writers, int trial) {
        /* The copies an unprivileged writer runs are made here, once: a
         * writer is a forked child that leaves by _exit, and would make
         * (and leave behind) copies of its own. */
        if (getuid() == 0) tool_test::programForAnyUser();
        std::vector<pid_t> children;
        for (int i = 0; i < int(writers.size()); ++i) children.push_back(startWriter(writers[size_t(i)], trial, i));
        Tally t;
        std::vector<int> acknowledged;
        for (pid_t child : children) acknowledged.push_back(exitStatus(child));
        const std::set<uint32_t> words = storedWords();
        for (int i = 0; i < int(writers.size()); ++i) {
            // A writer that crashed reports -1. It counts as none acknowledged and kAppendsEach
            // failed, so the crash shows up in failed.
            const int acked = acknowledged[size_t(i)] < 0 ? 0 : acknowledged[size_t(i)];
            t.acknowledged += acked;
            t.failed += kAppendsEach - acked;
            // Rebuilds the words from the count: for trial 1, writer 3 and a count of 2 it looks
            // for 0xC0010300 and 0xC0010301.
            for (int s = 0; s < acked; ++s) t.lost += words.count(wordOf(trial, i, s)) == 0;
        }
        return t;
    }

    /* Rounds of kWriters writers, writerAt(i) the i-th; the figures printed. */
    Tally contendTrials(const char* what, int trials, const std::function<Writer(int)>& writerAt) {
        // The trial number is part of each word, so events left by an earlier round cannot stand
        // in for those of this one.
        Tally all;
        for (int trial = 1; trial <= trials; ++trial) {
            std::vector<Writer> writers;
            for (int i = 0; i < kWriters; ++i) writers.push_back(writerAt(i));
            all += contend(writers, trial);
        }
        std::printf("[ figures  ] %d trials x %d writers (%s) x %d appends: %d acknowledged, %d failed, %d lost\n",
                    trials, kWriters, what, kAppendsEach, all.acknowledged, all.failed, all.lost);
        return all;
    }

    ScratchDirectory scratch_;
};

// In each round the even writers use the plain path and the odd ones another spelling of it, eight
// against eight. If the two spellings led to different locks, both halves could rewrite the
// container at once and drop each other's events.
TEST_F(HostCoordination, SixteenWritersOverTwoSpellingsOfTheStoreLoseNothing) {
    const std::string name = fs::path(store()).filename().string();
    const std::string parent = fs::path(store()).parent_path().string();
    const std::string link = scratch_.path() + "/chassis-link";
    ASSERT_EQ(0, symlink(store().c_str(), link.c_str()));
    const std::string explicitState = scratch_.path() + "/explicit-state";
    struct Spelling {
        const char* name;
        std::string door, cwd, stateDir; /* stateDir: set for both halves */
    };
    const Spelling spellings[] = {
        {"through a symlink", link, "", ""},
        {"with a trailing slash", store() + "/", "", ""},
        {"relative to the working folder", "./" + name, parent, ""},
        {"through ..", store() + "/../" + name, "", ""},
        {"the same explicit state folder in every process", link, "", explicitState},
    };
    // Counts on across the spellings, since all rounds append to the same store: the third
    // spelling's words begin at 0xC0030000. After the loop it is also the number of spellings
    // printed.
    int trial = 0;
    Tally all;
    for (const Spelling& spelling : spellings) {
        SCOPED_TRACE(spelling.name);
        std::vector<Writer> writers;
        for (int i = 0; i < kWriters; ++i) {
            Writer w;
            const bool other = i % 2 == 1;
            w.door = other ? spelling.door : store();
            w.how.cwd = other ? spelling.cwd : "";
            // Given to both halves, unlike the door and the working folder: the locks are kept
            // under the state folder, so two different folders would mean two locks.
            w.how.stateDir = spelling.stateDir;
            writers.push_back(w);
        }
        const Tally t = contend(writers, ++trial);
        EXPECT_EQ(0, t.failed);
        EXPECT_EQ(0, t.lost);
        all += t;
    }
    std::printf("[ figures  ] %d spellings x %d tool writers x %d appends: %d acknowledged, %d failed, %d lost\n",
                trial, kWriters, kAppendsEach, all.acknowledged, all.failed, all.lost);
}

// Eight writers run as root and eight as user 65534, so a lock file made by one user has to be
// usable by the other.
TEST_F(HostCoordination, RootAndNobodyAppendingOnOneStoreLoseNothing) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to run a second user";
    /* The store as its administrator would open it to both users, and
     * root's first use, which makes the store's state folder root's. */
    std::error_code ec;
    fs::permissions(store(), fs::perms::all, ec);
    for (const auto& entry : fs::directory_iterator(store()))
        fs::permissions(entry.path(), fs::perms(0666), ec);
    ASSERT_EQ(0, program({"ls"}).status);
    const Tally all = contendTrials("half root, half nobody", 3, [&](int i) {
        Writer w;
        w.door = store();
        w.how.unprivileged = i % 2 == 1;
        return w;
    });
    EXPECT_EQ(0, all.failed);
    EXPECT_EQ(0, all.lost);
}

TEST_F(HostCoordination, TheToolBesideALibraryProgramLosesNothing) {
    const std::string link = scratch_.path() + "/chassis-link";
    ASSERT_EQ(0, symlink(store().c_str(), link.c_str()));
    /* The library program is this test, forked: each child also shows that
     * a forked process takes its locks on a descriptor of its own. */
    Orvane& o = *Orvane::createOrvane();
    ASSERT_EQ(0, o.lockContainerUpdates(kSampleBoard)) << "the parent uses the store's lock file before forking";
    ASSERT_EQ(0, o.unlockContainerUpdates(kSampleBoard));
    const Tally all = contendTrials("8 tool, 8 library", 3, [&](int i) {
        Writer w;
        w.library = i % 2 == 1;
        // Neither half uses the plain path: the library gets a trailing slash and the tool a
        // symlink, so both have to arrive at the same lock from different spellings.
        w.door = w.library ? store() + "/" : link;
        return w;
    });
    EXPECT_EQ(0, all.failed);
    EXPECT_EQ(0, all.lost);
}

// A child takes the maintenance lock and stops itself while holding it. The read-only commands,
// and then the library in this process, must still answer and mark the container as under
// maintenance.
TEST_F(HostCoordination, AStoppedMaintainerLeavesReadOnlyReadersAnswering) {
    /* Each command first while nobody holds a lock: what the held lock
     * adds is what is bounded (a sanitized program on a loaded machine
     * can take a second to start by itself). */
    const std::vector<std::string> showArgs{"show", "8:0:0", "--read-only"}, lsArgs{"ls", "--read-only"};
    // Runs the command to its end and returns the time it took; the run itself is handed over only
    // if the caller asks for it.
    auto timed = [this](const std::vector<std::string>& args, ToolRun* run) {
        const auto start = std::chrono::steady_clock::now();
        ToolRun done = program(args);
        if (run) *run = done;
        return std::chrono::steady_clock::now() - start;
    };
    const auto showUnheld = timed(showArgs, nullptr), lsUnheld = timed(lsArgs, nullptr);
    const std::string ready = scratch_.path() + "/holding";
    const pid_t holder = fork();
    if (holder == 0) {
        orvane::HostLock lock;
        // If the lock cannot be taken the child leaves without making the ready file, and the
        // parent's wait below runs out.
        if (!lock.acquire(store().c_str(), layout_test::addressOf(kSampleBoard), ".maintenance.lock")) _exit(2);
        // The temporary stream is closed at the end of this statement, so the file is there before
        // the process stops. It is made after the lock is taken, so its presence means the lock is
        // held.
        std::ofstream(ready) << "held";
        raise(SIGSTOP); /* a maintainer stopped in the middle */
        _exit(0);
    }
    // Waits up to 500 x 10 ms = 5 seconds for the child to hold the lock.
    for (int i = 0; i < 500 && !fs::exists(ready); ++i) usleep(10000);
    ASSERT_TRUE(fs::exists(ready)) << "the holder never took the lock";
    for (const char* command : {"show", "ls"}) {
        SCOPED_TRACE(command);
        // Compared as a std::string, since two char pointers would be compared by address.
        const bool show = command == std::string("show");
        ToolRun run;
        const auto took = timed(show ? showArgs : lsArgs, &run);
        const auto unheld = show ? showUnheld : lsUnheld;
        std::printf("[ figures  ] %s --read-only beside a stopped maintainer: %lld ms (%lld ms with no lock held)\n",
                    command, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                    (long long)std::chrono::duration_cast<std::chrono::milliseconds>(unheld).count());
        EXPECT_EQ(run.status, 0) << run.err;
        // The limit moves with the machine: a command that took 300 ms with no lock held may take
        // up to 1300 ms here.
        EXPECT_LT(took, unheld + std::chrono::seconds(1)) << "the held lock held the reader up";
        EXPECT_TRUE(tool_test::matches(run.err, "note: maintenance in progress in another process: "
                                                "/chassis/cp/ex0/sb0 \\(8:0:0\\) read as it stands"))
            << run.err;
    }
    {
        options_test::ScopedOptions off;
        off.maintenance(false);
        Orvane& o = *Orvane::createOrvane();
        // A second container whose lock nobody holds, to show that the mark belongs to one
        // container and not to the whole store.
        const ContainerInfo_t other{8, 1, 0, 0};
        o.refreshContainerCache(kSampleBoard);
        o.refreshContainerCache(other);
        bool present = false, inProgress = false;
        EXPECT_EQ(0, o.hasContainer(kSampleBoard, present));
        EXPECT_EQ(0, o.getMaintenanceInProgress(kSampleBoard, inProgress));
        EXPECT_TRUE(inProgress) << "listed as it stands, marked";
        EXPECT_EQ(0, o.hasContainer(other, present));
        EXPECT_EQ(0, o.getMaintenanceInProgress(other, inProgress));
        EXPECT_FALSE(inProgress);
        // SIGKILL ends even a stopped process, while other signals would wait for it to be
        // continued. The waitpid after it makes sure the holder is gone before the container is
        // read again.
        kill(holder, SIGKILL);
        waitpid(holder, nullptr, 0);
        o.refreshContainerCache(kSampleBoard);
        EXPECT_EQ(0, o.hasContainer(kSampleBoard, present));
        EXPECT_EQ(0, o.getMaintenanceInProgress(kSampleBoard, inProgress));
        EXPECT_FALSE(inProgress) << "a holder that died released the lock";
    }
}

// The state folder is placed beneath a plain file, so it cannot be made. Permissions would not do
// here, as root passes them; a path through a file fails for every user.
TEST_F(HostCoordination, AWriterDeniedItsLockWritesNothingAndSaysWhy) {
    const std::string blocker = scratch_.path() + "/a-file";
    std::ofstream(blocker) << "not a folder";
    const std::set<uint32_t> before = storedWords();
    const char* was = std::getenv("ORVANE_STATE_DIR");
    // Copied, because the setenv below may invalidate the text getenv points to.
    const std::string saved = was != nullptr ? was : "";
    setenv("ORVANE_STATE_DIR", (blocker + "/state").c_str(), 1); /* read by the tool's process only */
    const ToolRun run = program({"add", "8:0:0", "power-event", "--word", "77"});
    setenv("ORVANE_STATE_DIR", saved.c_str(), 1);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(tool_test::matches(run.err, "the update lock could not be taken: " + blocker +
                                                "/state: Not a directory; nothing was written"))
        << run.err;
    EXPECT_EQ(run.err.find("write-protected"), std::string::npos) << "no section refused anything: " << run.err;
    EXPECT_EQ(before, storedWords());
}

// The new image is already in place when the sync of its folder fails, so the append stands: the
// tool exits with 0 and gives the missing durability as a warning. Reporting a failure would
// invite a second append of the same event.
TEST_F(HostCoordination, AFolderSyncFailingAfterTheImageIsInPlaceIsAWriteDone) {
    const std::set<uint32_t> before = storedWords();
    setenv("LD_PRELOAD", FS_FAULT_SHIM, 1);
    // A sanitized tool would otherwise refuse to start, because the preloaded library comes ahead
    // of the sanitizer's runtime.
    setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
    setenv("FS_SHIM_FAIL_DIR_FSYNC", store().c_str(), 1);
    const ToolRun run = program({"add", "8:0:0", "power-event", "--word", "4242"});
    unsetenv("FS_SHIM_FAIL_DIR_FSYNC");
    unsetenv("LD_PRELOAD");
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(tool_test::matches(run.err, "written, durability not confirmed: the store folder " + store() +
                                                " could not be synced .*Input/output error"))
        << run.err;
    const std::set<uint32_t> after = storedWords();
    // One more word than before: the new entry came in and no older one went missing.
    EXPECT_EQ(before.size() + 1, after.size());
    EXPECT_EQ(1u, after.count(4242)) << "the entry is there once";
}

/* The first use of a store whose only writable FRU has an outdated "FD",
 * with a state folder not yet made: the tool lays out and migrates. */
TEST_F(HostCoordination, APowerCutDuringTheFirstMigrationOfAStoreLosesNothing) {
    using migration_test::readRecords;
    const ContainerInfo_t board{8, 3, 0, 0};
    // Declared outside the lambdas, so that the text handed to QELD_DOOR outlives each call of
    // them.
    std::string door;
    // Builds a fresh store under root with the same content each time, so every cut starts from
    // the same state and can be compared with one reference.
    auto prepare = [&](const std::string& root) {
        fs::create_directories(root + "/store");
        door = root + "/store";
        QELD_DOOR = door.c_str();
        qeld::Container content;
        content.sections.push_back(qeld_test::manufacturingSection());
        content.sections.push_back(migration_test::outdatedSection());
        qeld::putContainer(layout_test::addressOf(board), content);
    };
    // Runs the migration with the shim preloaded and returns the tool's exit status. A cut of 0
    // means none: the run completes and leaves its full log. The log lies beside root, not in it,
    // so it is not part of the tree the model works on.
    auto runTool = [&](const std::string& root, long cut) {
        setenv("LD_PRELOAD", FS_FAULT_SHIM, 1);
        setenv("ASAN_OPTIONS", "verify_asan_link_order=0", 1);
        setenv("FS_SHIM_SCOPE", root.c_str(), 1);
        setenv("FS_SHIM_LOG", (root + ".log").c_str(), 1);
        if (cut > 0) setenv("FS_SHIM_CUT", std::to_string(cut).c_str(), 1);
        Launch l;
        l.args = {"maintain", "8:3:0", "--store", root + "/store"};
        l.stateDir = root + "/state";
        const int status = exitStatus(launch(l));
        // Cleared at once, so that programs started later do not inherit the shim or an old cut.
        for (const char* v : {"LD_PRELOAD", "FS_SHIM_SCOPE", "FS_SHIM_LOG", "FS_SHIM_CUT"}) unsetenv(v);
        return status;
    };
    // Reads the board's records from a store under root, with the same state folder the tool used,
    // so that anything an interrupted run left there is found. With maintain false the records are
    // read as they stand; with true the library may finish or undo the migration first.
    auto readAfter = [&](const std::string& root, bool maintain) {
        options_test::ScopedOptions options;
        EXPECT_TRUE(options.stateFolder(root + "/state"));
        options.maintenance(maintain);
        door = root + "/store";
        QELD_DOOR = door.c_str();
        Orvane& o = *Orvane::createOrvane();
        o.refreshContainerCache(board);
        const migration_test::Records records = readRecords(o, board);
        o.refreshContainerCache(board);
        QELD_DOOR = store().c_str();
        return records;
    };

    /* The model is of the log, not of the disk: tmpfs, where syncs cost nothing. */
    char pattern[] = "/dev/shm/orvane-power-cut-XXXXXX";
    // mkdtemp writes the final name into pattern. If /dev/shm is not writable or the folder cannot
    // be made, the fixture's scratch folder is used.
    const std::string base = access("/dev/shm", W_OK) == 0 && mkdtemp(pattern) != nullptr ? pattern : scratch_.path();
    struct Removed {
        std::string path;
        ~Removed() {
            std::error_code ec;
            // The prefix test limits the removal to the folder made here in /dev/shm; the fallback
            // belongs to scratch_.
            if (path.rfind("/dev/shm/", 0) == 0) fs::remove_all(path, ec);
        }
    } removed{base};
    const std::string clean = base + "/clean";
    prepare(clean);
    // Taken before the migration and with maintenance off, so it holds the records of the outdated
    // sections themselves, against which every later read is compared.
    const migration_test::Records reference = readAfter(clean, false);
    ASSERT_EQ(0, runTool(clean, 0));
    ASSERT_TRUE(reference == readAfter(clean, true)) << "the clean migration keeps every record";
    // The log of the uncut run tells how many changes a migration makes, and so how many cut
    // points the loop below has to try.
    const int changes = power_cut::apply(clean + ".log", clean).changes;
    ASSERT_GT(changes, 10);

    int lost = 0, undoneTotal = 0;
    // Tries every cut point: with 12 changes, 12 runs, the first cut before anything is changed
    // and the last just before the final change.
    for (long cut = 1; cut <= changes; ++cut) {
        SCOPED_TRACE("cut before change " + std::to_string(cut));
        const std::string root = base + "/cut-" + std::to_string(cut);
        prepare(root);
        // The uncut run above exits with 0, so 86 tells that the cut ended this one. Another
        // status would mean that the cut point was not tested.
        EXPECT_EQ(86, runTool(root, cut)) << "the cut falls inside the run";
        // Has to come between the run and the read: it takes back the entries the cut would have
        // undone, so that the read below sees the store as after a power cut and not as the killed
        // process left it.
        undoneTotal += power_cut::apply(root + ".log", root).undone;
        const bool same = reference == readAfter(root, true);
        lost += !same;
        EXPECT_TRUE(same) << "a record was lost or changed";
        std::error_code ec;
        // Removed after each cut, so the stores do not pile up in memory while the loop runs.
        fs::remove_all(root, ec);
    }
    std::printf("[ figures  ] power cut before each of %d changes of a first migration: %d entries undone by the "
                "cuts, %d cut points lost records\n", changes, undoneTotal, lost);
}

} // namespace
