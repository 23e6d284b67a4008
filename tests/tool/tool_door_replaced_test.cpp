// A daemon that makes its door anew: the minimal client library in its
// door-replacing mode gives the door folder a new inode at every write, as
// a real daemon's door is made again at every start (or a tmpfs door at
// every boot). The tool's writers, started together, still meet in one
// state folder and one lock per container: no acknowledged append is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "child_process.h"
#include "state_folder.h"
#include "tool_fixture.h"

namespace {

namespace fs = std::filesystem;
using tool_test::ToolRun;

constexpr int kTrials = 3, kWriters = 8, kAppendsEach = 2;

class DoorReplaced : public tool_test::ToolProgramTest {
protected:
    void SetUp() override { setenv("MINIMAL_QELD_REPLACE_DOOR", "1", 1); }
    void TearDown() override { unsetenv("MINIMAL_QELD_REPLACE_DOOR"); }

    ToolRun run(std::vector<std::string> args) const {
        tool_test::ProgramOptions options;
        options.libraryPath = MINIMAL_CLIENT_DIR;
        return program(std::move(args), options);
    }

    static ino_t inodeOf(const std::string& path) {
        struct stat st {};
        return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }
};

TEST_F(DoorReplaced, WritersOverADoorMadeAnewAtEveryWriteLoseNothing) {
    ASSERT_EQ(0, run({"ls"}).status) << "the minimal chassis, made on first use";
    const ino_t first = inodeOf(store());
    int acknowledged = 0, lost = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        const auto word = [trial](int w, int s) { return unsigned(0x70000 + trial * 256 + w * 16 + s); };
        std::vector<pid_t> writers;
        for (int w = 0; w < kWriters; ++w)
            writers.push_back(qeld_test::spawn([&, w]() -> bool {
                int acked = 0;
                for (int s = 0; s < kAppendsEach; ++s)
                    acked += run({"add", "8:0:0", "power-event", "--word", std::to_string(word(w, s))}).status == 0;
                _exit(acked); /* the count, as the exit status */
            }));
        std::vector<int> acked;
        for (pid_t child : writers) {
            int status = 0;
            waitpid(child, &status, 0);
            acked.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 0);
        }
        const ToolRun shown = run({"show", "8:0:0", "--json"});
        ASSERT_EQ(0, shown.status) << shown.err;
        std::set<unsigned> stored;
        const auto records = shown.json()["records"];
        for (const auto& entry : records["Power_EventsR"]["entries"]) stored.insert(entry["eventWord"].get<unsigned>());
        for (int w = 0; w < kWriters; ++w)
            for (int s = 0; s < acked[size_t(w)]; ++s) {
                ++acknowledged;
                lost += stored.count(word(w, s)) == 0;
            }
    }
    std::printf("[ figures  ] %d trials x %d writers x %d appends over a door replaced at every write: %d "
                "acknowledged, %d lost\n",
                kTrials, kWriters, kAppendsEach, acknowledged, lost);
    EXPECT_EQ(kTrials * kWriters * kAppendsEach, acknowledged);
    EXPECT_EQ(0, lost);
    EXPECT_NE(first, inodeOf(store())) << "the door was made anew";
    /* One folder, keyed by the door's path, served every process. */
    orvane::StatePath canonical;
    ASSERT_TRUE(orvane::canonicalDoor(store().c_str(), canonical));
    int folders = 0;
    for (const auto& entry : fs::directory_iterator(std::getenv("ORVANE_STATE_DIR"))) {
        std::ifstream record(entry.path() / "door");
        const std::string door((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
        folders += door == canonical.text;
    }
    EXPECT_EQ(1, folders);
}

} // namespace
