// The built orvane program, run as an operator runs it: each command a
// process of its own over one store directory, so that what one command
// writes the next one reads from the EEPROM images.
#include "tool_fixture.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

using nlohmann::json;
using tool_test::ToolRun;

namespace {

std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ToolBinaryTest : public tool_test::ToolStoreTest {
protected:
    /* Runs the program with args and --store; output through files, so
     * that neither stream can fill up and stall the child. */
    ToolRun program(std::vector<std::string> args) const {
        args.push_back("--store");
        args.push_back(store());
        std::string outPath = store() + ".out", errPath = store() + ".err";
        pid_t child = fork();
        if (child == 0) {
            int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
            std::vector<char*> argv{const_cast<char*>(ORVANE_TOOL_BINARY)};
            for (std::string& arg : args) argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            execv(ORVANE_TOOL_BINARY, argv.data());
            _exit(127);
        }
        ToolRun run;
        int status = 0;
        if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
        run.out = slurp(outPath);
        run.err = slurp(errPath);
        std::remove(outPath.c_str());
        std::remove(errPath.c_str());
        return run;
    }

    /* The image files init made; none while the store keeps its containers
     * in one process's memory. */
    std::vector<std::filesystem::path> images() const {
        std::vector<std::filesystem::path> found;
        for (const auto& entry : std::filesystem::directory_iterator(store()))
            if (entry.is_regular_file() && entry.file_size() > 0) found.push_back(entry.path());
        std::sort(found.begin(), found.end());
        return found;
    }

    void initProgram() {
        ToolRun init = program({"init"});
        ASSERT_EQ(init.status, EXIT_DONE) << init.err;
        ASSERT_FALSE(images().empty()) << "init left no EEPROM image in the store directory";
    }
};

TEST_F(ToolBinaryTest, ASessionOfCommandsSharesTheStoreOnDisk) {
    initProgram();
    if (HasFatalFailure()) return;
    ToolRun ls = program({"ls", "--json"});
    ASSERT_EQ(ls.status, EXIT_DONE) << ls.err;
    EXPECT_EQ(ls.json()["frus"].size(), 46u);

    ToolRun before = program({"show", "/chassis/cp/ex0/sb0", "--json"});
    ASSERT_EQ(before.status, EXIT_DONE) << before.err;
    json events = before.json()["records"]["Power_EventsR"]["entries"];
    ASSERT_FALSE(events.empty());

    ToolRun add = program({"add", "/chassis/cp/ex0/sb0", "power-event", "--word", "0xCAFE", "--byte", "3"});
    ASSERT_EQ(add.status, EXIT_DONE) << add.err;
    ToolRun after = program({"show", "8:0:0", "--json"});
    ASSERT_EQ(after.status, EXIT_DONE) << after.err;
    json now = after.json()["records"]["Power_EventsR"]["entries"];
    EXPECT_EQ(now.back(), (json{{"eventWord", 0xCAFE}, {"eventByte", 3}}));
    EXPECT_EQ(now.size(), std::min<size_t>(events.size() + 1, 50));

    ToolRun layout = program({"layout", "8:0:0"});
    EXPECT_TRUE(tool_test::matches(layout.out, "segment FD .* length 2949 ")) << layout.out;

    ToolRun bad = program({"add", "8:0:0", "power-event", "--word", "0x100000000"});
    EXPECT_EQ(bad.status, EXIT_USAGE);
    EXPECT_EQ(program({"show", "8:0:0", "--json"}).json()["records"]["Power_EventsR"]["entries"], now);
}

TEST_F(ToolBinaryTest, ACorruptedImageFailsItsFruOnlyWithTheLibraryCode) {
    initProgram();
    if (HasFatalFailure()) return;
    std::filesystem::path victim = images()[images().size() / 2];
    {
        std::fstream image(victim, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(std::streamoff(std::filesystem::file_size(victim) / 2));
        image.put('\xA5').put('\x5A').put('\xA5');
    }

    ToolRun ls = program({"ls", "--json"});
    ASSERT_EQ(ls.status, EXIT_FAILED) << ls.err;
    EXPECT_TRUE(tool_test::matches(ls.err, "^FRU_BAD_DATA: [^\n]+ cannot be read\\)\n$")) << ls.err;
    std::vector<json> broken;
    const json frus = ls.json()["frus"];
    for (const json& fru : frus)
        if (!fru["present"].get<bool>()) broken.push_back(fru);
    ASSERT_EQ(broken.size(), 1u) << ls.out;
    EXPECT_EQ(broken[0]["error"], "FRU_BAD_DATA");

    ToolRun show = program({"show", broken[0]["name"].get<std::string>()});
    EXPECT_EQ(show.status, EXIT_FAILED);
    EXPECT_TRUE(tool_test::matches(show.err, "^FRU_BAD_DATA: [^\n]+\n$")) << show.err;

    for (const char* healthy : {"0:0:0", "2:1:0"})
        if (broken[0]["name"] != healthy) {
            EXPECT_EQ(program({"show", healthy}).status, EXIT_DONE) << healthy;
        }
}

} // namespace
