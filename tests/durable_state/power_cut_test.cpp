// A power cut at every change a first migration makes to the state folder
// and at every daemon call it makes, in-process: the folder as the cut
// leaves it (power_cut_model.h), the daemon and the file system off from
// the cut on, then a restart that finds whatever the cut left. No record
// may be lost, and no journal may be left once the container is read again.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "migration_scenario.h"
#include "power_cut_file_system.h"
#include "power_cut_model.h"
#include "scoped_options.h"

namespace {

using namespace migration_test;
namespace fs = std::filesystem;

const ContainerInfo_t kBoard = fru(8, 3);

/* Where the power goes: before a change to the folder (numbered from 1)
 * or as a daemon call is made (from 1); 0 for neither. */
struct Cut {
    long change;
    uint64_t daemonCall;
};

/* What one migration did before its cut. */
struct Made {
    long changes;
    uint64_t daemonCalls;
};

class PowerCut : public LayoutFixture {
protected:
    void SetUp() override {
        installFru(kBoard, outdatedSection());
        migratedRecords = readRecords(orvane, kBoard);
        char pattern[] = "/tmp/orvane-power-cut-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root, ignored);
        fs::remove(root + ".log", ignored);
    }

    /* A first migration into a fresh state folder under the root, the
     * power cut where `cut` says. */
    Made migrate(Cut cut, const std::string& state) {
        EXPECT_TRUE(options.stateFolder(state));
        installFru(kBoard, outdatedSection());
        restart();
        fs::remove(root + ".log");
        const auto daemonOff = [&] { return cut.daemonCall != 0 && qeld::calls(qeld::Op::Any) >= cut.daemonCall; };
        const PowerCutFileSystem files(root, root + ".log", cut.change,
                                       [] { qeld::injectFault(qeld::Op::Any, 1, QELD_READ_SEEPROM_FAILED, true); },
                                       daemonOff);
        qeld::resetCalls();
        if (cut.daemonCall != 0) qeld::injectFault(qeld::Op::Any, cut.daemonCall, QELD_READ_SEEPROM_FAILED, true);
        readRecords(orvane, kBoard);
        const Made made{files.changes(), qeld::calls(qeld::Op::Any)};
        qeld::clearFaults();
        return made;
    }

    /* The process gone: no cached list, no remembered folder. */
    void restart() {
        orvane.refreshContainerCache(kBoard);
        orvane::forgetStateFolder();
    }

    options_test::ScopedOptions options;
    Records migratedRecords;
    std::string root;
};

TEST_F(PowerCut, AtEveryChangeAndEveryDaemonCallOfAFirstMigrationNoRecordIsLost) {
    const Made whole = migrate({0, 0}, root + "/uncut");
    ASSERT_GE(whole.changes, 8) << "the folders, the door record and lock file, the journal and its removal";
    ASSERT_GE(whole.daemonCalls, 10u);
    EXPECT_EQ(readRecords(orvane, kBoard), migratedRecords);

    std::vector<Cut> cuts;
    for (long change = 1; change <= whole.changes + 1; ++change) cuts.push_back({change, 0});
    for (uint64_t call = 1; call <= whole.daemonCalls; ++call) cuts.push_back({0, call});
    int undone = 0, emptied = 0, journalsLeft = 0, losing = 0, n = 0;
    for (const Cut& cut : cuts) {
        const std::string where = cut.change != 0 ? "change " + std::to_string(cut.change)
                                                  : "daemon call " + std::to_string(cut.daemonCall);
        SCOPED_TRACE("power cut before " + where);
        migrate(cut, root + "/cut-" + std::to_string(++n));
        const power_cut::Outcome lost = power_cut::apply(root + ".log", root);
        undone += lost.undone;
        emptied += lost.emptied;
        restart();
        const std::string journal = journalFile(kBoard);
        journalsLeft += fs::exists(journal);
        const bool kept = readRecords(orvane, kBoard) == migratedRecords;
        losing += !kept;
        EXPECT_TRUE(kept);
        EXPECT_FALSE(fs::exists(journal)) << "recovered, or never made durable";
    }
    EXPECT_EQ(losing, 0);
    std::printf("power cuts: %zu (%ld at changes, %llu at daemon calls); entries undone %d, files emptied %d, "
                "journals left to recover %d, cuts losing records %d\n",
                cuts.size(), whole.changes + 1, (unsigned long long)whole.daemonCalls, undone, emptied, journalsLeft,
                losing);
}

} // namespace
