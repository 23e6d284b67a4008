// A restore that works, through the built program over the file store: a
// full import restores every FRU it can and names each it leaves with the
// step that brings it back; the sample chassis rewrites an image the daemon
// will not open; an interrupted import says which FRUs are done, each whole;
// export writes only a regular file or standard output, and reads nothing
// without bound.
#include "fru_health.h"
#include "tool_fixture.h"

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

using nlohmann::json;
using tool_test::runProgram;
using tool_test::ToolRun;

namespace {

class ToolRestoreTest : public tool_test::ToolProgramTest {
protected:
    void SetUp() override {
        initProgram();
        if (HasFatalFailure()) return;
        /* 8:1:0 gets an event after the export: a full import has it to restore */
        ASSERT_EQ(program({"export", "-o", file()}).status, EXIT_DONE);
        ASSERT_EQ(program({"add", "8:1:0", "power-event", "--word", "7"}).status, EXIT_DONE);
    }
    ~ToolRestoreTest() override {
        std::error_code ec;
        for (const char* name : {".orvx", ".fifo", ".link", ".other"}) std::filesystem::remove_all(store() + name, ec);
    }
    std::string file() const { return store() + ".orvx"; }
    /* An import into a fresh store, the signal sent while it waits on a
     * lock held here; what it said and did, checked. */
    void interruptedBy(int signal, const std::string& name, const std::vector<std::string>& changed);
    /* One byte of 9:1:0's image overwritten, as row one of the report did: the daemon
     * no longer opens the container. */
    void damageNineOneZero() const {
        std::fstream image(store() + "/k09-01-00_ex1-io1.eeprom", std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(200);
        image.put('\xff');
    }
};

TEST_F(ToolRestoreTest, AFullImportRestoresWhatItCanNamesWhatItLeavesAndTheStepThatWorks) {
    damageNineOneZero();
    const std::string rewrite = nextStep(Remedy::RewriteImage);

    /* every surface offers the step that works for a container the daemon will not open */
    ToolRun ls = program({"ls"});
    EXPECT_NE(ls.err.find("9:1:0) is unreadable: FRU_BAD_DATA: the EEPROM content is corrupt (bad section header or "
                          "CRC); " + rewrite),
              std::string::npos)
        << ls.err;
    json listed;
    const json listing = program({"ls", "--json"}).json();
    for (const json& fru : listing["frus"])
        if (fru["name"] == "9:1:0") listed = fru;
    EXPECT_EQ(listed["next"], rewrite);
    ToolRun maintain = program({"maintain", "9:1:0"});
    EXPECT_EQ(maintain.status, EXIT_FAILED);
    EXPECT_EQ(maintain.out, "9:1:0  /chassis/cp/ex1/io1  unreadable, not maintained\n");
    EXPECT_NE(maintain.err.find(rewrite), std::string::npos) << maintain.err;

    ToolRun add = program({"add", "9:1:0", "power-event", "--word", "1"});
    EXPECT_EQ(add.status, EXIT_FAILED);
    EXPECT_NE(add.err.find("nothing written: " + rewrite), std::string::npos) << add.err;
    ToolRun layout = program({"layout", "9:1:0"});
    EXPECT_EQ(layout.status, EXIT_FAILED);
    EXPECT_NE(layout.err.find("(openContainer on /chassis/cp/ex1/io1 (9:1:0); " + rewrite + ")"), std::string::npos)
        << layout.err;

    ToolRun import = program({"import", file()});
    EXPECT_EQ(import.status, EXIT_FAILED);
    EXPECT_EQ(import.out, "restored 8:1:0 (/chassis/cp/ex1/sb1)\nimported into " + store() +
                              ": 44 unchanged, 1 restored, 1 not restored\n");
    EXPECT_NE(import.err.find("orvane: not restored: 9:1:0 (/chassis/cp/ex1/io1): the FRU in place is unreadable"),
              std::string::npos)
        << import.err;
    EXPECT_NE(import.err.find(rewrite), std::string::npos) << import.err;
    ToolRun json = program({"import", file(), "--dry-run", "--json"});
    EXPECT_EQ(json.status, EXIT_FAILED);
    ASSERT_EQ(json.json()["notRestored"].size(), 1u) << json.out;
    EXPECT_EQ(json.json()["notRestored"][0]["name"], "9:1:0");

    /* not by a user who cannot write the store: refused, and said so */
    if (getuid() == 0) {
        std::filesystem::permissions(store(), std::filesystem::perms(0755));
        std::filesystem::permissions(file(), std::filesystem::perms(0644));
        tool_test::ProgramOptions nobody;
        nobody.unprivileged = true;
        ToolRun refused = program({"init", "--from", file(), "9:1:0"}, nobody);
        EXPECT_EQ(refused.status, EXIT_FAILED) << refused.out;
        EXPECT_NE(refused.err.find("cannot be written; no image rewritten"), std::string::npos) << refused.err;
        EXPECT_EQ(program({"ls"}).status, EXIT_FAILED) << "the image was rewritten";
    }

    /* the step offered brings it back: the image rewritten from the export */
    ToolRun rewritten = program({"init", "--from", file(), "9:1:0"});
    ASSERT_EQ(rewritten.status, EXIT_DONE) << rewritten.err;
    EXPECT_EQ(rewritten.out, "rewrote the image of /chassis/cp/ex1/io1 (9:1:0) from " + file() + "\n");
    EXPECT_EQ(program({"ls"}).status, EXIT_DONE);
    ToolRun same = runProgram({"diff", file(), store()});
    EXPECT_EQ(same.status, EXIT_DONE) << same.out << same.err;

    /* on a chassis (no image files to rewrite) the step is the EEPROM first */
    EXPECT_EQ(nextStep(Remedy::RepairThenImport),
              "the daemon cannot open its container: repair or replace the EEPROM, then restore it with "
              "`orvane import FILE FRU`");
}

TEST_F(ToolRestoreTest, ADamagedRecordInAContainerThatOpensIsRestoredByTheImportOffered) {
    /* the power events' control block broken: the container opens, one record does not read */
    QELD_DOOR = store().c_str();
    qeld::Container board = stored(qeld::address(8, 1, 0));
    for (qeld::Section& section : board.sections)
        for (qeld::Segment& segment : section.segments)
            if (segment.name == "PE") segment.packets[0].payload[3] = 0;
    qeld::putContainer(qeld::address(8, 1, 0), board);
    ToolRun show = program({"show", "8:1:0"});
    EXPECT_EQ(show.status, EXIT_FAILED);
    EXPECT_NE(show.err.find("FRU_BAD_ITER_CTRL_INFO"), std::string::npos) << show.err;
    ToolRun import = program({"import", file(), "8:1:0"});
    EXPECT_EQ(import.status, EXIT_DONE) << import.err;
    EXPECT_EQ(program({"show", "8:1:0"}).status, EXIT_DONE);
}

/* SIGINT or SIGTERM while FRUs are restored ends the import between two
 * FRUs: the summary names those done, each whole, and those not reached,
 * untouched. */
TEST_F(ToolRestoreTest, AnInterruptedImportSaysWhichFrusAreDoneEachWhole) {
    /* the export differs from the other store in seven FRUs (8:1:0 by the set-up) */
    const std::vector<std::string> changed{"1:0:0", "2:0:0", "4:0:0", "8:0:0", "8:1:0", "8:2:0", "9:0:0"};
    for (const std::string& fru : changed) {
        if (fru == "8:1:0") continue;
        ASSERT_EQ(program({"add", fru, "power-event", "--word", "9"}).status, EXIT_DONE) << fru;
    }
    ASSERT_EQ(program({"export", "-o", file(), "--force"}).status, EXIT_DONE);
    for (const int signal : {SIGINT, SIGTERM}) {
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        SCOPED_TRACE(name);
        interruptedBy(signal, name, changed);
        if (HasFatalFailure()) return;
    }
}

void ToolRestoreTest::interruptedBy(int signal, const std::string& name, const std::vector<std::string>& changed) {
    const std::string other = store() + ".other";
    std::error_code ec;
    std::filesystem::remove_all(other, ec);
    ASSERT_EQ(runProgram({"init", "--store", other}).status, EXIT_DONE);
    /* the second FRU's update lock held here: the import waits on it when the signal comes */
    QELD_DOOR = other.c_str();
    Orvane* lib = Orvane::createOrvane();
    const ContainerInfo_t held{2, 0, 0, 0};
    ASSERT_EQ(lib->lockContainerUpdates(held), FRU_SUCCESS);
    const std::string out = other + ".out";
    const pid_t child = fork();
    if (child == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(ORVANE_TOOL_BINARY, "orvane", "import", file().c_str(), "--store", other.c_str(), (char*)nullptr);
        _exit(127);
    }
    ASSERT_GT(child, 0);
    for (int i = 0; i < 5000 && tool_test::slurp(out).find("restored 1:0:0") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(child, signal);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    lib->unlockContainerUpdates(held);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    const std::string printed = tool_test::slurp(out);
    std::remove(out.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << printed;
    EXPECT_EQ(WEXITSTATUS(status), EXIT_FAILED) << printed;
    EXPECT_TRUE(tool_test::matches(printed, "\ninterrupted \\(" + name + "\\): [0-9] of 7 restored \\([0-9:, ]+\\), each "
                                            "whole; not reached: [0-9:, ]+\n"))
        << printed;

    /* each FRU said done is the export's; each not reached is as it was */
    size_t done = 0;
    for (const std::string& fru : changed) {
        const bool restored = printed.find("\nrestored " + fru + " ") != std::string::npos ||
                              printed.rfind("restored " + fru + " ", 0) == 0;
        ToolRun diff = runProgram({"diff", file(), other});
        const bool differs = diff.out.find(fru + "  ") != std::string::npos;
        EXPECT_NE(restored, differs) << fru << "\n" << printed << diff.out;
        done += restored;
    }
    EXPECT_GE(done, 1u);
    EXPECT_LT(done, changed.size()) << printed;
}

TEST_F(ToolRestoreTest, ExportWritesARegularFileOrStandardOutputAndNothingElse) {
    /* standard output holds the file itself; the count goes to standard error */
    ToolRun piped = program({"export", "8:1:0", "-o", "-"});
    ASSERT_EQ(piped.status, EXIT_DONE) << piped.err;
    const json document = json::parse(piped.out);
    EXPECT_EQ(document["format"], "orvane-export");
    EXPECT_EQ(document["frus"].size(), 1u);
    EXPECT_EQ(piped.err, "exported 1 FRU of " + store() + " to standard output\n");
    EXPECT_FALSE(std::filesystem::exists("-"));
    EXPECT_EQ(program({"export", "-o", "-", "--json"}).status, EXIT_USAGE);
    tool_test::ProgramOptions full;
    full.stdoutPath = "/dev/full";
    ToolRun lost = program({"export", "-o", "-"}, full);
    EXPECT_EQ(lost.status, EXIT_FAILED);
    EXPECT_EQ(lost.err, "orvane: cannot write the output: No space left on device\n");

    /* the note of where it came from, outside the checksum */
    const json& from = document["exported"];
    EXPECT_TRUE(tool_test::matches(from["at"].get<std::string>(), "^20[0-9]{2}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z$"));
    EXPECT_EQ(from["store"], store());
    EXPECT_EQ(from["door"], store());
    EXPECT_TRUE(tool_test::matches(from["tool"].get<std::string>(), "^orvane [0-9]+\\.[0-9]+\\.[0-9]+$"));
    EXPECT_TRUE(tool_test::matches(from["library"].get<std::string>(), "^libOrvane [0-9]+\\.[0-9]+"));
    /* an export without the note, as older versions wrote it, still imports */
    json older = document;
    older.erase("exported");
    std::ofstream(file(), std::ios::trunc) << older.dump();
    EXPECT_EQ(program({"import", file(), "--dry-run"}).status, EXIT_DONE);

    /* anything but a regular file is refused, --force or not, and left as it was */
    ASSERT_EQ(mkfifo((store() + ".fifo").c_str(), 0600), 0);
    struct Case {
        std::string target;
        const char* says;
    } const cases[] = {
        {"/dev/null", "/dev/null is a character device"},
        {store() + ".fifo", ".fifo is a FIFO"},
        {"/tmp", "/tmp is a folder"},
    };
    for (const Case& c : cases) {
        struct stat before {};
        ASSERT_EQ(stat(c.target.c_str(), &before), 0);
        for (const bool force : {false, true}) {
            std::vector<std::string> args{"export", "-o", c.target};
            if (force) args.push_back("--force");
            ToolRun refused = program(args);
            EXPECT_EQ(refused.status, EXIT_FAILED) << c.target;
            EXPECT_NE(refused.err.find(std::string(c.says) + ": export writes a regular file, or standard output "
                                                              "with -o -"),
                      std::string::npos)
                << refused.err;
        }
        struct stat after {};
        ASSERT_EQ(stat(c.target.c_str(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino) << c.target << " was replaced";
        EXPECT_EQ(after.st_mode, before.st_mode) << c.target;
    }
    /* a regular file only with --force, by a rename; a dangling link is replaced, never followed */
    EXPECT_EQ(program({"export", "-o", file()}).status, EXIT_FAILED);
    EXPECT_EQ(program({"export", "-o", file(), "--force"}).status, EXIT_DONE);
    std::filesystem::create_symlink(store() + ".nowhere", store() + ".link");
    EXPECT_EQ(program({"export", "-o", store() + ".link"}).status, EXIT_FAILED);
    EXPECT_EQ(program({"export", "-o", store() + ".link", "--force"}).status, EXIT_DONE);
    EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(store() + ".link")));
    EXPECT_FALSE(std::filesystem::exists(store() + ".nowhere"));
}

TEST_F(ToolRestoreTest, AFileThatIsNoExportIsReadWithinABound) {
    /* /dev/zero never ends: refused once it is longer than an export is;
     * a regular file that long, by its length, before it is read */
    const std::string big = store() + ".other";
    std::ofstream{big}.close();
    std::filesystem::resize_file(big, 100u << 20); /* sparse: no disk taken */
    for (const std::vector<std::string>& command :
         {std::vector<std::string>{"diff", "/dev/zero", store()}, std::vector<std::string>{"import", "/dev/zero"},
          std::vector<std::string>{"import", big}}) {
        const auto start = std::chrono::steady_clock::now();
        ToolRun run = command[0] == "diff" ? runProgram(command) : program(command);
        EXPECT_EQ(run.status, EXIT_FAILED) << command[0];
        EXPECT_NE(run.err.find(command[1] + " is longer than an export is (over 64 MiB): it is not an orvane export"),
                  std::string::npos)
            << run.err;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
    }
}

} // namespace
