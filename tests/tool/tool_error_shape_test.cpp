// One fault, one error object: the tool's --json and the server's API give
// the same code (the library's name where the library has one), result and
// meaning for the same fault, the API with the status it has always used,
// and neither carries the tool's exit status.
#include "serve/serve_fixture.h"

#include "failure_json.h"

using nlohmann::json;
using tool_test::ToolRun;

namespace {

// The damage is done to the store that the server and the tool both read, so every fault in the
// table can be asked of either of them in one test.
class ErrorShapeTest : public serve_test::ServeTest {
protected:
    /* 8:2:0 damaged before the server's first snapshot. */
    void SetUp() override {
        initSample();
        // A fatal assertion inside initSample() returns only from that function, so SetUp has to
        // look for it before it damages a store that may not be there.
        if (HasFatalFailure()) return;
        tool_test::damageOneFru(store());
        options_.maintenance(false);
        serve(ServeLimits());
    }
};

// One row is one fault reached by two ways. The exit status and the HTTP status are separate
// expectations because neither follows from the other: EXIT_FAILED goes with 404 or 502 here, and
// EXIT_USAGE with 400 or 404.
struct Fault {
    const char* what;
    std::vector<std::string> command; /* run with --json --read-only */
    int exitStatus;
    std::string path; /* the same fault asked of the API */
    int status;
    // Compared directly with the tool's object only; the API's code is held to it through the
    // comparison of the two objects.
    const char* code;
};

TEST_F(ErrorShapeTest, TheToolAndTheApiNameTheSameFaultAlike) {
    const Fault faults[] = {
        {"an address the store lacks", {"show", "8:9:0"}, EXIT_FAILED, "/api/v1/frus/8:9:0", 404, "FRU_INVALID_ARG"},
        {"a location path the store lacks", {"show", "/chassis/cp/ex9/sb9"}, EXIT_FAILED,
         "/api/v1/frus/chassis/cp/ex9/sb9", 404, "FRU_INVALID_ARG"},
        {"an address outside the chassis", {"show", "8:13:0"}, EXIT_FAILED, "/api/v1/frus/8:13:0", 404, "FRU_INVALID_ARG"},
        {"a kind out of range", {"show", "99:0:0"}, EXIT_USAGE, "/api/v1/frus/99:0:0", 400, "usage"},
        {"no address at all", {"show", "junk"}, EXIT_USAGE, "/api/v1/frus/junk", 400, "usage"},
        {"a damaged FRU's records", {"show", "8:2:0"}, EXIT_FAILED, "/api/v1/frus/8:2:0", 502, "FRU_BAD_DATA"},
        {"a damaged FRU's layout", {"layout", "8:2:0"}, EXIT_FAILED, "/api/v1/frus/8:2:0/layout", 502, "FRU_BAD_DATA"},
        {"an unknown record", {"set", "8:1:0", "no-such-record"}, EXIT_USAGE, "/api/v1/frus/8:1:0/no-such-record", 404,
         "usage"},
    };
    for (const Fault& fault : faults) {
        std::vector<std::string> command = fault.command;
        // A row holds just the words that make the fault; the two flags go at the end of each
        // command, the set row included.
        command.insert(command.end(), {"--json", "--read-only"});
        const ToolRun run = tool(command);
        EXPECT_EQ(run.status, fault.exitStatus) << fault.what << ": " << run.err;
        const json fromTool = run.json()["error"];
        auto reply = get(fault.path);
        // The reply is dereferenced from the next line on, so a request that got no answer has to
        // end the test here.
        ASSERT_TRUE(reply) << fault.what;
        EXPECT_EQ(reply->status, fault.status) << fault.what;
        const json fromApi = json::parse(reply->body)["error"];
        EXPECT_EQ(fromTool["code"], fault.code) << fault.what << ": " << fromTool.dump();
        // A member that is absent reads as null, so a usage error without a "result" on either
        // side compares equal, while a "result" on one side only is a mismatch.
        for (const char* member : {"code", "result", "meaning"})
            EXPECT_EQ(fromTool.value(member, json()), fromApi.value(member, json()))
                << fault.what << ", " << member << ": tool " << fromTool.dump() << " api " << fromApi.dump();
        // The default of -1 matches no status the table expects, so a tool object without the
        // member fails.
        EXPECT_EQ(fromTool.value("exitStatus", -1), run.status) << fault.what;
        EXPECT_FALSE(fromApi.contains("exitStatus")) << fault.what << ": the server has no exit status";
        // The wording may differ between the two, so a message only has to be there.
        for (const json& error : {fromTool, fromApi})
            EXPECT_FALSE(error.value("message", std::string()).empty()) << fault.what;
    }
}

// failureJson() has nothing but the diagnostics text and the exit status to go by, so a row is one
// such pair and the object it must turn into.
struct ReportCase {
    const char* diagnostics;
    int exitStatus;
    const char* code;
    // Null where the row checks the code alone.
    const char* message;
};

/* Paths in the lines spell the words the other kinds are known by. */
const ReportCase kReports[] = {
    {"note: the store /s is not writable (Permission denied)\norvane: FRU_NO_SPACE: no space left (8:1:0)\n",
     EXIT_FAILED, "FRU_NO_SPACE", "FRU_NO_SPACE: no space left (8:1:0)"},
    {"orvane: FRU: 'x' is not KIND:INDEX1:INDEX2\nrun 'orvane show --help' for the usage\n", EXIT_USAGE, "usage",
     "FRU: 'x' is not KIND:INDEX1:INDEX2"},
    {"orvane: no store at /srv/cannot write; make one with: orvane init --store /srv/cannot write\n", EXIT_FAILED,
     "store", nullptr},
    {"orvane: /srv/the store holds no FRU is not an orvane export\n", EXIT_FAILED, "file", nullptr},
    {"orvane: cannot write /srv/no store at/x.orvx: No space left on device\n", EXIT_FAILED, "file", nullptr},
    {"orvane: /srv/FRU_BAD_DATA: x.orvx fails its checksum: it is damaged\n", EXIT_FAILED, "file", nullptr},
    {"orvane: not imported: 8:2:0: it has no sections\n", EXIT_FAILED, "failure", nullptr},
    {"", EXIT_FAILED, "failure", "the command failed"},
};

// The first row has a note ahead of the report line and the second a hint after it; in both the
// message is the report line without its "orvane: " prefix. Empty diagnostics fall back to a fixed
// message.
TEST(FailureJson, AReportLineGivesItsCodeAndTheLineStaysTheMessage) {
    for (const ReportCase& report : kReports) {
        const json error = failureJson(report.diagnostics, report.exitStatus)["error"];
        EXPECT_EQ(error["code"], report.code) << report.diagnostics;
        // A result is expected exactly when the code is a library name: "FRU_NO_SPACE" starts with
        // "FRU_" and needs one, "store" does not and must have none.
        EXPECT_EQ(error.contains("result"), std::string(report.code).compare(0, 4, "FRU_") == 0) << report.diagnostics;
        if (report.message) {
            EXPECT_EQ(error["message"], report.message) << report.diagnostics;
        }
        EXPECT_FALSE(error["meaning"].get<std::string>().empty()) << report.diagnostics;
    }
    // The loop checks only that a result is present; this checks that it is the library's own
    // value for the name in the line.
    EXPECT_EQ(failureJson("orvane: FRU_NO_SPACE: no space left\n", EXIT_FAILED)["error"]["result"], FRU_NO_SPACE);
}

} // namespace
