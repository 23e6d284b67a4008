// The operator tool's test fixture: a fresh store directory, commands run
// in-process through runOrvane (or as the built program), and the stored
// content of the store's containers for checking what a command wrote.
#ifndef TOOL_FIXTURE_H
#define TOOL_FIXTURE_H

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "container_equality.h"
#include "orvane_cli.h"
#include "qeld_control.h"
#include "qeld_fixture.h"

namespace tool_test {

struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
    nlohmann::json json() const { return nlohmann::json::parse(out); }
};

/* One command line, run in-process. */
inline ToolRun runTool(const std::vector<std::string>& args) {
    std::vector<std::string> words{"orvane"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(&word[0]);
    argv.push_back(nullptr);
    std::ostringstream out, err;
    ToolRun run;
    run.status = runOrvane(int(words.size()), argv.data(), out, err);
    run.out = out.str();
    run.err = err.str();
    return run;
}

/* How the built program runs: where its output goes, and whether as an
 * unprivileged user (root ignores file modes, so a test of them drops to
 * nobody). */
struct ProgramOptions {
    std::string stdoutPath; /* empty: captured */
    bool unprivileged = false;
    std::string libraryPath; /* non-empty: the run's LD_LIBRARY_PATH, ahead of the program's own run path */
};

/* Three bytes in the middle of the sample's 8:2:0 (/chassis/cp/ex2/sb2)
 * overwritten: the FRU reads FRU_BAD_DATA. Its address. */
inline std::string damageOneFru(const std::string& store) {
    const std::filesystem::path victim = std::filesystem::path(store) / "k08-02-00_ex2-sb2.eeprom";
    std::fstream image(victim, std::ios::in | std::ios::out | std::ios::binary);
    image.seekp(std::streamoff(std::filesystem::file_size(victim) / 2));
    image.put('\xA5').put('\x5A').put('\xA5');
    return "8:2:0";
}

/* The man page the build made (ORVANE_MAN_PAGE), unpacked; empty when
 * there is none. */
inline std::string manPage() {
    std::string text;
    FILE* pipe = popen(("gzip -dc " + std::string(ORVANE_MAN_PAGE)).c_str(), "r");
    if (!pipe) return text;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    pclose(pipe);
    return text;
}

inline std::string slurp(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* The built program and its libraries copied into a folder anyone may
 * read, for runs as an unprivileged user: the build folder (a checkout in a
 * private temporary folder, say) may be closed to that user. Made once per
 * test program; empty when it cannot be made. */
inline const std::string& programForAnyUser() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/orvane-program-XXXXXX";
        if (mkdtemp(pattern) == nullptr) return std::string();
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(pattern, fs::perms(0755), ec);
        const std::string dir = pattern;
        const std::pair<const char*, std::string> files[] = {{ORVANE_TOOL_BINARY, dir + "/orvane"},
                                                             {ORVANE_LIBRARY_FILE, dir + "/" ORVANE_LIBRARY_SONAME},
                                                             {QELD_LIBRARY_FILE, dir + "/" QELD_LIBRARY_SONAME}};
        for (const auto& file : files) {
            fs::copy_file(file.first, file.second, fs::copy_options::overwrite_existing, ec);
            if (!ec) fs::permissions(file.second, fs::perms(0755), ec);
            if (ec) return std::string();
        }
        return dir;
    }();
    /* Removed by the process that made them; a forked child that leaves by
     * exit() must not take them from its parent. */
    static const pid_t maker = getpid();
    static const bool removedAtExit = std::atexit([] {
        std::error_code ignored;
        if (getpid() == maker && !programForAnyUser().empty())
            std::filesystem::remove_all(programForAnyUser(), ignored);
    }) == 0;
    (void)removedAtExit;
    return folder;
}

/* A client library folder's library copied where anyone may read it, for
 * a run as an unprivileged user over a client library other than the
 * stand-in (a build folder's copy may be closed to that user). Under the
 * program's copies, so removed with them; empty when it cannot be made. */
inline std::string clientLibraryForAnyUser(const std::string& folder) {
    static std::map<std::string, std::string> copied;
    auto known = copied.find(folder);
    if (known != copied.end()) return known->second;
    if (programForAnyUser().empty()) return std::string();
    namespace fs = std::filesystem;
    const std::string copy = programForAnyUser() + "/client-" + std::to_string(copied.size());
    std::error_code ec;
    fs::create_directory(copy, ec);
    if (!ec) fs::permissions(copy, fs::perms(0755), ec);
    const std::string library = copy + "/" QELD_LIBRARY_SONAME;
    if (!ec) fs::copy_file(folder + "/" QELD_LIBRARY_SONAME, library, fs::copy_options::overwrite_existing, ec);
    if (!ec) fs::permissions(library, fs::perms(0755), ec);
    return copied[folder] = ec ? std::string() : copy;
}

/* Runs the built tool as a process of its own; output through files, so
 * that neither stream can fill up and stall the child. */
inline ToolRun runProgram(std::vector<std::string> args, const ProgramOptions& options = ProgramOptions()) {
    char pattern[] = "/tmp/orvane-run-XXXXXX";
    int scratch = mkstemp(pattern);
    if (scratch >= 0) close(scratch);
    std::string outPath = options.stdoutPath.empty() ? std::string(pattern) + ".out" : options.stdoutPath;
    std::string errPath = std::string(pattern) + ".err";
    const bool dropsToNobody = options.unprivileged && getuid() == 0;
    std::string copies = dropsToNobody ? programForAnyUser() : std::string();
    /* The client library asked for goes ahead of the stand-in's copy. */
    if (dropsToNobody && !options.libraryPath.empty()) {
        const std::string client = clientLibraryForAnyUser(options.libraryPath);
        copies = client.empty() ? std::string() : client + ":" + copies;
    }
    pid_t child = fork();
    if (child == 0) {
        int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(126);
        std::string program = ORVANE_TOOL_BINARY;
        if (!options.libraryPath.empty()) setenv("LD_LIBRARY_PATH", options.libraryPath.c_str(), 1);
        if (dropsToNobody) {
            if (copies.empty()) _exit(124);
            program = programForAnyUser() + "/orvane";
            setenv("LD_LIBRARY_PATH", copies.c_str(), 1);
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
        }
        std::vector<char*> argv{&program[0]};
        for (std::string& arg : args) argv.push_back(&arg[0]);
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
    ToolRun run;
    int status = 0;
    if (child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status)) run.status = WEXITSTATUS(status);
    if (options.stdoutPath.empty()) run.out = slurp(outPath);
    run.err = slurp(errPath);
    if (options.stdoutPath.empty()) std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    std::remove(pattern);
    return run;
}

inline bool matches(const std::string& text, const std::string& pattern) {
    return std::regex_search(text, std::regex(pattern));
}

/* Every container of the current store, by address. */
inline std::map<unsigned, qeld::Container> storedContainers() {
    std::map<unsigned, qeld::Container> all;
    for (unsigned address : qeld::containerAddresses()) qeld::readContainer(address, all[address]);
    return all;
}

inline bool sameStore(const std::map<unsigned, qeld::Container>& a, const std::map<unsigned, qeld::Container>& b) {
    if (a.size() != b.size()) return false;
    for (const auto& entry : a) {
        auto other = b.find(entry.first);
        if (other == b.end() || !qeld_test::sameContent(entry.second, other->second)) return false;
    }
    return true;
}

/* A packet of a stored container by segment name and tag. */
inline const qeld::Packet* storedPacket(const qeld::Container& container, const std::string& segment, int type,
                                        unsigned dense, unsigned payloadLength) {
    for (const qeld::Section& section : container.sections)
        for (const qeld::Segment& seg : section.segments) {
            if (seg.name != segment) continue;
            for (const qeld::Packet& packet : seg.packets) {
                int t = 0;
                unsigned d = 0, l = 0;
                if (qeld::decodeTag(packet.tag, t, d, l) && t == type && d == dense && l == payloadLength)
                    return &packet;
            }
        }
    return nullptr;
}

/* A test with its own store directory, the door restored afterwards. */
class ToolStoreTest : public QeldFixture {
protected:
    ToolStoreTest() : door_(QELD_DOOR) {
        char pattern[] = "/tmp/orvane-tool-XXXXXX";
        const char* made = mkdtemp(pattern);
        store_ = made ? made : "";
    }
    ~ToolStoreTest() override {
        QELD_DOOR = door_;
        std::error_code ec;
        std::filesystem::remove_all(store_, ec);
    }

    const std::string& store() const { return store_; }

    /* A store command: --store goes last, where every command takes it. */
    ToolRun tool(std::vector<std::string> args) const {
        args.push_back("--store");
        args.push_back(store_);
        return runTool(args);
    }

    /* The sample chassis, made in this test's store. */
    void initSample() {
        ToolRun init = tool({"init"});
        ASSERT_EQ(init.status, EXIT_DONE) << init.err;
    }

    qeld::Container stored(unsigned address) const {
        qeld::Container content;
        EXPECT_TRUE(qeld::readContainer(address, content)) << "no container " << address;
        return content;
    }

private:
    const char* door_;
    std::string store_;
};

/* The built program over the test's store. */
class ToolProgramTest : public ToolStoreTest {
protected:
    ToolRun program(std::vector<std::string> args, const ProgramOptions& options = {}) const {
        args.push_back("--store");
        args.push_back(store());
        return runProgram(args, options);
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

} // namespace tool_test

#endif
