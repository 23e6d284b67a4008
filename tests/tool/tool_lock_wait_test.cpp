// Beside a process stopped while it holds a FRU's locks (a writer's hold,
// or a restore's), every command that writes that FRU returns within its
// --wait, writes nothing, and names the lock file it waited for.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>

#include "scoped_options.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ToolRun;
using Clock = std::chrono::steady_clock;

const ContainerInfo_t kBoard{8, 0, 0, 0};

struct Holder {
    const char* what;
    std::function<int(Orvane&)> take;
};

struct Writer {
    const char* what;
    std::vector<std::string> args;
    bool mustFail; /* maintain lists the FRU as it stands when it cannot have the lock */
};

class ToolLockWait : public tool_test::ToolProgramTest {
protected:
    void SetUp() override {
        initProgram();
        if (HasFatalFailure()) return;
        QELD_DOOR = store().c_str();
        exported_ = store() + ".export";
        ASSERT_EQ(0, program({"export", "-o", exported_}).status);
        /* The FRU then differs from the export: import has to write it. */
        ASSERT_EQ(0, program({"add", "8:0:0", "power-event", "--word", "1"}).status);
    }
    void TearDown() override { std::remove(exported_.c_str()); }

    /* A child that takes the locks of `door`'s FRU and stops itself; its
     * pid once it holds. */
    pid_t stoppedHolder(const Holder& h, const std::string& door = std::string()) {
        const std::string ready = store() + ".holding";
        std::remove(ready.c_str());
        const pid_t child = fork();
        if (child == 0) {
            if (!door.empty()) QELD_DOOR = door.c_str();
            Orvane& o = *Orvane::createOrvane();
            if (h.take(o) != 0) _exit(2);
            std::ofstream(ready) << "held";
            raise(SIGSTOP);
            _exit(0);
        }
        for (int i = 0; i < 500 && !fs::exists(ready); ++i) usleep(10000);
        std::remove(ready.c_str());
        return child;
    }

    std::string exported_;
};

TEST_F(ToolLockWait, EveryWriterBesideAStoppedHolderReturnsWithinItsWaitNamingTheLock) {
    const Holder holders[] = {
        {"a writer's update lock", [](Orvane& o) { return o.lockContainerUpdates(kBoard); }},
        {"a restore's update and maintenance locks", [](Orvane& o) { return o.beginRestore(kBoard); }},
    };
    const Writer writers[] = {
        {"add", {"add", "8:0:0", "power-event", "--word", "77"}, true},
        {"set", {"set", "8:0:0", "power-summary", "--word1", "9"}, true},
        {"import", {"import", exported_, "8:0:0"}, true},
        {"maintain", {"maintain", "8:0:0"}, false},
    };
    const auto unheldStart = Clock::now();
    ASSERT_EQ(0, program({"ls"}).status);
    const auto startup = Clock::now() - unheldStart;
    for (const Holder& holder : holders) {
        SCOPED_TRACE(holder.what);
        const auto before = tool_test::storedContainers();
        const pid_t child = stoppedHolder(holder);
        ASSERT_GT(child, 0);
        for (const Writer& writer : writers) {
            SCOPED_TRACE(writer.what);
            std::vector<std::string> args = writer.args;
            args.insert(args.end(), {"--wait", "0.5"});
            const auto start = Clock::now();
            const ToolRun run = program(args);
            const auto took = Clock::now() - start;
            std::printf("[ figures  ] %s beside %s, --wait 0.5: %lld ms (ls alone: %lld ms)\n", writer.what,
                        holder.what, (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count(),
                        (long long)std::chrono::duration_cast<std::chrono::milliseconds>(startup).count());
            EXPECT_LT(took, startup + std::chrono::milliseconds(500) + std::chrono::seconds(2));
            if (writer.mustFail) {
                EXPECT_EQ(1, run.status) << run.err;
                EXPECT_TRUE(tool_test::matches(run.err, "lock.*/locks")) << run.err;
                EXPECT_TRUE(tool_test::matches(run.err, "nothing was written|lock, ")) << run.err;
            }
        }
        EXPECT_TRUE(tool_test::sameStore(before, tool_test::storedContainers())) << "nothing written";
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    /* The holders gone, the same lines write. */
    EXPECT_EQ(0, program({"add", "8:0:0", "power-event", "--word", "78", "--wait", "0.5"}).status);
}

/* The locks are the host's, whatever client library serves the door: a
 * writer over the minimal client waits for a holder over the stand-in. */
TEST_F(ToolLockWait, AWriterOverTheMinimalClientReturnsWithinItsWait) {
    const std::string minimalStore = store() + ".minimal";
    fs::create_directories(minimalStore);
    tool_test::ProgramOptions minimal;
    minimal.libraryPath = MINIMAL_CLIENT_DIR;
    ASSERT_EQ(0, tool_test::runProgram({"ls", "--store", minimalStore}, minimal).status);
    const pid_t child = stoppedHolder({"a writer's update lock", [](Orvane& o) { return o.lockContainerUpdates(kBoard); }},
                                      minimalStore);
    ASSERT_GT(child, 0);
    const auto start = Clock::now();
    const ToolRun run = tool_test::runProgram(
        {"add", "8:0:0", "power-event", "--word", "5", "--wait", "0.5", "--store", minimalStore}, minimal);
    const auto took = Clock::now() - start;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    std::printf("[ figures  ] add over the minimal client beside a stopped holder, --wait 0.5: %lld ms\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_TRUE(tool_test::matches(run.err, "update lock \\(.*/locks\\).*nothing was written")) << run.err;
    EXPECT_LT(took, std::chrono::milliseconds(500) + std::chrono::seconds(2));
    EXPECT_EQ(0, tool_test::runProgram({"add", "8:0:0", "power-event", "--word", "6", "--store", minimalStore}, minimal)
                     .status)
        << "the holder gone";
    fs::remove_all(minimalStore);
}

TEST_F(ToolLockWait, TheWaitIsANumberOfSecondsFromZero) {
    for (const char* bad : {"-1", "ten", "3000000"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(2, program({"add", "8:0:0", "power-event", "--word", "5", "--wait", bad}).status);
    }
    EXPECT_EQ(0, program({"add", "8:0:0", "power-event", "--word", "5", "--wait", "0"}).status);
}

} // namespace
