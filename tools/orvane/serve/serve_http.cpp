#include "serve_http.h"

#include <httplib.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "serve_admission.h"
#include "serve_connection_stream.h"
#include "serve_router.h"

/* A request read from a string, its reply thrown away. */
class ScriptedStream : public httplib::Stream {
public:
    explicit ScriptedStream(std::string request) : request_(std::move(request)) {}
    bool is_readable() const override { return true; }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        const size_t n = std::min(size, request_.size() - taken_);
        std::memcpy(ptr, request_.data() + taken_, n);
        taken_ += n;
        return ssize_t(n);
    }
    ssize_t write(const char*, size_t size) override { return ssize_t(size); }
    void get_remote_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
    void get_local_ip_and_port(std::string& ip, int& port) const override { ip = "127.0.0.1", port = 0; }
    int socket() const override { return INVALID_SOCKET; }

private:
    std::string request_;
    size_t taken_ = 0;
};

/* httplib's server with the connection handling of its own: admission by
 * address, a thread per admitted connection, deadlines per request. */
class BoundedServer : public httplib::Server {
public:
    explicit BoundedServer(const ServeLimits& limits)
        : limits_(limits), admission_(limits.connections, limits.connectionsPerAddress) {
        /* One thread per connection up to the bound, and a few more that
         * answer the connections over it at once. */
        const size_t threads = limits.connections + 8;
        new_task_queue = [threads] { return new httplib::ThreadPool(threads); };
    }

    /* The kernel's backlog of the bound socket, raised from httplib's 5. */
    bool widenBacklog() { return ::listen(svr_sock_, limits_.listenBacklog) == 0; }

    const Admission& admission() const { return admission_; }

    /* Serves a few requests on this thread before any worker exists, so
     * that the tables httplib builds on first use are built here. Their
     * guarded first use is sound, but ThreadSanitizer cannot see the guard
     * in the uninstrumented library and would take two workers' first
     * requests for a race. */
    void warmUp() {
        for (const char* request : {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", "HEAD / HTTP/1.1\r\nHost: a\r\n\r\n",
                                    "POST / HTTP/1.1\r\nHost: a\r\nContent-Length: 1\r\n\r\nx"}) {
            ScriptedStream stream(request);
            bool closed = false;
            process_request(stream, true, closed, nullptr);
        }
    }

private:
    bool process_and_close_socket(int sock) override {
        {
            Admission::Ticket ticket = admission_.admit(socketAddress(sock, false));
            if (ticket.admitted())
                serveConnection(sock);
            else
                refuse(sock);
        }
        ::shutdown(sock, SHUT_RDWR);
        ::close(sock);
        return true;
    }

    void serveConnection(int sock) {
        /* A reply's header and body go out in two writes: without this,
         * Nagle's algorithm holds the second for the client's delayed ACK
         * (40 ms a small reply on a kept-alive connection). */
        int on = 1;
        ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ConnectionStream stream(sock);
        const auto idle = std::chrono::milliseconds(limits_.idleMillis);
        for (size_t served = 0; served < limits_.requestsPerConnection; ++served) {
            if (svr_sock_ == INVALID_SOCKET || !stream.awaitRequest(idle)) return;
            stream.beginRequest(std::chrono::milliseconds(limits_.receiveMillis),
                                std::chrono::milliseconds(limits_.sendMillis), limits_.maxRequestBytes);
            const bool last = served + 1 == limits_.requestsPerConnection;
            bool closed = false;
            /* Generated documents are never cut into ranges: the whole
             * document answers a Range header, as HTTP allows. */
            if (!process_request(stream, last, closed, [](httplib::Request& request) { request.ranges.clear(); }) ||
                closed)
                return;
        }
    }

    static void refuse(int sock) {
        static const char kBusy[] = "HTTP/1.1 503 Service Unavailable\r\nRetry-After: 1\r\nConnection: close\r\n"
                                    "Content-Type: text/plain\r\nContent-Length: 38\r\n\r\n"
                                    "too many connections from this client\n";
        ::send(sock, kBusy, sizeof kBusy - 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    }

    ServeLimits limits_;
    Admission admission_;
};

namespace {

bool parsePort(const std::string& text, int& port) {
    if (text.empty() || text.size() > 5) return false;
    port = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        port = port * 10 + (c - '0');
    }
    return port <= 65535;
}

void setHeaders(httplib::Response& response, const Reply& reply) {
    if (reply.allowGetOnly) response.set_header("Allow", "GET, HEAD");
    if (!reply.location.empty()) response.set_header("Location", reply.location);
    if (!reply.etag.empty()) response.set_header("ETag", reply.etag);
    if (!reply.lastModified.empty()) response.set_header("Last-Modified", reply.lastModified);
    if (reply.ageSeconds >= 0) response.set_header("Age", std::to_string(reply.ageSeconds));
    response.set_header("Accept-Ranges", "none");
    response.set_header("Cache-Control", "no-cache");
    response.set_header("X-Content-Type-Options", "nosniff");
    response.set_header("Content-Security-Policy",
                        "default-src 'none'; style-src 'unsafe-inline'; script-src 'unsafe-inline'; img-src 'self'");
}

/* Answers every request the router's way; nothing is left to httplib's own
 * handlers, so that a method it would dispatch elsewhere still gets a 405. */
httplib::Server::HandlerResponse answer(const ChassisCache& cache, const httplib::Request& request,
                                        httplib::Response& response) {
    std::shared_ptr<const ServedChassis> chassis = cache.current();
    RequestView view;
    view.method = request.method;
    view.path = request.path;
    view.ifNoneMatch = request.get_header_value("If-None-Match");
    view.now = std::chrono::system_clock::now();
    Reply reply = route(view, chassis.get());
    response.status = reply.status;
    setHeaders(response, reply);
    /* A body the router never read must not be taken for the next request. */
    if (request.method != "GET" && request.method != "HEAD") response.set_header("Connection", "close");
    response.set_content(std::move(reply.body), reply.contentType.c_str());
    return httplib::Server::HandlerResponse::Handled;
}

} // namespace

bool parseListenAddress(const std::string& text, std::string& host, int& port) {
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

ChassisServer::ChassisServer(const ChassisCache& cache, ServeLimits limits) : cache_(cache), limits_(limits) {}

ChassisServer::~ChassisServer() {
    stop();
}

bool ChassisServer::start(const std::string& host, int port, Failure& failure) {
    server_.reset(new (std::nothrow) BoundedServer(limits_));
    if (!server_) {
        failure = toolFailure(ToolFailure::Other, "out of memory");
        return false;
    }
    /* SO_REUSEADDR alone: a restart finds its port free at once, but a
     * second server cannot bind a port that one listens on. */
    server_->set_socket_options([](int sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server_->set_payload_max_length(limits_.maxBody);
    /* What the Keep-Alive header announces; serveConnection holds to it. */
    server_->set_keep_alive_max_count(limits_.requestsPerConnection);
    server_->set_keep_alive_timeout((limits_.idleMillis + 999) / 1000);
    server_->set_pre_routing_handler(
        [this](const httplib::Request& request, httplib::Response& response) { return answer(cache_, request, response); });
    errno = 0;
    port_ = port == 0 ? server_->bind_to_any_port(host) : (server_->bind_to_port(host, port) ? port : -1);
    const int why = errno;
    if (port_ < 0 || !server_->widenBacklog()) {
        failure = toolFailure(ToolFailure::Other,
                              "cannot listen on " + host + ":" + std::to_string(port) + ": " +
                                  (why == EADDRINUSE ? "address already in use" : why ? std::strerror(why) : "no such address"));
        server_.reset();
        port_ = -1;
        return false;
    }
    server_->warmUp();
    listener_ = std::thread([this] { server_->listen_after_bind(); });
    /* httplib's stop() does nothing to a server not yet running: a stop
     * right after start must not leave the listener accepting for ever. */
    for (int i = 0; i < 5000 && !server_->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
}

void ChassisServer::stop() {
    if (server_) server_->stop();
    if (listener_.joinable()) listener_.join();
    server_.reset();
}

unsigned long ChassisServer::refusedConnections() const {
    return server_ ? server_->admission().refused() : 0;
}
