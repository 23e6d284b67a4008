// `orvane serve` over loopback: the API gives the tool's own documents, the
// pages and /metrics show the sample chassis, bad requests get a 4xx without
// harming the server, the cache spares the library, and the served program
// writes nothing unless told to.
#include "scoped_options.h"
#include "tool_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include <httplib.h>

#include "serve_http.h"
#include "serve_metrics.h"
#include "serve_router.h"

using nlohmann::json;
using tool_test::ToolRun;

namespace {

/* The sample chassis served in-process on a free loopback port. */
class ServeTest : public tool_test::ToolStoreTest {
protected:
    // The cache reads the store through the callback, the server answers from the cache, and the
    // client needs the port the server was given, so they are made in that order. Port 0 lets the
    // system choose a free one.
    void SetUp() override {
        initSample();
        if (HasFatalFailure()) return;
        // With maintenance off, reading the store does not lay out or migrate it. The count of
        // FRUs that are "not laid out" depends on this.
        options_.maintenance(false);
        // With an interval of 0 the first snapshot does not age: later requests use it and
        // refreshes() stays at 1. A test that changes the store after its first request would
        // still be served the old state.
        cache_.reset(new ChassisCache([this](ServedChassis& chassis) { return takeSnapshot(store(), chassis, errors_); },
                                      std::chrono::milliseconds(0)));
        server_.reset(new ChassisServer(*cache_));
        ASSERT_TRUE(server_->start("127.0.0.1", 0, errors_)) << errors_.str();
        client_.reset(new httplib::Client("127.0.0.1", server_->port()));
        client_->set_read_timeout(10, 0);
    }
    // The client goes first, so that the server shuts down with no client of the test left.
    void TearDown() override {
        client_.reset();
        server_.reset();
    }

    // Declared before the cache and the server, so it is destroyed after them and outlives any
    // refresh they run.
    options_test::ScopedOptions options_;

    // The result is false when no answer arrived at all, so tests assert it before they look at
    // the status or the body.
    httplib::Result get(const std::string& path) { return client_->Get(path.c_str()); }

    /* Sends raw bytes on a connection of its own and returns what came back
     * before the server closed it (or the client gave up after 10 s). */
    std::string rawExchange(const std::string& request) {
        // A plain socket is used because the HTTP client builds well-formed requests and could not
        // send the broken ones. An empty reply can mean a refused connection, a close without an
        // answer or a timeout.
        int fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(uint16_t(server_->port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval timeout{10, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        std::string reply;
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
            // The server may close the connection before a long request is fully sent. Without
            // MSG_NOSIGNAL, that would raise SIGPIPE and end the whole test process.
            send(fd, request.data(), request.size(), MSG_NOSIGNAL);
            // Only the sending side is closed: the server sees the end of the request, while its
            // answer can still be received.
            shutdown(fd, SHUT_WR);
            char buffer[4096];
            // recv gives 0 when the server closes and -1 on an error or after the timeout; either
            // ends the loop with what has arrived so far.
            for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
        }
        close(fd);
        return reply;
    }

    // The cache's callback writes here, so the stream is declared before the cache and destroyed
    // after it.
    std::ostringstream errors_;
    std::unique_ptr<ChassisCache> cache_;
    std::unique_ptr<ChassisServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(ServeTest, TheApiServesTheToolsOwnDocuments) {
    for (const char* fru : {"8:1:0", "8:0:0", "1:0:0", "13:0:1"}) {
        // --read-only keeps these runs from laying out the FRU, which would make the tool's
        // document differ from what the server read with maintenance off.
        ToolRun show = tool({"show", fru, "--json", "--read-only"});
        ToolRun layout = tool({"layout", fru, "--json", "--read-only"});
        ASSERT_EQ(show.status, EXIT_DONE) << show.err;
        json shown = show.json();
        // The tool's document has this member and the served one does not; all the rest must
        // agree. Parsed values are compared, so spacing and the order of members do not matter.
        shown.erase("maintenance");
        auto served = get(std::string("/api/v1/frus/") + fru);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->status, 200);
        EXPECT_EQ(served->get_header_value("Content-Type"), "application/json");
        EXPECT_EQ(json::parse(served->body), shown) << fru;
        auto servedLayout = get(std::string("/api/v1/frus/") + fru + "/layout");
        ASSERT_TRUE(servedLayout);
        EXPECT_EQ(json::parse(servedLayout->body), layout.json()) << fru;
    }
    auto list = get("/api/v1/frus");
    ASSERT_TRUE(list);
    json listed = json::parse(list->body);
    EXPECT_EQ(listed["schemaVersion"], 1);
    ASSERT_EQ(listed["frus"].size(), 46u);
    int notLaidOut = 0;
    // Each comparison adds 0 or 1, so the sum is the number of FRUs in that state.
    for (const json& fru : listed["frus"]) notLaidOut += fru["state"] == "not laid out";
    EXPECT_EQ(notLaidOut, 26) << "the FRUs with an empty writable section, left as they are";
}

TEST_F(ServeTest, PagesShowTheChassisAndAFrusHistory) {
    auto chassis = get("/");
    ASSERT_TRUE(chassis);
    EXPECT_EQ(chassis->status, 200);
    size_t rows = 0;
    // Counts the rows by searching from one character past the last match; without the ++at the
    // same row would be found for ever.
    for (size_t at = 0; (at = chassis->body.find("<tr class=\"fru\">", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, 46u);
    for (const char* group : {"Centre plane", "Board ex0", "Board ex3", "Fans", "Power"})
        EXPECT_NE(chassis->body.find(std::string("<h2>") + group + "</h2>"), std::string::npos) << group;
    EXPECT_EQ(chassis->body.find("http"), chassis->body.find("http://www.w3.org")) << "an external resource";

    auto fru = get("/fru/8:1:0");
    ASSERT_TRUE(fru);
    EXPECT_EQ(fru->status, 200);
    EXPECT_NE(fru->body.find("data-chart=\"power-events\""), std::string::npos);
    EXPECT_NE(fru->body.find("6 of 50 entries used"), std::string::npos);
    size_t circles = 0;
    for (size_t at = 0; (at = fru->body.find("<circle class=\"event\"", at)) != std::string::npos; ++at) ++circles;
    // The markers must match the "6 of 50 entries used" text above: one for each entry in use,
    // none for the 44 free ones.
    EXPECT_EQ(circles, 6u) << "one marker per power event";
    EXPECT_NE(fru->body.find("data-chart=\"temperature\""), std::string::npos);
}

TEST_F(ServeTest, MetricsCarryThePowerEventCountsAndTheLibrarysCounters) {
    auto metrics = get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    // The version here is that of the Prometheus text format, which scrapers read from the header,
    // not that of the program.
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    ToolRun show = tool({"show", "8:1:0", "--json", "--read-only"});
    // The expected number is taken from the tool's own output, so the test holds however many
    // events the sample has.
    const size_t events = show.json()["records"]["Power_EventsR"]["entries"].size();
    EXPECT_NE(metrics->body.find("orvane_fru_power_events{kind=\"8\",index1=\"1\",index2=\"0\",path=\"/chassis/cp/ex1/sb1\"} " +
                                 std::to_string(events) + "\n"),
              std::string::npos);
    // The leading line break ties the match to the start of a line, so a comment line naming the
    // metric does not count. The first digit excludes 0: the snapshot must have caused at least
    // one enumeration.
    EXPECT_TRUE(tool_test::matches(metrics->body, "\norvane_enumerations_total [1-9][0-9]*\n"));
    // An error code that has not occurred is still listed, with 0.
    EXPECT_TRUE(tool_test::matches(metrics->body, "\norvane_daemon_errors_total\\{code=\"FRU_BAD_DATA\"\\} 0\n"));
}

TEST_F(ServeTest, RequestsBetweenRefreshesEnumerateNothing) {
    ASSERT_TRUE(get("/metrics"));
    // Read after the first request, which fills the cache and does enumerate. The five requests
    // that follow must leave the counter where it is.
    const uint64_t before = libraryCounters().enumerations;
    for (const char* path : {"/", "/metrics", "/fru/8:1:0", "/api/v1/frus", "/api/v1/frus/8:0:0/layout"})
        ASSERT_TRUE(get(path)) << path;
    EXPECT_EQ(libraryCounters().enumerations, before);
    EXPECT_EQ(cache_->refreshes(), 1u);
}

// One request and the answer it must get. A path under /api answers with a JSON error whose code
// is checked; for a null code only the status is checked and the body is not parsed.
struct BadRequest {
    const char* method;
    std::string path;
    int status;
    const char* code; /* the API's error code; null for a page */
};

TEST_F(ServeTest, BadRequestsGetA4xxAndTheServerCarriesOn) {
    // A well-formed address the store lacks gets 404, while one that cannot be an address gets
    // 400: 8:9:0 against 8:0:256, whose last part exceeds a byte. The escaped path decodes to
    // "../", whose slash makes it a path no route knows, hence 404. A known path with another
    // method gets 405.
    const BadRequest table[] = {
        {"GET", "/api/v1/frus/8:9:0", 404, "FRU_INVALID_ARG"},        /* a FRU the store lacks */
        {"GET", "/api/v1/frus/99:0:0", 400, "usage"},                 /* kind out of range */
        {"GET", "/api/v1/frus/8:0", 400, "usage"},
        {"GET", "/api/v1/frus/8:0:0:0", 400, "usage"},
        {"GET", "/api/v1/frus/8:-1:0", 400, "usage"},
        {"GET", "/api/v1/frus/%2e%2e%2f", 404, "usage"},
        {"GET", "/api/v1/frus/8:0:256", 400, "usage"},
        {"GET", "/api/v1/frus/0008:0:0", 400, "usage"},
        {"GET", "/api/v1/frus/8:0:0/records", 404, "usage"},
        {"GET", "/api/v2/frus", 404, "usage"},
        {"GET", "/fru/8:9:0", 404, nullptr},
        {"GET", "/fru/junk", 400, nullptr},
        {"GET", "/../../etc/passwd", 404, nullptr},
        {"GET", "/chassis", 404, nullptr},
        {"POST", "/api/v1/frus", 405, "usage"},
        {"PUT", "/api/v1/frus/8:0:0", 405, "usage"},
        {"DELETE", "/fru/8:0:0", 405, nullptr},
    };
    for (const BadRequest& bad : table) {
        // The request is filled in by hand so that one loop can send every method in the table.
        httplib::Request request;
        request.method = bad.method;
        request.path = bad.path;
        auto reply = client_->send(request);
        ASSERT_TRUE(reply) << bad.method << " " << bad.path;
        EXPECT_EQ(reply->status, bad.status) << bad.method << " " << bad.path;
        if (bad.code) {
            EXPECT_EQ(json::parse(reply->body)["error"]["code"], bad.code) << bad.path;
        }
    }
    /* Over the 8 KiB line limit httplib closes the connection unanswered. */
    const std::string huge(70000, 'x');
    // The pattern accepts a 4xx or an empty reply, nothing else: a 200 or a 5xx fails.
    EXPECT_TRUE(tool_test::matches(rawExchange("GET /" + huge + " HTTP/1.1\r\nHost: a\r\n\r\n"), "^(HTTP/1.1 4[0-9][0-9]|$)"))
        << "a request line over the limit";
    EXPECT_TRUE(tool_test::matches(rawExchange("GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + huge + "\r\n\r\n"),
                                   "^(HTTP/1.1 4[0-9][0-9]|$)"))
        << "a header over the limit";
    // Here an empty reply does not pass: the server has to answer 4xx, although only 70000 of the
    // announced 100000 bytes are sent.
    EXPECT_TRUE(tool_test::matches(
        rawExchange("POST /api/v1/frus HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n" + huge), "^HTTP/1.1 4[0-9][0-9]"))
        << "a body over the limit";
    EXPECT_TRUE(tool_test::matches(rawExchange("BREW / HTCPCP/1.0\r\n\r\n"), "^(HTTP/1.1 4[0-9][0-9]|$)"));
    EXPECT_TRUE(tool_test::matches(rawExchange("\x16\x03\x01\x02\x00garbage\r\n\r\n"), "^(HTTP/1.1 4[0-9][0-9]|$)"));

    /* A client that sends half a request and stalls holds one connection
     * until the read timeout, not the server. */
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    // Each header is 8 bytes, far below the line limit, so the 20000 of them, 160000 bytes in all,
    // test the amount of headers and not the length of one.
    for (int i = 0; i < 20000; ++i) manyHeaders += "X-A: b\r\n";
    EXPECT_TRUE(tool_test::matches(rawExchange(manyHeaders + "\r\n"), "^(HTTP/1.1 4[0-9][0-9]|$)"));

    std::thread stalled([this] { rawExchange("GET / HTTP/1.1\r\nHost:"); });
    auto after = get("/api/v1/frus/8:0:0");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
    stalled.join();
}

TEST(ServeAddressTest, ListenAddressesAndFruAddressesParseStrictly) {
    std::string host;
    int port = 0;
    EXPECT_TRUE(parseListenAddress("127.0.0.1:8080", host, port));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 8080);
    // The brackets separate an IPv6 address from the port and are not part of the host. Port 0 is
    // valid and asks for a free port.
    EXPECT_TRUE(parseListenAddress("[::1]:0", host, port));
    EXPECT_EQ(host, "::1");
    // In turn: no port, no host, an empty port, one above the highest port 65535, an IPv6 address
    // without brackets, a bracket left open, and a letter after the digits.
    for (const char* bad : {"127.0.0.1", ":8080", "127.0.0.1:", "127.0.0.1:65536", "::1:80", "[::1:80", "a:8x"})
        EXPECT_FALSE(parseListenAddress(bad, host, port)) << bad;
    ContainerInfo_t ci{};
    // The highest value of each part; kind 24, just above, is refused below, as are a missing or
    // empty part, a sign, a trailing space and a number beyond a byte.
    EXPECT_TRUE(parseFruAddress("23:255:255", ci));
    EXPECT_EQ(ci.kind, 23);
    for (const char* bad : {"", "24:0:0", "8:0", "8::0", "+8:0:0", "8:0:0 ", "8:1000:0"})
        EXPECT_FALSE(parseFruAddress(bad, ci)) << bad;
}

TEST(ChassisCacheTest, AFailedRefreshKeepsTheSnapshotBeforeAndWaitsAnInterval) {
    int reads = 0;
    bool readable = true;
    ChassisCache cache(
        [&](ServedChassis& chassis) {
            // Numbering the reads gives each snapshot contents of its own and lets the test count
            // the attempts, failed ones included.
            chassis.store = std::to_string(++reads);
            return readable;
        },
        std::chrono::milliseconds(200));
    auto first = cache.current();
    ASSERT_TRUE(first);
    EXPECT_EQ(cache.current(), first) << "fresh: not read again";
    readable = false;
    // 250 ms is past the 200 ms interval, so the next call has to read again. That read fails and
    // the old snapshot is returned; the call after it comes within a new interval and does not
    // read.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(cache.current(), first);
    EXPECT_EQ(cache.current(), first);
    EXPECT_EQ(reads, 2) << "a failed read is tried again after the interval, not on every request";
    // Only successful reads count as refreshes: one of the two here.
    EXPECT_EQ(cache.refreshes(), 1u);

    ChassisCache never([](ServedChassis&) { return false; }, std::chrono::milliseconds(0));
    // With no earlier snapshot to fall back on, a failed read gives null, so callers have to check
    // the result.
    EXPECT_FALSE(never.current());
}

/* The program as an operator starts it, on a free loopback port. */
class ServeProgramTest : public tool_test::ToolProgramTest {
protected:
    void TearDown() override {
        // Ends a server left running by a failed ASSERT. stop() resets child_, so a test that
        // stopped its server does not signal it twice.
        if (child_ > 0) stop();
    }

    /* Starts `orvane serve` with the extra arguments; the port it serves. */
    int start(std::vector<std::string> extra) {
        // The process id keeps tests running at the same time from sharing a log.
        log_ = store() + "/../serve-" + std::to_string(getpid()) + ".log";
        std::vector<std::string> args{ORVANE_TOOL_BINARY, "serve", "--listen", "127.0.0.1:0", "--store", store()};
        args.insert(args.end(), extra.begin(), extra.end());
        child_ = fork();
        if (child_ == 0) {
            /* A test that dies must not leave a server holding ctest's output. */
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            // The program's standard error goes to the log, which is where the parent finds the
            // port.
            dup2(fd, 2);
            std::vector<char*> argv;
            // The pointers lead into the strings of args, which must stay unchanged until execv
            // has copied them.
            for (std::string& arg : args) argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            execv(ORVANE_TOOL_BINARY, argv.data());
            // Reached only when execv fails. _exit skips the exit handlers and buffered output the
            // child inherited from the test.
            _exit(127);
        }
        // Waits up to 200 times 50 ms, about 10 s, for the address to appear in the log. 0 means
        // that it never did, and callers assert against it.
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::smatch found;
            std::string text = tool_test::slurp(log_);
            // The slash after the digits shows that the number is complete: a log caught halfway
            // through writing 8080 does not yield port 80.
            if (std::regex_search(text, found, std::regex("http://127.0.0.1:([0-9]+)/"))) return std::stoi(found[1]);
        }
        return 0;
    }

    /* SIGTERM; the exit status. */
    int stop() {
        // child_ must be a real process here: kill with -1 would signal every process the user is
        // allowed to signal.
        kill(child_, SIGTERM);
        int status = 0;
        const bool reaped = waitpid(child_, &status, 0) == child_;
        // Once reaped, the id may be given to another process, so it is forgotten at once. The log
        // is deleted next, so log() has to be called before stop().
        child_ = -1;
        std::remove(log_.c_str());
        return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string log() const { return tool_test::slurp(log_); }

private:
    pid_t child_ = -1;
    std::string log_;
};

TEST_F(ServeProgramTest, ServesReadOnlyAndStopsOnSigterm) {
    initProgram();
    if (HasFatalFailure()) return;
    auto before = tool_test::storedContainers();
    const int port = start({});
    ASSERT_NE(port, 0) << log();
    EXPECT_NE(log().find("(read-only)"), std::string::npos) << log();
    httplib::Client client("127.0.0.1", port);
    for (const char* path : {"/", "/metrics", "/api/v1/frus", "/fru/1:0:0", "/api/v1/frus/8:0:0/layout"}) {
        auto reply = client.Get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->status, 200) << path;
    }
    // Status 0 means that the program caught SIGTERM and exited by itself; ended by the signal, it
    // would give -1. Stopping first also means that the store is compared when nothing can still
    // write to it.
    EXPECT_EQ(stop(), 0);
    EXPECT_TRUE(tool_test::sameStore(before, tool_test::storedContainers())) << "serving changed the store";
}

TEST_F(ServeProgramTest, MaintainLetsTheLibraryLayOutAndMigrate) {
    initProgram();
    if (HasFatalFailure()) return;
    const int port = start({"--maintain"});
    ASSERT_NE(port, 0) << log();
    httplib::Client client("127.0.0.1", port);
    auto listed = client.Get("/api/v1/frus");
    ASSERT_TRUE(listed);
    // The list is copied out of the parsed document, a temporary that is gone after this
    // statement; a reference into it would dangle in the loop.
    const json frus = json::parse(listed->body)["frus"];
    ASSERT_EQ(frus.size(), 46u);
    // This includes the FRUs that serving without --maintain leaves as "not laid out".
    for (const json& fru : frus) EXPECT_EQ(fru["state"], "present") << fru["name"];
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_TRUE(tool_test::matches(metrics->body, "\norvane_migrations_total 8\n")) << "the 8 outdated FDs";
    EXPECT_EQ(stop(), 0);
}

TEST_F(ServeProgramTest, ACorruptFruIsShownCorruptAndTheOthersAsEver) {
    initProgram();
    if (HasFatalFailure()) return;
    {
        // The file name carries the address: k08-02-00 holds 8:2:0, the FRU the checks below
        // expect to be corrupt. It is damaged before the server starts, so the first snapshot
        // already meets it.
        const std::filesystem::path victim = std::filesystem::path(store()) / "k08-02-00_ex2-sb2.eeprom";
        std::fstream image(victim, std::ios::in | std::ios::out | std::ios::binary);
        image.seekp(std::streamoff(std::filesystem::file_size(victim) / 2));
        image.put('\xA5').put('\x5A').put('\xA5');
    }
    const int port = start({});
    ASSERT_NE(port, 0) << log();
    httplib::Client client("127.0.0.1", port);
    auto listed = client.Get("/api/v1/frus");
    ASSERT_TRUE(listed);
    int corrupt = 0;
    const json frus = json::parse(listed->body)["frus"];
    for (const json& fru : frus) {
        if (fru["state"] == "corrupt") {
            EXPECT_EQ(fru["name"], "8:2:0");
            ++corrupt;
        }
    }
    EXPECT_EQ(corrupt, 1);
    auto broken = client.Get("/api/v1/frus/8:2:0");
    ASSERT_TRUE(broken);
    // The request is valid and the FRU is known, but its data cannot be read, so the answer is 502
    // and not the 404 of a FRU the store lacks.
    EXPECT_EQ(broken->status, 502);
    EXPECT_EQ(json::parse(broken->body)["error"]["code"], "FRU_BAD_DATA");
    auto page = client.Get("/fru/8:2:0");
    ASSERT_TRUE(page);
    EXPECT_NE(page->body.find("FRU_BAD_DATA"), std::string::npos);
    auto metrics = client.Get("/metrics");
    ASSERT_TRUE(metrics);
    // The corrupt FRU keeps its line with the value 0 and does not vanish from the metrics, so a
    // monitor can tell it from a FRU that was never there.
    EXPECT_NE(metrics->body.find("orvane_fru_present{kind=\"8\",index1=\"2\",index2=\"0\",path=\"/chassis/cp/ex2/sb2\"} 0\n"),
              std::string::npos);
    auto healthy = client.Get("/api/v1/frus/8:1:0");
    ASSERT_TRUE(healthy);
    EXPECT_EQ(healthy->status, 200);
    EXPECT_EQ(stop(), 0);
}

} // namespace
