// One failure, two renderings: a command that fails writes one report line
// and, under --json, one error object, both from the failure it handed up:
// the object's code is the library's result code or the tool's own kind,
// its message the line without "orvane: ". The code never depends on how
// the line is worded.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>

#include "failure_json.h"
#include "failure_report.h"
#include "unreadable_journals.h"
#include "result_codes.h"
#include "tool_fixture.h"

using nlohmann::json;
using tool_test::ToolRun;

namespace {

// The FRU the tool is given as 8:0:0, in the form the library's calls take.
const ContainerInfo_t kBoard{8, 0, 0, 0};

struct FailureCase {
    const char* what;
    std::vector<std::string> args; /* --store goes last */
    int exitStatus;
    // Either a name starting with FRU_ or one of the tool's own kinds such as "usage";
    // expectFailure goes by that prefix to decide whether the object must carry a result.
    const char* code;
    const char* says; /* a part of the report line */
};

class ToolFailureTest : public tool_test::ToolStoreTest {
protected:
    void SetUp() override {
        initSample();
        // A failed ASSERT inside initSample returns only from initSample, so SetUp has to look for
        // it before it damages a sample that may not be there.
        if (HasFatalFailure()) return;
        // The damaged FRU is 8:2:0, which the FRU_BAD_DATA cases ask for; 8:0:0 stays usable for
        // the others.
        tool_test::damageOneFru(store());
    }

    /* The case run twice, as text and under --json: the same line on err,
     * and the error object made from the failure that line reports. */
    void expectFailure(const FailureCase& c, const std::vector<std::string>& args) {
        SCOPED_TRACE(c.what);
        const ToolRun text = tool_test::runTool(args);
        std::vector<std::string> withJson = args;
        // In front of the command, --json leaves the order of the other arguments alone, and a
        // --store at the end stays the last one.
        withJson.insert(withJson.begin(), "--json");
        // The command has now run twice on one store, so a case fits here only if its first
        // failure leaves the second run to fail in the same way.
        const ToolRun asJson = tool_test::runTool(withJson);
        EXPECT_EQ(text.status, c.exitStatus) << text.err;
        EXPECT_EQ(asJson.status, c.exitStatus) << asJson.err;
        EXPECT_EQ(asJson.err, text.err) << "--json changes the output, not the diagnostics";
        EXPECT_NE(text.err.find(c.says), std::string::npos) << text.err;
        json error;
        // Output that is not JSON makes the parse throw; the assertion turns that into a failure
        // that shows the output.
        ASSERT_NO_THROW(error = asJson.json()["error"]) << asJson.out;
        EXPECT_EQ(error["code"], c.code) << error.dump();
        EXPECT_EQ(error["exitStatus"], c.exitStatus);
        const std::string message = error["message"];
        // A message that opens with a result code is the whole line already; others get the
        // prefix, so "cannot read x" is expected as "orvane: cannot read x". The newline added in
        // the search below makes the message reach the end of its line.
        const std::string line = message.compare(0, 4, "FRU_") == 0 ? message : "orvane: " + message;
        EXPECT_NE(text.err.find(line + "\n"), std::string::npos) << "the line is the message: " << text.err;
        // The two sides must agree both ways: FRU_BAD_DATA without a result fails, and so does
        // "usage" with one.
        EXPECT_EQ(error.contains("result"), std::string(c.code).compare(0, 4, "FRU_") == 0) << error.dump();
    }

    std::vector<std::string> inStore(std::vector<std::string> args) const {
        args.insert(args.end(), {"--store", store()});
        return args;
    }
};

TEST_F(ToolFailureTest, EachFailureGivesItsCodeAndItsLineFromOneValue) {
    const std::string missing = store() + "/no-such-export.orvx";
    // This folder lies beside the store, not in it, so the sample keeps its 46 FRUs and init meets
    // a folder that holds only a foreign file.
    const std::string other = store() + ".other";
    std::filesystem::create_directory(other);
    std::ofstream(other + "/notes.txt") << "not a FRU\n";
    const FailureCase cases[] = {
        {"a FRU not present", {"show", "8:9:0"}, EXIT_FAILED, "FRU_INVALID_ARG", "the store holds no FRU 8:9:0"},
        {"a path naming no FRU", {"show", "/chassis/cp/ex9/sb9"}, EXIT_FAILED, "FRU_INVALID_ARG",
         "the store holds no FRU at /chassis/cp/ex9/sb9"},
        {"a bad address", {"show", "99:0:0"}, EXIT_USAGE, "usage", "is not KIND:INDEX1:INDEX2"},
        {"a damaged FRU's records", {"show", "8:2:0"}, EXIT_FAILED, "FRU_BAD_DATA", "can be read: it is unreadable"},
        {"a damaged FRU's layout", {"layout", "8:2:0"}, EXIT_FAILED, "FRU_BAD_DATA", "FRU_BAD_DATA: "},
        {"a read-only refusal", {"--read-only", "add", "8:0:0", "power-event", "--word", "1"}, EXIT_USAGE, "usage",
         "--read-only: orvane add writes"},
        {"a usage error", {"add", "8:0:0", "power-event"}, EXIT_USAGE, "usage", "needs --word"},
        {"an unknown command", {"sho"}, EXIT_USAGE, "usage", "orvane: "},
        {"an export that is not there", {"import", missing}, EXIT_FAILED, "file", "cannot read "},
        {"a journal that is not there", {"journal", "discard", missing}, EXIT_FAILED, "file", "add --yes to go on"},
        {"a store that holds FRUs already", {"init"}, EXIT_FAILED, "store", "already holds 46 FRUs"},
        {"a folder of other files as the store", {"init", "--store", other}, EXIT_FAILED, "store", "other files"},
    };
    for (const FailureCase& c : cases) {
        /* A case naming its own store keeps it: the last --store counts. */
        const bool ownStore = std::find(c.args.begin(), c.args.end(), "--store") != c.args.end();
        // With the sample store appended, the init on the other folder would fail with "already
        // holds 46 FRUs" instead of "other files".
        expectFailure(c, ownStore ? c.args : inStore(c.args));
    }
    // The case's own args stay empty because expectFailure runs the list passed beside it.
    expectFailure({"no store", {}, EXIT_FAILED, "store", "no store at "},
                  {"show", "8:0:0", "--store", store() + "/nowhere"});
    // With an error code given, a failed removal is not thrown out of a test that has done its
    // checks.
    std::error_code ec;
    std::filesystem::remove_all(other, ec);
}

/* A child that holds the board's update lock until it is killed. */
pid_t heldBoard() {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        // The library object is made after the fork, so the lock is taken by the child's own
        // process and not by the one running the test.
        Orvane* lib = Orvane::createOrvane();
        const char held = lib && lib->lockContainerUpdates(kBoard) == FRU_SUCCESS ? 'y' : 'n';
        // The byte is sent only after the attempt at the lock, so a parent that has read 'y' knows
        // the lock is held.
        if (write(ready[1], &held, 1) != 1) _exit(2);
        pause();
        _exit(0);
    }
    // The parent's copy of the write end must be closed before the read: a child that died without
    // writing then gives end of file, where an open copy would leave the read waiting forever.
    close(ready[1]);
    char held = 'n';
    const bool told = child > 0 && read(ready[0], &held, 1) == 1;
    close(ready[0]);
    if (told && held == 'y') return child;
    // A child that answered 'n' sits in pause() as well, so it is killed and reaped here, or it
    // would outlive the test.
    if (child > 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    }
    return -1;
}

TEST_F(ToolFailureTest, ALockNotHadWithinTheWaitIsTheLibrarysTimeout) {
    // Set before the fork, so that the child inherits the door and locks the board of this test's
    // store.
    QELD_DOOR = store().c_str();
    const pid_t holder = heldBoard();
    ASSERT_GT(holder, 0) << "a holder of 8:0:0's update lock";
    expectFailure({"a lock timeout", {}, EXIT_FAILED, "FRU_LOCK_TIMEOUT", "was not free within the wait"},
                  inStore({"add", "8:0:0", "power-event", "--word", "5", "--wait", "0.2"}));
    // The holder has to live through both runs of expectFailure, as text and as JSON; only then is
    // it killed and reaped.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

TEST_F(ToolFailureTest, AJournalThatCannotBeFinishedIsThePendingJournal) {
    QELD_DOOR = store().c_str();
    Orvane* lib = Orvane::createOrvane();
    ASSERT_NE(lib, nullptr);
    lib->refreshContainerCache(kBoard);
    /* The board's migration can neither finish nor put its old "FD" back:
     * its records stay in a journal. */
    qeld::injectFault(qeld::Op::AddSegment, 1, QELD_NO_SPACE, true);
    man_rec man;
    // The result is left unchecked on purpose: the read is made for the migration it sets off,
    // which runs into the injected fault. What counts is the journal looked for below.
    lib->getManRec(kBoard, &man, sizeof man);
    // The fault is lifted before the tool runs, so the failure expected below comes from the
    // journal and not from a store that refuses new segments.
    qeld::clearFaults();
    lib->refreshContainerCache(kBoard);
    OrvaneJournalFile files[4];
    // Goes in as the room in files and comes back as the number of journals found, which bounds
    // the loops below.
    int count = 4;
    ASSERT_EQ(lib->listJournals(kBoard, files, count), FRU_SUCCESS);
    ASSERT_GT(count, 0) << "a pending journal";
    {
        std::vector<std::string> journals;
        for (int i = 0; i < count; ++i) journals.push_back(files[i].path);
        // Lives only in this block, around the two runs of the tool, and is gone before the
        // journals are discarded.
        const UnreadableJournals unreadable(journals);
        expectFailure({"a pending journal", {}, EXIT_FAILED, "FRU_JOURNAL_PENDING", "nothing was written"},
                      inStore({"add", "8:0:0", "power-event", "--word", "5"}));
    }
    for (int i = 0; i < count; ++i) lib->discardJournal(files[i].path);
}

struct ValueCase {
    const char* what;
    Failure failure;
    const char* code;
    // Null where the expected line needs the library's wording of the result; the test builds that
    // line after its loop.
    const char* line;
};

/* Messages worded as another kind's would be: the code is the value's. */
const ValueCase kValues[] = {
    {"a store failure that reads like a file's", toolFailure(ToolFailure::Store, "cannot read /srv/x: it is not an orvane export"),
     "store", "orvane: cannot read /srv/x: it is not an orvane export"},
    {"a file failure that reads like a store's", toolFailure(ToolFailure::File, "no store at /srv/the store holds no FRU"),
     "file", "orvane: no store at /srv/the store holds no FRU"},
    {"a usage failure naming a result code", toolFailure(ToolFailure::Usage, "FRU_BAD_DATA: is no option"), "usage",
     "orvane: FRU_BAD_DATA: is no option"},
    {"a library failure in the tool's words", libraryFailure(FRU_NO_SPACE, "the record is full"), "FRU_NO_SPACE",
     "orvane: the record is full"},
    {"the library's own result line", resultLineFailure(FRU_LOCK_TIMEOUT, "writing ManR of 8:0:0", "; nothing was written"),
     "FRU_LOCK_TIMEOUT", nullptr},
    {"a failure of no kind of its own", Failure(), "failure", "orvane: "},
};

TEST(FailureValue, TheCodeComesFromTheValueAndTheLineFromItsMessage) {
    for (const ValueCase& c : kValues) {
        SCOPED_TRACE(c.what);
        const json error = failureJson(c.failure, EXIT_FAILED)["error"];
        EXPECT_EQ(error["code"], c.code);
        EXPECT_EQ(error["exitStatus"], EXIT_FAILED);
        // FRU_SUCCESS in a failure means that no library result is behind it, as in those made by
        // toolFailure, and the object then leaves the member out.
        EXPECT_EQ(error.contains("result"), c.failure.result != FRU_SUCCESS);
        if (c.failure.result != FRU_SUCCESS) {
            EXPECT_EQ(error["result"], c.failure.result);
        }
        // An empty message is filled in for the object only: the default Failure gives "the
        // command failed" here, while its line is the bare "orvane: ".
        EXPECT_EQ(error["message"], c.failure.message.empty() ? "the command failed" : c.failure.message);
        if (c.line) {
            EXPECT_EQ(failureLine(c.failure), c.line);
        }
    }
    // Index 4 is the result-line case, so a change in the order of kValues has to be followed
    // here. The line is the code, its meaning, the action in brackets and then the tail as given.
    EXPECT_EQ(failureLine(kValues[4].failure),
              "FRU_LOCK_TIMEOUT: " + std::string(resultMeaning(FRU_LOCK_TIMEOUT)) +
                  " (writing ManR of 8:0:0); nothing was written");
}

TEST(FailureValue, AReportWritesItsLineAtOnceAndTheFirstIsTheCommands) {
    CommandContext context;
    std::ostringstream err;
    reportFailure(context, err, libraryFailure(FRU_BAD_DATA, "8:2:0 is unreadable", "8:2:0"));
    // Written between the two reports to show that each line goes out during its own call: lines
    // held back to the end would come after the note.
    err << "note: between the two\n";
    reportFailure(context, err, toolFailure(ToolFailure::File, "cannot write x", "x"));
    EXPECT_EQ(err.str(), "orvane: 8:2:0 is unreadable\nnote: between the two\norvane: cannot write x\n");
    ASSERT_TRUE(context.failed);
    // The second report printed its line but did not replace the failure kept in the context, so
    // the error object of a command tells of the first thing that went wrong.
    EXPECT_EQ(context.failure.result, FRU_BAD_DATA);
    EXPECT_EQ(context.failure.subject, "8:2:0");
}

} // namespace
