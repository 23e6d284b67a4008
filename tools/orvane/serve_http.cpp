/*
 * Binds a listening socket, runs the server on a background thread and answers each request in a
 * hook that runs before httplib's own routing. The hook takes the current snapshot from the cache,
 * lets the router build a reply and copies it into the response with fixed headers. The cache is
 * held by reference and has to outlive the server.
 */
#include "serve_http.h"

#include <httplib.h>

#include "serve_router.h"

namespace {

bool parsePort(const std::string& text, int& port) {
    // Five digits at most keep the sum within an int: 99999 is the largest value to reach the
    // range check. Port 0 passes and later means any free port.
    if (text.empty() || text.size() > 5) return false;
    port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port <= 65535;
}

/* Answers every request the router's way; nothing is left to httplib's own
 * handlers, so that a method it would dispatch elsewhere still gets a 405. */
httplib::Server::HandlerResponse answer(ChassisCache& cache, const httplib::Request& request,
                                        httplib::Response& response) {
    // This pointer has to live until route returns, since state carries only a raw pointer and
    // another request may replace the cache's snapshot meanwhile.
    std::shared_ptr<const ServedChassis> chassis = cache.current();
    ServedState state;
    state.chassis = chassis.get();
    state.counters = libraryCounters();
    state.snapshots = cache.refreshes();
    Reply reply = route(request.method, request.path, state);
    response.status = reply.status;
    if (reply.allowGetOnly) response.set_header("Allow", "GET, HEAD");
    response.set_header("Cache-Control", "no-store");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src 'self'");
    /* A body the router never read must not be taken for the next request. */
    if (request.method != "GET" && request.method != "HEAD") response.set_header("Connection", "close");
    response.set_content(std::move(reply.body), reply.contentType.c_str());
    return httplib::Server::HandlerResponse::Handled;
}

} // namespace

bool parseListenAddress(const std::string& text, std::string& host, int& port) {
    // The last colon is the separator, so "[::1]:8080" gives host "::1" and port 8080. An
    // unbracketed "::1:8080" is refused below, as its host part still holds colons.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) return false;
    host = text.substr(0, colon);
    if (host.front() == '[') {
        if (host.size() < 3 || host.back() != ']') return false;
        host = host.substr(1, host.size() - 2);
    } else if (host.find(':') != std::string::npos) {
        return false;
    }
    return parsePort(text.substr(colon + 1), port);
}

ChassisServer::ChassisServer(ChassisCache& cache) : cache_(cache) {}

ChassisServer::~ChassisServer() {
    stop();
}

bool ChassisServer::start(const std::string& host, int port, std::ostream& err) {
    server_.reset(new (std::nothrow) httplib::Server);
    if (!server_) {
        err << "orvane: out of memory\n";
        return false;
    }
    server_->set_read_timeout(kIoTimeoutSeconds, 0);
    server_->set_write_timeout(kIoTimeoutSeconds, 0);
    server_->set_keep_alive_timeout(2);
    server_->set_keep_alive_max_count(100);
    server_->set_payload_max_length(kMaxBody);
    server_->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) { return answer(cache_, request, response); });
    // Binding happens on the caller's thread, before the listener starts, so a failure can be
    // returned and port() is known once start succeeds.
    port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    if (port_ < 0) {
        err << "orvane: cannot listen on " << host << ":" << port << "\n";
        server_.reset();
        return false;
    }
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    return true;
}

// The order matters: stopping makes the listening call return, the join waits for that, and only
// then is the server it used destroyed. A repeated call finds nothing left to do, which the
// destructor relies on after an explicit stop.
void ChassisServer::stop() {
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
    server_.reset();
}
