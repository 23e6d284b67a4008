// A restore that the daemon fails at any one of its calls: the FRU keeps
// the records it had (the import puts the old sections back) or holds the
// export's, never a mix, and the failure names the call. A restore killed
// before any one of its daemon calls leaves, once the next command has
// recovered its journal, the old records or the export's.
#include "child_process.h"
#include "tool_fixture.h"

using nlohmann::json;
using tool_test::ToolRun;

namespace {

class ToolImportFaults : public tool_test::ToolStoreTest {
protected:
    /* The sample board exported with its outdated "FD", then migrated and
     * one event on: a restore rebuilds its section. */
    void prepare() {
        initSample();
        outdated = stored(board);
        ASSERT_EQ(tool({"export", "8:0:0", "-o", file}).status, EXIT_DONE);
        exported = carried();
        ASSERT_EQ(tool({"add", "8:0:0", "power-event", "--word", "77"}).status, EXIT_DONE);
        before = stored(board);
        old = carried();
        ASSERT_NE(old, exported);
    }

    const unsigned board = qeld::address(8, 0, 0);
    const std::string file = store() + ".orvx";
    qeld::Container outdated, before;
    json exported, old;

    /* The records a migration carries, as the library reads them once it
     * has maintained the FRU (finishing or undoing what a failure left). */
    json carried() {
        tool({"maintain", "8:0:0"});
        const json all = tool({"show", "8:0:0", "--json"}).json()["records"];
        json kept;
        for (const char* record : {"ManR", "InstallationR", "Power_EventsR", "Soft_ErrorsR", "ECO_CurrentR"})
            kept[record] = all[record];
        return kept;
    }
};

TEST_F(ToolImportFaults, AFailureAtEveryDaemonCallLeavesTheOldRecordsOrTheNew) {
    prepare();
    ASSERT_FALSE(qeld_test::sameContent(before, outdated));
    size_t trials = 0, failed = 0, mixed = 0;
    for (uint64_t nth = 1;; ++nth) {
        qeld::putContainer(board, before);
        qeld::resetCalls();
        qeld::injectFault(qeld::Op::Any, nth, QELD_WRITE_SEEPROM_FAILED);
        ToolRun import = tool({"import", file, "8:0:0"});
        const uint64_t made = qeld::calls(qeld::Op::Any);
        qeld::clearFaults();
        ++trials;
        const json now = carried();
        const bool whole = now == exported || now == old;
        mixed += !whole;
        EXPECT_TRUE(whole) << "fault at call " << nth << ": " << import.err;
        if (import.status != EXIT_DONE) {
            ++failed;
            EXPECT_EQ(now, old) << "a failed import changed the records (call " << nth << ")";
            EXPECT_NE(import.err, "") << "a failure without its cause (call " << nth << ")";
        }
        if (made < nth) break; /* the fault was never reached */
    }
    std::remove(file.c_str());
    EXPECT_GT(failed, 10u);
    EXPECT_EQ(mixed, 0u);
    std::cout << "import fault sweep: " << trials << " trials, " << failed << " failed imports, " << mixed
              << " FRUs left mixed\n";
}

TEST_F(ToolImportFaults, AKillBeforeEveryDaemonCallLeavesTheOldRecordsOrTheNew) {
    prepare();
    qeld::resetCalls();
    ASSERT_EQ(tool({"import", file, "8:0:0"}).status, EXIT_DONE);
    const uint64_t calls = qeld::calls(qeld::Op::Any);
    ASSERT_EQ(carried(), exported);
    size_t oldLeft = 0, newLeft = 0, neither = 0;
    for (uint64_t nth = 1; nth <= calls; ++nth) {
        qeld::putContainer(board, before);
        const pid_t child = qeld_test::spawn([&] {
            qeld::crashAt(qeld::Op::Any, nth);
            return tool({"import", file, "8:0:0"}).status == EXIT_DONE;
        });
        (void)qeld_test::exitedCleanly(child); /* it dies: only the wait matters */
        const json now = carried();
        oldLeft += now == old;
        newLeft += now == exported;
        neither += now != old && now != exported;
        EXPECT_TRUE(now == old || now == exported) << "killed before call " << nth;
        EXPECT_EQ(tool({"journal", "list", "8:0:0"}).out, "no migration journals\n") << "killed before call " << nth;
    }
    std::remove(file.c_str());
    EXPECT_EQ(neither, 0u);
    EXPECT_GT(newLeft, 0u);
    std::cout << "import kill sweep: " << calls << " kill points, " << oldLeft << " left the old records, " << newLeft
              << " the export's, " << neither << " neither\n";
}

} // namespace
