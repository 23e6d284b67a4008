// `orvane serve` against slow, idle and many clients over loopback: a probe
// is answered within a second while others trickle or idle, a request that
// arrives too slowly in all is cut off, connections are bounded per client
// address, a kept-alive connection carries a bounded number of requests,
// and byte ranges never multiply a document.
#include "serve/serve_fixture.h"

#include <atomic>

using serve_test::Clock;
using serve_test::connectFrom;
using serve_test::ServeTest;

namespace {

/* Connections held open by threads of their own: each sends the start of a
 * request, then one header byte every interval until the server closes it
 * or the test ends (idle ones send nothing). */
class HeldClients {
public:
    HeldClients(int port, int count, const std::string& sourcePrefix, int firstHost, std::chrono::milliseconds interval,
                bool idle) {
        for (int i = 0; i < count; ++i) {
            const std::string source = sourcePrefix + std::to_string(firstHost + i % 50);
            const int fd = connectFrom(source.c_str(), port, 200);
            if (fd < 0) continue;
            fds_.push_back(fd);
            threads_.emplace_back([this, fd, interval, idle] {
                if (!idle) send(fd, "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: ", 33, MSG_NOSIGNAL);
                while (!done_) {
                    std::this_thread::sleep_for(interval);
                    if (!idle && send(fd, "a", 1, MSG_NOSIGNAL) != 1) return;
                }
            });
        }
    }
    ~HeldClients() {
        done_ = true;
        for (std::thread& thread : threads_) thread.join();
        for (int fd : fds_) close(fd);
    }
    size_t connected() const { return fds_.size(); }

private:
    std::atomic<bool> done_{false};
    std::vector<int> fds_;
    std::vector<std::thread> threads_;
};

/* The slowest of probes taken from 127.0.0.1 over about two seconds. */
double slowestProbe(int port, int& failures) {
    double slowest = 0;
    for (int i = 0; i < 8; ++i) {
        httplib::Client probe("127.0.0.1", port);
        probe.set_read_timeout(5, 0);
        const auto start = Clock::now();
        auto reply = probe.Get("/metrics");
        slowest = std::max(slowest, serve_test::secondsSince(start));
        if (!reply || reply->status != 200) ++failures;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return slowest;
}

TEST_F(ServeTest, TwentySlowAndSixtyIdleClientsLeaveAProbeAnsweredWithinASecond) {
    /* Spread over many addresses, so that the per-address bound is not
     * what saves the probe: every one of the 80 is admitted. */
    HeldClients slow(port(), 20, "127.0.1.", 1, std::chrono::milliseconds(500), false);
    HeldClients idle(port(), 60, "127.0.2.", 1, std::chrono::milliseconds(100), true);
    ASSERT_EQ(slow.connected() + idle.connected(), 80u);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    int failures = 0;
    const double slowest = slowestProbe(port(), failures);
    EXPECT_EQ(failures, 0);
    EXPECT_LT(slowest, 1.0) << "slowest probe " << slowest << " s";
    RecordProperty("slowest_probe_ms", int(slowest * 1000));
}

TEST_F(ServeTest, ARequestThatTricklesInIsCutOffAtTheReceiveLimit) {
    ServeLimits limits;
    limits.receiveMillis = 1000;
    serve(limits);
    const int fd = connectFrom("127.0.0.1", port());
    ASSERT_GE(fd, 0);
    const auto start = Clock::now();
    send(fd, "GET / HTTP/1.1\r\nHost: a\r\nX-Slow: ", 33, MSG_NOSIGNAL);
    /* One byte every 200 ms: well inside any per-read timeout. */
    while (serve_test::secondsSince(start) < 5 && send(fd, "a", 1, MSG_NOSIGNAL) == 1) {
        char byte;
        if (recv(fd, &byte, 1, MSG_DONTWAIT) == 0) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    const double cut = serve_test::secondsSince(start);
    close(fd);
    EXPECT_GT(cut, 0.8);
    EXPECT_LT(cut, 2.5) << "a trickling request held its connection " << cut << " s";
}

TEST_F(ServeTest, ConnectionsAreBoundedPerClientAddressAndRequestsPerConnection) {
    ServeLimits limits;
    limits.connections = 7;
    limits.connectionsPerAddress = 4;
    limits.requestsPerConnection = 3;
    serve(limits);
    const std::string probe = "GET /metrics HTTP/1.1\r\nHost: a\r\n\r\n";
    std::vector<int> held;
    for (int i = 0; i < 4; ++i) held.push_back(connectFrom("127.0.0.9", port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const std::string refused = serve_test::rawExchange(port(), probe, "127.0.0.9");
    EXPECT_TRUE(tool_test::matches(refused, "^HTTP/1.1 503 ")) << "a fifth from one address: " << refused.substr(0, 100);
    EXPECT_TRUE(tool_test::matches(serve_test::rawExchange(port(), probe, "127.0.0.10"), "^HTTP/1.1 200 "))
        << "another address is served";
    for (int i = 0; i < 3; ++i) held.push_back(connectFrom("127.0.0.11", port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(tool_test::matches(serve_test::rawExchange(port(), probe, "127.0.0.12"), "^HTTP/1.1 503 "))
        << "an eighth connection in all";
    EXPECT_GE(server_->refusedConnections(), 2u);
    for (int fd : held) close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(tool_test::matches(serve_test::rawExchange(port(), probe, "127.0.0.9"), "^HTTP/1.1 200 "))
        << "places come back as connections close";

    std::string pipelined;
    for (int i = 0; i < 5; ++i) pipelined += "GET /api/v1 HTTP/1.1\r\nHost: a\r\n\r\n";
    const std::string replies = serve_test::rawExchange(port(), pipelined);
    EXPECT_EQ(serve_test::countOf(replies, "HTTP/1.1 200 OK"), 3u);
}

TEST_F(ServeTest, ByteRangesNeverMultiplyADocument) {
    auto whole = get("/metrics");
    ASSERT_TRUE(whole);
    std::string ranges = "bytes=0-";
    for (int i = 0; i < 2599; ++i) ranges += ",0-";
    ASSERT_LT(ranges.size(), 8000u);
    for (const char* range : {"bytes=0-10", "bytes=0-,0-,0-", ranges.c_str()}) {
        auto reply = get("/metrics", {{"Range", range}});
        ASSERT_TRUE(reply) << std::string(range).substr(0, 20);
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->body.size(), whole->body.size()) << std::string(range).substr(0, 20);
        EXPECT_EQ(reply->get_header_value("Accept-Ranges"), "none");
        EXPECT_EQ(reply->get_header_value("Content-Type").find("multipart"), std::string::npos);
    }
}

} // namespace
