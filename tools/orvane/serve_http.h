/*
 * serve_http.h - the HTTP side of `orvane serve`: a cpp-httplib server that
 * hands every request to the router, bounded in time and size: reads and
 * writes time out after kIoTimeout, a request line or header line over 8 KiB
 * and a body over kMaxBody bytes are refused with a 4xx, and an idle
 * keep-alive connection is closed after a few seconds.
 *
 * start() binds and serves on threads of its own; stop() (from the thread
 * that started it) returns once no request is being served.
 */
#ifndef ORVANE_TOOL_SERVE_HTTP_H
#define ORVANE_TOOL_SERVE_HTTP_H

#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "serve_cache.h"

namespace httplib {
class Server;
}

constexpr int kIoTimeoutSeconds = 5;
constexpr size_t kMaxBody = 4096;

/* "ADDR:PORT" or "[IPV6]:PORT" into host and port; false when malformed. */
bool parseListenAddress(const std::string& text, std::string& host, int& port);

class ChassisServer {
public:
    explicit ChassisServer(ChassisCache& cache);
    ~ChassisServer();
    ChassisServer(const ChassisServer&) = delete;
    ChassisServer& operator=(const ChassisServer&) = delete;

    /* Binds host:port (port 0: any free port) and serves in the background.
     * False, with the reason on err, when it cannot bind. */
    bool start(const std::string& host, int port, std::ostream& err);
    int port() const { return port_; }
    void stop();

private:
    ChassisCache& cache_;
    std::unique_ptr<httplib::Server> server_;
    std::thread listener_;
    int port_ = -1;
};

#endif
