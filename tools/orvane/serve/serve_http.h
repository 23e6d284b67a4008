/*
 * serve_http.h - the HTTP side of `orvane serve`: a cpp-httplib server that
 * hands every request to the router, from the snapshot the cache holds.
 *
 * It holds its port alone (no SO_REUSEPORT: a second server on a port in
 * use fails to start), with a listen backlog fit for a fleet of scrapers,
 * and it is bounded against slow and many clients as ServeLimits says: the
 * whole of a request must arrive within the receive limit, connections are
 * bounded in all and per client address (one more is answered 503), each
 * connection has a thread of its own from the start so that no connection
 * waits behind a slow one, a kept-alive connection carries a bounded number
 * of requests, and byte ranges are not served (the documents are generated:
 * a Range header gets the whole document, never a multipart answer). A
 * request line or header line over 8 KiB, or a body over maxBody, is refused.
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

#include "failure.h"
#include "serve_cache.h"
#include "serve_limits.h"

class BoundedServer;

/* "ADDR:PORT" or "[IPV6]:PORT" into host and port; false when malformed. */
bool parseListenAddress(const std::string& text, std::string& host, int& port);

class ChassisServer {
public:
    explicit ChassisServer(const ChassisCache& cache, ServeLimits limits = ServeLimits());
    ~ChassisServer();
    ChassisServer(const ChassisServer&) = delete;
    ChassisServer& operator=(const ChassisServer&) = delete;

    /* Binds host:port (port 0: any free port) and serves in the background.
     * False, with why in failure ("address already in use" ...), when it
     * cannot bind. */
    bool start(const std::string& host, int port, Failure& failure);
    int port() const { return port_; }
    void stop();

    /* Connections refused for a bound so far. */
    unsigned long refusedConnections() const;

private:
    const ChassisCache& cache_;
    ServeLimits limits_;
    std::unique_ptr<BoundedServer> server_;
    std::thread listener_;
    int port_ = -1;
};

#endif
