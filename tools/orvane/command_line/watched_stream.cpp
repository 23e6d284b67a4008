#include "watched_stream.h"

#include <cerrno>

WatchedStream::WatchedStream(std::ostream& target, bool wholeLines) : std::ostream(nullptr) {
    buffer_.target = &target;
    buffer_.wholeLines = wholeLines;
    rdbuf(&buffer_);
}

WatchedStream::~WatchedStream() {
    buffer_.pubsync();
}

WatchedStream::Buffer::int_type WatchedStream::Buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
}

std::streamsize WatchedStream::Buffer::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    written = true;
    if (!wholeLines) return pass(s, n) ? n : 0;
    pending.append(s, size_t(n));
    std::string::size_type end = pending.rfind('\n');
    if (end == std::string::npos) return n;
    bool passed = pass(pending.data(), std::streamsize(end + 1));
    pending.erase(0, end + 1);
    return passed ? n : 0;
}

bool WatchedStream::Buffer::pass(const char* s, std::streamsize n) {
    errno = 0;
    target->write(s, n);
    target->flush();
    return check();
}

int WatchedStream::Buffer::sync() {
    if (!pending.empty()) {
        std::string rest;
        // Emptied before the write, so a failed remainder is not sent twice.
        rest.swap(pending);
        return pass(rest.data(), std::streamsize(rest.size())) ? 0 : -1;
    }
    errno = 0;
    target->flush();
    return check() ? 0 : -1;
}

bool WatchedStream::Buffer::check() {
    if (target->good()) return true;
    if (failure == 0) failure = errno ? errno : EIO;
    return false;
}
