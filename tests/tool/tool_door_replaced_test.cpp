// A daemon that makes its door anew: the minimal client library in its
// door-replacing mode gives the door folder a new inode at every write, as
// a real daemon's door is made again at every start (or a tmpfs door at
// every boot). The tool's writers, started together, still meet in one
// state folder and one lock per container: no acknowledged append is lost.
// A migration of an outdated "FD" killed before each of its daemon writes,
// then the next program, loses no record; so does an import killed before
// each of its writes: the built tool, killed by the client library itself.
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
#include "migration_scenario.h"
#include "minimal_container.h"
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

/* The minimal chassis's 8:0:0 given the outdated "FD" of the migration
 * scenarios in its writable section, written as the minimal client keeps
 * it (its door not replaced: this is the daemon's own state). */
void giveTheOutdatedFD(const std::string& door) {
    const std::string file = minimal::containerFile(door, 0x08000000);
    minimal::Container container;
    ASSERT_TRUE(minimal::loadContainer(file, container)) << file;
    ASSERT_EQ(2u, container.sections.size());
    minimal::Section& writable = container.sections[1];
    writable.segments.clear();
    uint32_t offset = 0;
    for (const qeld::Segment& from : migration_test::outdatedSection().segments) {
        minimal::Segment segment;
        segment.id = container.nextId++;
        segment.name[0] = from.name[0];
        segment.name[1] = from.name[1];
        segment.descriptor = from.descriptor;
        segment.offset = offset;
        segment.length = from.length;
        offset += from.length;
        for (const qeld::Packet& p : from.packets) segment.packets.push_back({container.nextId++, p.tag, p.payload});
        writable.segments.push_back(segment);
    }
    ASSERT_TRUE(minimal::saveContainer(file, container));
}

int journalsIn(const std::string& folder) {
    int count = 0;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        count += entry.path().filename().string().find(".journal") != std::string::npos;
    return count;
}

TEST_F(DoorReplaced, AMigrationKilledBeforeEachOfItsWritesLosesNoRecord) {
    ASSERT_EQ(0, run({"ls", "--read-only"}).status) << "the minimal chassis, made on first use";
    giveTheOutdatedFD(store());
    ASSERT_EQ(0, run({"maintain", "8:0:0"}).status) << "migrated whole";
    const ToolRun migrated = run({"show", "8:0:0", "--json"});
    ASSERT_EQ(0, migrated.status) << migrated.err;
    const nlohmann::json expected = migrated.json()["records"];
    ASSERT_FALSE(expected["Power_EventsR"]["entries"].empty()) << "the outdated FD's records, migrated";

    const std::string states = std::getenv("ORVANE_STATE_DIR");
    int killed = 0, journalsLeft = 0, lost = 0;
    for (int write = 1; write < 200; ++write) {
        SCOPED_TRACE("killed before write " + std::to_string(write));
        giveTheOutdatedFD(store());
        setenv("MINIMAL_QELD_DIE_AT_WRITE", std::to_string(write).c_str(), 1);
        const ToolRun dying = run({"maintain", "8:0:0"});
        unsetenv("MINIMAL_QELD_DIE_AT_WRITE");
        if (dying.status == 0) break; /* the migration made fewer writes */
        ++killed;
        journalsLeft += journalsIn(states) > 0;
        const ToolRun recovering = run({"maintain", "8:0:0"});
        EXPECT_EQ(0, recovering.status) << recovering.err;
        const ToolRun next = run({"show", "8:0:0", "--json"});
        ASSERT_EQ(0, next.status) << next.err;
        const bool same = next.json()["records"] == expected;
        lost += !same;
        EXPECT_TRUE(same) << next.out;
        EXPECT_EQ(0, journalsIn(states)) << "recovered by the next program";
    }
    std::printf("[ figures  ] a migration over a door replaced at every write, killed before each of its %d "
                "writes: %d left a journal, %d lost records\n",
                killed, journalsLeft, lost);
    EXPECT_GT(killed, 3);
    EXPECT_EQ(0, lost);
}

/* The built tool's import, killed before each of its daemon writes (by the
 * minimal client, in the tool's own process), then the next program that
 * may write: the FRU holds its records as they were or as imported, never
 * neither. */
TEST_F(DoorReplaced, AnImportKilledBeforeEachOfItsWritesLeavesTheOldRecordsOrTheNew) {
    ASSERT_EQ(0, run({"ls", "--read-only"}).status) << "the minimal chassis, made on first use";
    const std::string imported = store() + ".imported.orvx", before = store() + ".before.orvx";
    ASSERT_EQ(0, run({"add", "8:0:0", "power-event", "--word", "11"}).status);
    ASSERT_EQ(0, run({"export", "8:0:0", "-o", imported}).status);
    const auto recordsNow = [this] {
        const ToolRun shown = run({"show", "8:0:0", "--json"});
        EXPECT_EQ(0, shown.status) << shown.err;
        return shown.status == 0 ? shown.json()["records"] : nlohmann::json();
    };
    const nlohmann::json asImported = recordsNow();
    /* Every writable record differs from the import's: each is a write. */
    const std::vector<std::vector<std::string>> changes = {
        {"add", "8:0:0", "power-event", "--word", "22"},
        {"add", "8:0:0", "install", "--word1", "44"},
        {"add", "8:0:0", "soft-error", "--word", "55"},
        {"set", "8:0:0", "power-summary", "--word1", "33"},
        {"set", "8:0:0", "temperature", "--word", "66"},
        {"set", "8:0:0", "temperature", "--instance", "3", "--word", "77"},
    };
    for (const auto& change : changes) ASSERT_EQ(0, run(change).status) << change[2];
    ASSERT_EQ(0, run({"export", "8:0:0", "-o", before}).status);
    const nlohmann::json asBefore = recordsNow();
    ASSERT_NE(asBefore, asImported);

    const std::string states = std::getenv("ORVANE_STATE_DIR");
    int killed = 0, journalsLeft = 0, old = 0, fresh = 0, neither = 0;
    for (int write = 1; write < 400; ++write) {
        SCOPED_TRACE("killed before write " + std::to_string(write));
        const ToolRun reset = run({"import", before, "8:0:0"});
        ASSERT_EQ(0, reset.status) << reset.err;
        ASSERT_EQ(asBefore, recordsNow());
        setenv("MINIMAL_QELD_DIE_AT_WRITE", std::to_string(write).c_str(), 1);
        const ToolRun dying = run({"import", imported, "8:0:0"});
        unsetenv("MINIMAL_QELD_DIE_AT_WRITE");
        if (dying.status == 0) break; /* the import made fewer writes */
        ++killed;
        journalsLeft += journalsIn(states) > 0;
        /* The next program that may write finishes the import or puts the
         * old records back (one that only looks leaves the journal be). */
        const ToolRun recovering = run({"maintain", "8:0:0"});
        EXPECT_EQ(0, recovering.status) << recovering.err;
        const nlohmann::json after = recordsNow();
        old += after == asBefore;
        fresh += after == asImported;
        neither += after != asBefore && after != asImported;
        EXPECT_TRUE(after == asBefore || after == asImported) << after.dump();
        EXPECT_EQ(0, journalsIn(states)) << "recovered by the next program";
    }
    std::printf("[ figures  ] the built tool's import over a door replaced at every write, killed before each "
                "of its %d writes: %d left a journal; then %d old, %d imported, %d neither\n",
                killed, journalsLeft, old, fresh, neither);
    EXPECT_GT(killed, 3);
    EXPECT_EQ(0, neither);
    std::remove(imported.c_str());
    std::remove(before.c_str());
}

} // namespace
