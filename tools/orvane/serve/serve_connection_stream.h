/*
 * serve_connection_stream.h - one client connection of `orvane serve` as the
 * HTTP library's stream, with deadlines of its own: reading fails once the
 * request has taken longer than its receive deadline in all (a client that
 * sends one byte every few seconds cannot hold the connection), writing once
 * the reply has taken longer than its send deadline.
 *
 * Used by the one thread that serves the connection; not thread-safe.
 */
#ifndef ORVANE_TOOL_SERVE_CONNECTION_STREAM_H
#define ORVANE_TOOL_SERVE_CONNECTION_STREAM_H

#include <httplib.h>

#include <chrono>

class ConnectionStream : public httplib::Stream {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConnectionStream(int fd) : fd_(fd) {}

    /* Starts a request: it must be received within receive, in at most
     * maxBytes, and answered within send, both from now. */
    void beginRequest(std::chrono::milliseconds receive, std::chrono::milliseconds send, size_t maxBytes);
    /* Whether a request begins within wait (bytes are buffered or arrive). */
    bool awaitRequest(std::chrono::milliseconds wait) const;

    bool is_readable() const override;
    bool is_writable() const override;
    ssize_t read(char* ptr, size_t size) override;
    ssize_t write(const char* ptr, size_t size) override;
    void get_remote_ip_and_port(std::string& ip, int& port) const override;
    void get_local_ip_and_port(std::string& ip, int& port) const override;
    int socket() const override { return fd_; }

private:
    /* poll for events until deadline; true when they came. */
    bool waitFor(short events, Clock::time_point deadline) const;

    int fd_;
    Clock::time_point receiveBy_{}, sendBy_{};
    char buffer_[4096];
    size_t buffered_ = 0, taken_ = 0;
    size_t left_ = 0; /* bytes the request may still take */
};

/* "1.2.3.4" or "::1" of a socket's peer (local: its own end); empty when
 * unknown. */
std::string socketAddress(int fd, bool local, int* port = nullptr);

#endif
