// `orvane maintain` killed before each daemon call of a FRU's migration in
// turn, then the store restored by copy (cp -a S S.new && rm -rf S && mv
// S.new S: a new inode for the door): the next command, the built tool in a
// process of its own, finds the journal and shows every record exactly as
// a clean migration leaves it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "qeld_control.h"
#include "state_folder.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ToolRun;

class ToolDoorChange : public tool_test::ToolProgramTest {
protected:
    void SetUp() override {
        initProgram();
        if (HasFatalFailure()) return;
        pristine_ = store() + ".pristine";
        fs::copy(store(), pristine_, fs::copy_options::recursive);
    }
    void TearDown() override { fs::remove_all(pristine_); }

    void restorePristine() {
        fs::remove_all(store());
        fs::copy(pristine_, store(), fs::copy_options::recursive);
        orvane::StatePath folder;
        ASSERT_TRUE(orvane::stateFolderOf(store().c_str(), folder));
        for (const auto& entry : fs::directory_iterator(folder.text))
            if (entry.path().filename().string().find(".journal") != std::string::npos) fs::remove(entry.path());
    }

    void copyBack() {
        const std::string copy = store() + ".new";
        ASSERT_EQ(0, std::system(("cp -a " + store() + " " + copy + " && rm -rf " + store() + " && mv " + copy +
                                  " " + store())
                                     .c_str()));
    }

    /* `maintain 8:0:0` in a forked child, dying before daemon call `call`
     * (0: not at all); the daemon calls it made. */
    int maintainInChild(uint64_t call, uint64_t& calls) {
        int report[2];
        if (pipe(report) != 0) return -1;
        const pid_t child = fork();
        if (child == 0) {
            close(report[0]);
            qeld::resetCalls();
            if (call > 0) qeld::crashAt(qeld::Op::Any, call);
            tool_test::runTool({"maintain", "8:0:0", "--store", store()});
            const uint64_t made = qeld::calls(qeld::Op::Any);
            _exit(write(report[1], &made, sizeof made) == sizeof made ? 0 : 1);
        }
        close(report[1]);
        calls = 0;
        if (read(report[0], &calls, sizeof calls) != sizeof calls) calls = 0;
        close(report[0]);
        int status = 0;
        waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    nlohmann::json records() {
        const ToolRun shown = program({"show", "8:0:0", "--json"});
        EXPECT_EQ(0, shown.status) << shown.err;
        return shown.status == 0 ? shown.json()["records"] : nlohmann::json();
    }

    std::string pristine_;
};

TEST_F(ToolDoorChange, AKilledMaintainThenTheStoreCopiedBackLosesNothing) {
    restorePristine();
    uint64_t migrationCalls = 0;
    ASSERT_EQ(0, maintainInChild(0, migrationCalls));
    const nlohmann::json clean = records();
    ASSERT_GT(migrationCalls, 10u);
    int killed = 0, journaled = 0, losses = 0;
    for (uint64_t call = 1; call <= migrationCalls; ++call) {
        SCOPED_TRACE("killed before daemon call " + std::to_string(call));
        restorePristine();
        uint64_t ignored = 0;
        killed += maintainInChild(call, ignored) == qeld::kCrashExitStatus;
        orvane::StatePath folder, journal;
        ASSERT_TRUE(orvane::stateFolderOf(store().c_str(), folder));
        ASSERT_TRUE(orvane::containerFile(folder, 0x08000000, ".journal", journal));
        journaled += fs::exists(journal.text);
        copyBack();
        ASSERT_EQ(0, program({"maintain", "8:0:0"}).status);
        const bool same = records() == clean;
        EXPECT_TRUE(same);
        losses += !same;
        if (losses > 3) break;
    }
    std::printf("[ figures  ] maintain killed at %d of %llu daemon calls (%d left a journal), the store copied "
                "back: %d lost\n",
                killed, (unsigned long long)migrationCalls, journaled, losses);
    EXPECT_EQ(int(migrationCalls), killed);
}

} // namespace
