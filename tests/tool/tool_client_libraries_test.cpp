// The built orvane program over two client libraries: the stand-in, and the
// minimal one of tests/support/minimal_client, written from the client
// interface's header alone and loaded in the stand-in's place through
// LD_LIBRARY_PATH. Whatever the tool and libOrvane need beyond that header
// fails here. Each command is a process of its own, so what one writes the
// next reads from the client library's own files.
#include "tool_fixture.h"

#include <set>

using nlohmann::json;
using tool_test::ToolRun;

namespace {

struct ClientLibrary {
    const char* name;
    const char* folder;
    bool standIn;
};

const ClientLibrary kStandIn{"StandIn", QELD_LIBRARY_DIR, true};
const ClientLibrary kMinimal{"Minimal", MINIMAL_CLIENT_DIR, false};

/* The minimal library's chassis, as its FRUs' address names. */
const std::set<std::string> kMinimalChassis = {"0:0:0", "0:1:0", "1:2:0", "2:1:0",
                                               "8:0:0", "9:3:0", "13:0:1", "14:0:13"};

class ToolClientLibraryTest : public tool_test::ToolProgramTest,
                              public ::testing::WithParamInterface<ClientLibrary> {
protected:
    void SetUp() override {
        /* The stand-in's chassis comes from init; the minimal library makes
         * its FRUs itself when they are first opened. */
        if (GetParam().standIn) {
            ASSERT_NO_FATAL_FAILURE(initProgram());
        }
    }

    ToolRun run(std::vector<std::string> args) const {
        tool_test::ProgramOptions options;
        options.libraryPath = GetParam().folder;
        return program(std::move(args), options);
    }

    /* A command that takes no store. */
    ToolRun runStoreless(std::vector<std::string> args) const {
        tool_test::ProgramOptions options;
        options.libraryPath = GetParam().folder;
        return tool_test::runProgram(std::move(args), options);
    }

    json shown(const std::string& fru) const {
        ToolRun show = run({"show", "--json", fru});
        EXPECT_EQ(show.status, EXIT_DONE) << show.err;
        return show.status == EXIT_DONE ? show.json()["records"] : json();
    }

    /* Which library made the store's files: the stand-in keeps .eeprom
     * images, the minimal library .mqc files. */
    bool holdsFilesEndingIn(const std::string& suffix) const {
        for (const auto& entry : std::filesystem::directory_iterator(store())) {
            const std::string name = entry.path().filename().string();
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                return true;
        }
        return false;
    }
};

TEST_P(ToolClientLibraryTest, ListingShowsEveryFruTheClientLibraryHasAndEachReads) {
    ToolRun ls = run({"ls", "--json"});
    ASSERT_EQ(ls.status, EXIT_DONE) << ls.err;
    const json listing = ls.json();
    std::set<std::string> listed;
    for (const json& fru : listing["frus"]) {
        listed.insert(fru["name"].get<std::string>());
        EXPECT_TRUE(fru["present"].get<bool>()) << fru.dump();
    }
    if (GetParam().standIn) {
        EXPECT_EQ(listed.size(), 46u);
    } else {
        EXPECT_EQ(listed, kMinimalChassis);
        EXPECT_TRUE(holdsFilesEndingIn(".mqc"));
        EXPECT_FALSE(holdsFilesEndingIn(".eeprom")) << "the stand-in served a run meant for the minimal library";
    }
    /* Looking writes nothing: the library lays the FRUs out when asked,
     * and then says (its preview, through this client library) that
     * nothing is left to do. */
    ToolRun maintained = run({"maintain"});
    ASSERT_EQ(maintained.status, EXIT_DONE) << maintained.err;
    ToolRun again = run({"maintain", "--json"});
    ASSERT_EQ(again.status, EXIT_DONE) << again.err;
    const json reported = again.json();
    EXPECT_EQ(reported["frus"].size(), listed.size());
    for (const json& fru : reported["frus"]) EXPECT_EQ(fru["outcome"], "nothing to do") << fru.dump();
    for (const std::string& fru : listed) {
        json records = shown(fru);
        EXPECT_EQ(records["ManR"]["status"], "ok") << fru;
        EXPECT_EQ(records["Power_EventsR"]["status"], "ok") << fru;
    }
    ToolRun text = run({"ls"});
    ASSERT_EQ(text.status, EXIT_DONE) << text.err;
    EXPECT_NE(text.out.find("/chassis/cp/ex0/sb0 "), std::string::npos) << text.out;

    ToolRun layout = run({"layout", "/chassis/cp/ex0/sb0"});
    ASSERT_EQ(layout.status, EXIT_DONE) << layout.err;
    for (const char* expected : {"write-protected", "segment SD", "segment FD", "segment PE", "segment CB", "ManR"})
        EXPECT_NE(layout.out.find(expected), std::string::npos) << expected << "\n" << layout.out;
}

TEST_P(ToolClientLibraryTest, WritesLandAndTheNextProcessReadsThem) {
    /* 0:1:0 keeps its power events in "FE", 8:0:0 in "PE". */
    for (const char* fru : {"8:0:0", "0:1:0"}) {
        ToolRun add = run({"add", fru, "power-event", "--word", "0x1234", "--byte", "9"});
        ASSERT_EQ(add.status, EXIT_DONE) << fru << ": " << add.err;
        ToolRun set = run({"set", fru, "power-summary", "--word1", "77"});
        ASSERT_EQ(set.status, EXIT_DONE) << fru << ": " << set.err;
        json records = shown(fru);
        const json& events = records["Power_EventsR"]["entries"];
        ASSERT_FALSE(events.empty()) << fru;
        EXPECT_EQ(events.back()["eventWord"], 0x1234) << fru;
        EXPECT_EQ(events.back()["eventByte"], 9) << fru;
        EXPECT_EQ(records["Power_SummaryR"]["record"]["summaryWord1"], 77) << fru;
    }
}

/* A backup and its restore through the client interface alone: export,
 * a later change that diff names, import putting the export back (only the
 * changed FRU written), and no difference left. */
TEST_P(ToolClientLibraryTest, ExportDiffAndImportGoThroughTheClientInterface) {
    ASSERT_EQ(run({"maintain"}).status, EXIT_DONE);
    const std::string backup = store() + ".orvx";
    ToolRun exported = run({"export", "-o", backup});
    ASSERT_EQ(exported.status, EXIT_DONE) << exported.err;
    ASSERT_EQ(run({"add", "8:0:0", "power-event", "--word", "0x4321", "--byte", "3"}).status, EXIT_DONE);

    ToolRun changed = run({"diff", backup, store()});
    EXPECT_EQ(changed.status, 3) << changed.err;
    EXPECT_NE(changed.out.find("8:0:0"), std::string::npos) << changed.out;
    EXPECT_NE(changed.out.find("17185 (0x00004321)"), std::string::npos) << changed.out;

    ToolRun imported = run({"import", backup});
    ASSERT_EQ(imported.status, EXIT_DONE) << imported.err;
    const size_t frus = GetParam().standIn ? 46 : kMinimalChassis.size();
    EXPECT_NE(imported.out.find(std::to_string(frus - 1) + " unchanged, 1 restored"), std::string::npos)
        << imported.out;
    ToolRun same = run({"diff", backup, store()});
    EXPECT_EQ(same.status, EXIT_DONE) << same.out << same.err;
    std::remove(backup.c_str());
}

TEST_P(ToolClientLibraryTest, StorelessCommandsAndUnknownFrus) {
    ToolRun path = runStoreless({"path", "14", "0", "13"});
    EXPECT_EQ(path.status, EXIT_DONE) << path.err;
    EXPECT_EQ(path.out, "/chassis/cp/ex0/sb0/p1/b1/d2\n");
    ToolRun tag = runStoreless({"tag", "decode", "F80010B7"});
    EXPECT_EQ(tag.status, EXIT_DONE) << tag.err;
    EXPECT_NE(tag.out.find("ManR"), std::string::npos) << tag.out;
    ToolRun kinds = runStoreless({"kinds"});
    EXPECT_EQ(kinds.status, EXIT_DONE) << kinds.err;
    EXPECT_NE(kinds.out.find("\n8     /chassis/cp/ex"), std::string::npos) << kinds.out;

    /* 8:13:0 is numbered by neither chassis. */
    ToolRun absent = run({"show", "8:13:0"});
    EXPECT_EQ(absent.status, EXIT_FAILED);
    EXPECT_NE(absent.err.find("not an address of this chassis"), std::string::npos) << absent.err;
}

/* Only the sample chassis needs the stand-in: over another client library
 * init refuses before anything is made, and says what to install. */
TEST_P(ToolClientLibraryTest, InitNeedsTheStandInAndSaysSo) {
    const std::string target = store() + "/made";
    ToolRun init = runStoreless({"init", "--store", target});
    if (GetParam().standIn) {
        EXPECT_EQ(init.status, EXIT_DONE) << init.err;
        return;
    }
    EXPECT_EQ(init.status, EXIT_FAILED);
    EXPECT_NE(init.err.find("cannot create a sample chassis"), std::string::npos) << init.err;
    EXPECT_NE(init.err.find("orvane-sample-chassis and libqeld-standin1"), std::string::npos) << init.err;
    EXPECT_FALSE(std::filesystem::exists(target));
    for (const auto& entry : std::filesystem::directory_iterator(store()))
        EXPECT_EQ(entry.path().filename().string().rfind(".made.init-", 0), std::string::npos) << "staging left behind";
}

INSTANTIATE_TEST_SUITE_P(Clients, ToolClientLibraryTest, ::testing::Values(kStandIn, kMinimal),
                         [](const ::testing::TestParamInfo<ClientLibrary>& info) { return info.param.name; });

} // namespace
