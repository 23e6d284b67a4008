// One fault, one error object: the tool's --json and the server's API give
// the same code (the library's name where the library has one), result and
// meaning for the same fault, the API with the status it has always used,
// and neither carries the tool's exit status.
#include "serve/serve_fixture.h"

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

} // namespace
