// What the tests of `orvane serve` share: the sample chassis served
// in-process on a free loopback port, connections from a chosen loopback
// address (all of 127/8 is loopback), raw exchanges, and the built program
// run as an operator starts it.
#ifndef SERVE_FIXTURE_H
#define SERVE_FIXTURE_H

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
#include "serve_router.h"
#include "scoped_options.h"
#include "tool_fixture.h"

namespace serve_test {

using Clock = std::chrono::steady_clock;

inline double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

/* A TCP connection to 127.0.0.1:port from the loopback address source
 * ("127.0.0.2" ...), with a receive timeout of timeoutMs; -1 on failure. */
inline int connectFrom(const char* source, int port, int timeoutMs = 10000) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in from{};
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    timeval timeout{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* Everything the server sends on fd until it closes (or the timeout). */
inline std::string readAll(int fd) {
    std::string reply;
    char buffer[4096];
    for (ssize_t n; (n = recv(fd, buffer, sizeof buffer, 0)) > 0;) reply.append(buffer, size_t(n));
    return reply;
}

/* Sends raw bytes on a connection of its own, then what came back before
 * the server closed it (or the client gave up after 10 s). */
inline std::string rawExchange(int port, const std::string& request, const char* source = "127.0.0.1") {
    const int fd = connectFrom(source, port);
    if (fd < 0) return std::string();
    send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    shutdown(fd, SHUT_WR);
    std::string reply = readAll(fd);
    close(fd);
    return reply;
}

inline size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = 0; (at = text.find(part, at)) != std::string::npos; at += part.size()) ++count;
    return count;
}

/* The sample chassis served in-process on a free loopback port, its first
 * snapshot taken. */
class ServeTest : public tool_test::ToolStoreTest {
protected:
    void SetUp() override {
        initSample();
        if (HasFatalFailure()) return;
        options_.maintenance(false);
        serve(ServeLimits());
    }
    void TearDown() override {
        client_.reset();
        server_.reset();
        cache_.reset();
    }

    options_test::ScopedOptions options_; /* the library's options, put back at the end */

    /* (Re)starts the server with these limits. */
    void serve(const ServeLimits& limits) {
        client_.reset();
        server_.reset();
        if (!cache_) {
            const std::string dir = store();
            cache_.reset(new ChassisCache(
                [this, dir](ServedChassis& chassis, const ServedChassis* before, const ListedFrus& listed,
                            std::ostream& err) { return takeSnapshot(snapshotContext_, dir, chassis, err, listed, before); },
                std::chrono::milliseconds(0)));
            cache_->start();
            ASSERT_TRUE(cache_->waitForComplete(std::chrono::seconds(30)));
        }
        server_.reset(new ChassisServer(*cache_, limits));
        Failure notServing;
        ASSERT_TRUE(server_->start("127.0.0.1", 0, notServing)) << notServing.message;
        client_.reset(new httplib::Client("127.0.0.1", server_->port()));
        client_->set_read_timeout(10, 0);
        /* Its workers started (slow under the sanitizers), so that the
         * tests time the server, not its start. */
        ASSERT_TRUE(client_->Get("/api/v1"));
    }

    httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
        return client_->Get(path.c_str(), headers);
    }
    int port() const { return server_->port(); }

    CommandContext snapshotContext_; /* before the cache, whose builder uses it */
    std::unique_ptr<ChassisCache> cache_;
    std::unique_ptr<ChassisServer> server_;
    std::unique_ptr<httplib::Client> client_;
};

/* The program as an operator starts it, on a free loopback port. */
class ServeProgramTest : public tool_test::ToolProgramTest {
protected:
    void TearDown() override {
        if (child_ > 0) stop();
    }

    /* Starts `orvane serve` with the extra arguments (--listen 127.0.0.1:0
     * unless they name one); the port it serves, 0 when it did not start. */
    int start(std::vector<std::string> extra) {
        log_ = store() + "/../serve-" + std::to_string(getpid()) + "-" + std::to_string(++started_) + ".log";
        std::vector<std::string> args{ORVANE_TOOL_BINARY, "serve", "--store", store()};
        if (std::find(extra.begin(), extra.end(), "--listen") == extra.end()) extra.insert(extra.end(), {"--listen", "127.0.0.1:0"});
        args.insert(args.end(), extra.begin(), extra.end());
        child_ = fork();
        if (child_ == 0) {
            /* A test that dies must not leave a server holding ctest's output. */
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            int fd = open(log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 2);
            std::vector<char*> argv;
            for (std::string& arg : args) argv.push_back(&arg[0]);
            argv.push_back(nullptr);
            execv(ORVANE_TOOL_BINARY, argv.data());
            _exit(127);
        }
        for (int i = 0; i < 200; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            std::smatch found;
            std::string text = tool_test::slurp(log_);
            if (std::regex_search(text, found, std::regex("http://127.0.0.1:([0-9]+)/"))) return std::stoi(found[1]);
            int status = 0;
            if (waitpid(child_, &status, WNOHANG) == child_) {
                exited_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                child_ = -1;
                return 0;
            }
        }
        return 0;
    }

    /* Waits until the server holds a complete snapshot. */
    static bool waitForSnapshot(int port) {
        httplib::Client client("127.0.0.1", port);
        for (int i = 0; i < 300; ++i) {
            auto root = client.Get("/api/v1");
            if (root && root->status == 200 && nlohmann::json::parse(root->body)["snapshot"]["complete"] == true)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    /* SIGTERM; the exit status (of a server that exited by itself, that). */
    int stop() {
        if (child_ < 0) return exited_;
        kill(child_, SIGTERM);
        int status = 0;
        const bool reaped = waitpid(child_, &status, 0) == child_;
        child_ = -1;
        return reaped && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string log() const { return tool_test::slurp(log_); }

private:
    pid_t child_ = -1;
    int exited_ = -1, started_ = 0;
    std::string log_;
};

} // namespace serve_test

#endif
