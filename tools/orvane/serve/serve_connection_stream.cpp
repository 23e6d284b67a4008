/*
 * Reads and writes one socket under deadlines that beginRequest sets for a whole request, not for
 * a single call. awaitRequest waits for the first bytes, beginRequest then starts the clocks and
 * the byte allowance, and read and write draw on them. Before the first beginRequest the allowance
 * is zero and both deadlines are long past, so read and write fail. Input passes through buffer_,
 * where the bytes from taken_ up to buffered_ are received but not yet handed out.
 */
#include "serve_connection_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

void ConnectionStream::beginRequest(std::chrono::milliseconds receive, std::chrono::milliseconds send,
                                    size_t maxBytes) {
    // Both deadlines run from this one moment, so the time spent receiving also uses up the send
    // allowance. The buffer is left alone: it may already hold the start of the next request.
    const Clock::time_point now = Clock::now();
    left_ = maxBytes;
    receiveBy_ = now + receive;
    sendBy_ = now + send;
}

bool ConnectionStream::awaitRequest(std::chrono::milliseconds wait) const {
    // The buffer is checked first because poll cannot see bytes that have already left the kernel.
    return taken_ < buffered_ || waitFor(POLLIN, Clock::now() + wait);
}

bool ConnectionStream::waitFor(short events, Clock::time_point deadline) const {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        // The rest is cut to whole milliseconds, so 0.6 ms left counts as expired.
        if (left <= 0) return false;
        pollfd watched{fd_, events, 0};
        // The cap keeps the wait within an int. When it or a signal ends the poll early, the loop
        // works out the remaining time again, so the deadline does not move.
        const int ready = ::poll(&watched, 1, int(std::min<long long>(left, 1000000)));
        // A hangup or socket error also counts as ready; the recv or send that follows reports it.
        if (ready > 0) return true;
        if (ready < 0 && errno != EINTR) return false;
    }
}

bool ConnectionStream::is_readable() const {
    return taken_ < buffered_ || waitFor(POLLIN, receiveBy_);
}

bool ConnectionStream::is_writable() const {
    return waitFor(POLLOUT, sendBy_);
}

ssize_t ConnectionStream::read(char* ptr, size_t size) {
    if (taken_ == buffered_) {
        if (!waitFor(POLLIN, receiveBy_)) return -1;
        ssize_t got;
        do
            got = ::recv(fd_, buffer_, sizeof buffer_, 0);
        while (got < 0 && errno == EINTR);
        // 0 means the peer closed, negative a failure; the buffer stays empty.
        if (got <= 0) return got;
        buffered_ = size_t(got);
        taken_ = 0;
    }
    // The allowance is charged as bytes are handed out, so bytes read ahead count against the
    // request that takes them. With size 100, 40 bytes buffered and 10 left, this call gives 10
    // and the next fails.
    const size_t n = std::min(std::min(size, buffered_ - taken_), left_);
    if (n == 0) return -1; /* the request is over its size */
    left_ -= n;
    std::memcpy(ptr, buffer_ + taken_, n);
    taken_ += n;
    return ssize_t(n);
}

ssize_t ConnectionStream::write(const char* ptr, size_t size) {
    if (!waitFor(POLLOUT, sendBy_)) return -1;
    ssize_t sent;
    // MSG_NOSIGNAL turns a write to a closed connection into an error instead of a SIGPIPE, which
    // by default ends the process. The count returned may be less than size.
    do
        sent = ::send(fd_, ptr, size, MSG_NOSIGNAL);
    while (sent < 0 && errno == EINTR);
    return sent;
}

void ConnectionStream::get_remote_ip_and_port(std::string& ip, int& port) const {
    ip = socketAddress(fd_, false, &port);
}

void ConnectionStream::get_local_ip_and_port(std::string& ip, int& port) const {
    ip = socketAddress(fd_, true, &port);
}

std::string socketAddress(int fd, bool local, int* port) {
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    auto* raw = reinterpret_cast<sockaddr*>(&address);
    // On failure port keeps the caller's value.
    if ((local ? ::getsockname(fd, raw, &length) : ::getpeername(fd, raw, &length)) != 0) return std::string();
    char text[INET6_ADDRSTRLEN] = "";
    int number = 0;
    if (address.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
        number = ntohs(v4->sin_port);
    } else if (address.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
        inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
        number = ntohs(v6->sin6_port);
    }
    // A family other than IPv4 and IPv6 gives empty text and port 0.
    if (port) *port = number;
    return text;
}
