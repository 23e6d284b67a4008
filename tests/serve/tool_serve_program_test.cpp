// `orvane serve` as an operator starts it: read-only unless told, stopped by
// SIGTERM, alone on its port, answering while another process holds a FRU's
// maintenance lock, a damaged FRU shown unreadable and a FRU taken away shown
// absent on every surface, and each change a line of its log.
#include "serve/serve_fixture.h"
#include "serve_fru_health.h"

#include <sys/file.h>

using nlohmann::json;
using serve_test::ServeProgramTest;

namespace {

TEST_F(ServeProgramTest, ServesReadOnlyAndStopsOnSigterm) {
    initProgram();
    // A fatal assertion inside initProgram() returns only from that helper, so the test has to ask
    // for it and leave by itself; otherwise it would go on with a half-made fixture.
    if (HasFatalFailure()) return;
    // Taken before the server starts and compared after it has ended, so a write while starting or
    // stopping counts as much as one made for a request.
    auto before = tool_test::storedContainers();
    const int port = start({});
    ASSERT_NE(port, 0) << log();
    EXPECT_NE(log().find("(read-only)"), std::string::npos) << log();
    // A page of a single FRU answers 503 until that FRU has been read, so the 200s below can be
    // expected only once a snapshot is there.
    ASSERT_TRUE(waitForSnapshot(port));
    httplib::Client client("127.0.0.1", port);
    for (const char* path : {"/", "/metrics", "/api/v1/frus", "/fru/1:0:0", "/api/v1/frus/8:0:0/layout"}) {
        auto reply = client.Get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 200) << path;
    }
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(tool_test::sameStore(before, tool_test::storedContainers())) << "serving changed the store";
}

TEST_F(ServeProgramTest, ASecondServerOnTheSamePortFailsToStart) {
    initProgram();
    if (HasFatalFailure()) return;
    const int port = start({});
    ASSERT_NE(port, 0) << log();
    const std::string listen = "127.0.0.1:" + std::to_string(port);
    // The process id in the name keeps test processes running side by side from writing to the
    // same file.
    const std::string errors = store() + "/../second-" + std::to_string(getpid()) + ".log";
    /* timeout: a second server that did start must not hang the test. */
    const std::string command = "timeout 10 " ORVANE_TOOL_BINARY " serve --store " + store() + " --listen " + listen +
                                " 2>" + errors;
    const int status = std::system(command.c_str());
    const std::string said = tool_test::slurp(errors);
    // Removed before the assertions, since a failing ASSERT leaves the test at once and the file
    // would stay behind.
    std::remove(errors.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    // std::system() gives a wait status, so the exit code is read only after WIFEXITED. A server
    // still running after 10 seconds is ended by timeout, which then exits with 124, so 1 tells a
    // refused start from a hang.
    EXPECT_EQ(WEXITSTATUS(status), 1) << said;
    EXPECT_NE(said.find("address already in use"), std::string::npos) << said;
    EXPECT_EQ(said.find("serving"), std::string::npos) << said;
    httplib::Client client("127.0.0.1", port);
    auto reply = client.Get("/metrics");
    ASSERT_TRUE(reply) << "the first server carries on";
    EXPECT_EQ(reply->status, 200);
}

/* The daemon's lock file, which the library made in its folder of the
 * state folder ($ORVANE_STATE_DIR) when it first took a lock. */
std::string daemonLockFile() {
    const char* folder = std::getenv("ORVANE_STATE_DIR");
    std::error_code ec;
    // Given ec, a folder that cannot be opened makes an empty walk instead of an exception. That
    // case, an unset variable and a folder without the file all end in the empty string, which the
    // caller must check for.
    if (folder)
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
            if (entry.path().filename() == "locks") return entry.path().string();
    return std::string();
}

/* A child process that holds a container's maintenance lock as the
 * library's maintenance takes it, until killed: an exclusive
 * open-file-description lock on the container's maintenance byte
 * (2 x address + 1) of the daemon's lock file. */
pid_t holdMaintenanceLock(const std::string& file, unsigned address) {
    // The pipe makes the parent wait until the child has tried for the lock; without it the test
    // could send its first request before the lock is held.
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        // The child opens the file itself, so the lock belongs to an open file description that
        // only the child has, and the kernel drops it when the child is killed.
        const int fd = open(file.c_str(), O_RDWR | O_CLOEXEC);
        // The braces also zero l_pid, which the F_OFD commands require to be 0.
        struct flock maintenance {};
        maintenance.l_type = F_WRLCK;
        maintenance.l_whence = SEEK_SET;
        // Address 5, for example, has its maintenance byte at 11. The cast comes first so that the
        // arithmetic is done in off_t, not in unsigned.
        maintenance.l_start = off_t(address) * 2 + 1;
        maintenance.l_len = 1;
        const bool held = fd >= 0 && fcntl(fd, F_OFD_SETLKW, &maintenance) == 0;
        const char said = held ? 'y' : 'n';
        (void)!write(ready[1], &said, 1);
        // pause() returns after a handled signal, hence the loop: the child must never run on into
        // the parent's test code.
        for (;;) pause();
    }
    // With the parent's copy of the write end closed, read() meets end of file if the child dies
    // before answering, and said keeps its 'n'.
    close(ready[1]);
    char said = 'n';
    (void)!read(ready[0], &said, 1);
    close(ready[0]);
    if (said == 'y') return child;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    return -1;
}

TEST_F(ServeProgramTest, AHeldMaintenanceLockLeavesMetricsAnsweredWithinASecond) {
    initProgram();
    if (HasFatalFailure()) return;
    const int port = start({"--refresh", "1"});
    ASSERT_NE(port, 0) << log();
    ASSERT_TRUE(waitForSnapshot(port));
    const std::string file = daemonLockFile();
    ASSERT_FALSE(file.empty()) << "no lock file of the daemon";
    const pid_t holder = holdMaintenanceLock(file, qeld::address(8, 1, 0));
    ASSERT_GT(holder, 0);
    httplib::Client client("127.0.0.1", port);
    double slowest = 0, oldest = 0;
    // Ten rounds of 300 ms take at least 3 seconds, so with a refresh each second several
    // refreshes fall due while the lock is held.
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = serve_test::Clock::now();
        auto reply = client.Get("/metrics");
        slowest = std::max(slowest, serve_test::secondsSince(start));
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
        std::smatch age;
        if (std::regex_search(reply->body, age, std::regex("\norvane_snapshot_age_seconds ([0-9.]+)\n")))
            oldest = std::stod(age[1]);
        // The lock is on 8:1:0; this asks for its neighbour 8:0:0, which must not suffer from it.
        auto other = client.Get("/api/v1/frus/8:0:0");
        ASSERT_TRUE(other);
        EXPECT_EQ(other->status, 200) << "another FRU";
    }
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_LT(slowest, 1.0) << "slowest /metrics " << slowest << " s";
    /* The library waits for a held maintenance lock only briefly when it
     * maintains nothing, then reads the FRU as it stands: the snapshots go
     * on being renewed every second. */
    EXPECT_LT(oldest, 2.0) << "the snapshot's refresh was held up by the lock";
    EXPECT_EQ(stop(), 0);
}

TEST_F(ServeProgramTest, MaintainLetsTheLibraryLayOutAndMigrate) {
    initProgram();
    if (HasFatalFailure()) return;
    const int port = start({"--maintain"});
    ASSERT_NE(port, 0) << log();
    ASSERT_TRUE(waitForSnapshot(port));
    httplib::Client client("127.0.0.1", port);
    auto listed = client.Get("/api/v1/frus");
    ASSERT_TRUE(listed);
    const json frus = json::parse(listed->body)["frus"];
    ASSERT_EQ(frus.size(), 46u);
    // In the API test, where nothing may be maintained, 26 of the 46 are "not laid out"; here none
    // may be left so.
    for (const json& fru : frus) EXPECT_EQ(fru["state"], "present") << fru["name"];
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_TRUE(tool_test::matches(metrics->body, "\norvane_migrations_total 8\n")) << "the 8 outdated FDs";
    EXPECT_EQ(stop(), 0);
}

/* The server's snapshot number, once it is past after. */
unsigned long snapshotAfter(httplib::Client& client, unsigned long after) {
    // Gives up after 200 tries 50 ms apart, 10 seconds plus the time of the requests. The 0
    // returned then is past no number, so a caller's ASSERT_GT fails on it.
    for (int i = 0; i < 200; ++i) {
        auto root = client.Get("/api/v1");
        if (root && root->status == 200) {
            const unsigned long number = json::parse(root->body)["snapshot"]["number"];
            if (number > after) return number;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return 0;
}

/* Every line of the log that holds part. */
std::vector<std::string> logLines(const std::string& log, const std::string& part) {
    // part is looked for as plain text, so the dots and brackets in the callers' strings need no
    // escaping, unlike in tool_test::matches().
    std::vector<std::string> lines;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);)
        if (line.find(part) != std::string::npos) lines.push_back(line);
    return lines;
}

TEST_F(ServeProgramTest, ADamagedAndAVanishedFruShowOnEverySurfaceAndInTheLog) {
    initProgram();
    if (HasFatalFailure()) return;
    const std::filesystem::path store_(store());
    {
        const std::filesystem::path victim = store_ / "k08-02-00_ex2-sb2.eeprom";
        // Opened for both in and out, the file is not truncated: three bytes are overwritten in
        // place and its size stays. In an image of 8192 bytes they would be 4096 to 4098. The
        // block closes the stream, and so writes the bytes out, before the server starts.
        std::fstream image(victim, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(std::streamoff(std::filesystem::file_size(victim) / 2));
        image.put('\xA5').put('\x5A').put('\xA5');
    }
    const int port = start({"--refresh", "1"});
    ASSERT_NE(port, 0) << log();
    ASSERT_TRUE(waitForSnapshot(port));
    httplib::Client client("127.0.0.1", port);
    const unsigned long seen = snapshotAfter(client, 0);
    /* A FRU the server has seen is taken away. */
    const std::filesystem::path moved = store_.parent_path() / ("k09-01-00-" + std::to_string(getpid()));
    std::filesystem::rename(store_ / "k09-01-00_ex1-io1.eeprom", moved);
    ASSERT_GT(snapshotAfter(client, seen), seen);

    auto listed = client.Get("/api/v1/frus");
    ASSERT_TRUE(listed);
    const json frus = json::parse(listed->body)["frus"];
    ASSERT_EQ(frus.size(), 46u) << "the FRU gone is listed still";
    for (const json& fru : frus) {
        if (fru["name"] == "8:2:0") {
            EXPECT_EQ(fru["present"], true);
            EXPECT_EQ(fru["health"], "unreadable");
            EXPECT_EQ(fru["error"], "FRU_BAD_DATA");
            EXPECT_EQ(fru["next"], nextStep(Remedy::RewriteImage)) << "a restore alone cannot write this container";
            EXPECT_EQ(fru["state"], "corrupt");
        } else if (fru["name"] == "9:1:0") {
            EXPECT_EQ(fru["present"], false);
            // An absent FRU has no health member at all, so a client cannot take it for an
            // unhealthy one; the damaged FRU is present and has both.
            EXPECT_FALSE(fru.contains("health")) << fru;
            EXPECT_EQ(fru["state"], "absent");
        } else {
            EXPECT_EQ(fru["health"], "healthy") << fru;
        }
    }
    // The same absent FRU is a 404 in the API but a 200 as a page, since the page can still say
    // that it is absent. The damaged one is a 502 in both.
    const struct {
        const char* path;
        int status;
        const char* shows;
    } table[] = {
        {"/api/v1/frus/8:2:0", 502, "\"FRU_BAD_DATA\""},
        {"/api/v1/frus/9:1:0", 404, "\"FRU_INVALID_ARG\""},
        {"/api/v1/frus/9:1:0/layout", 404, "\"FRU_INVALID_ARG\""},
        {"/fru/8:2:0", 502, "rewrite its image from an export with <code>orvane init --from FILE FRU</code>"},
        {"/fru/9:1:0", 200, "<span class=\"absent\">absent</span>; state absent"},
        {"/", 200, "data-count=\"absent\"><b>1</b>"},
        {"/", 200, "data-count=\"unreadable\"><b>1</b>"},
        {"/api/v1/frus/8:1:0", 200, "\"present\": true"},
    };
    for (const auto& entry : table) {
        auto reply = client.Get(entry.path);
        ASSERT_TRUE(reply) << entry.path;
        EXPECT_EQ(reply->status, entry.status) << entry.path;
        EXPECT_NE(reply->body.find(entry.shows), std::string::npos) << entry.path << ": " << reply->body.substr(0, 400);
    }
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    const std::string damaged = "kind=\"8\",index1=\"2\",index2=\"0\",path=\"/chassis/cp/ex2/sb2\"";
    const std::string gone = "kind=\"9\",index1=\"1\",index2=\"0\",path=\"/chassis/cp/ex1/io1\"";
    // The read_failures entry stops at the closing brace, so its count is left open; the other
    // three include the value and the line's end.
    for (const std::string& line :
         {"orvane_fru_present{" + damaged + "} 1\n", "orvane_fru_healthy{" + damaged + "} 0\n",
          "orvane_fru_container_readable{" + damaged + "} 0\n",
          "orvane_fru_record_read_failures{" + damaged + ",code=\"FRU_BAD_DATA\"}", "orvane_fru_present{" + gone + "} 0\n"})
        EXPECT_NE(metrics->body.find(line), std::string::npos) << line;
    EXPECT_EQ(metrics->body.find("orvane_fru_healthy{" + gone), std::string::npos) << "health of a FRU not there";

    /* The store cannot be read for a while, then the FRU comes back. */
    const std::filesystem::path away = store_.string() + "-away";
    std::filesystem::rename(store_, away);
    std::this_thread::sleep_for(std::chrono::milliseconds(4500)); /* four reads or so, each failing */
    std::filesystem::rename(away, store_);
    std::filesystem::rename(moved, store_ / "k09-01-00_ex1-io1.eeprom");
    // The inner call returns the number served now, already past seen; the outer one waits for the
    // next, as the one served now may have been read before the FRU came back.
    ASSERT_GT(snapshotAfter(client, snapshotAfter(client, seen)), seen);
    // Longer than one refresh, so a line wrongly repeated at each refresh would have time to
    // appear.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // Copied before stop(), so what the server may log while ending is not counted.
    const std::string text = log();
    EXPECT_EQ(logLines(text, "8:2:0 (/chassis/cp/ex2/sb2): unreadable: FRU_BAD_DATA: ").size(), 1u) << text;
    EXPECT_EQ(logLines(text, "9:1:0 (/chassis/cp/ex1/io1): healthy -> absent").size(), 1u) << text;
    EXPECT_EQ(logLines(text, "9:1:0 (/chassis/cp/ex1/io1): absent -> healthy").size(), 1u) << text;
    EXPECT_EQ(logLines(text, "reading the store failed: ").size(), 1u) << "one line, not one a refresh: " << text;
    EXPECT_TRUE(tool_test::matches(text, "read the store again after [2-9] failed reads")) << text;
    EXPECT_TRUE(tool_test::matches(text, "orvane serve: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:]{8}Z 9:1:0")) << text;
    // The five are the damaged FRU, 9:1:0 going and coming back, the first failed read of the
    // store and its recovery.
    EXPECT_EQ(logLines(text, "orvane serve: ").size(), 5u) << "a line for each change, and none else: " << text;
    EXPECT_EQ(stop(), 0);
}

} // namespace
