/*
 * Passes output straight on to another stream, noting whether anything was written, optionally
 * keeping a copy of the text, and remembering the first error. The target is held by pointer and
 * must outlive this stream.
 */
#include "watched_stream.h"

#include <cerrno>

// The base starts without a buffer because buffer_ is not yet constructed; rdbuf then attaches it
// and clears the error state.
WatchedStream::WatchedStream(std::ostream& target, bool keepText) : std::ostream(nullptr) {
    buffer_.target = &target;
    buffer_.keepText = keepText;
    rdbuf(&buffer_);
}

WatchedStream::Buffer::int_type WatchedStream::Buffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    char one = traits_type::to_char_type(c);
    return xsputn(&one, 1) == 1 ? c : traits_type::eof();
}

std::streamsize WatchedStream::Buffer::xsputn(const char* s, std::streamsize n) {
    if (n <= 0) return 0;
    written = true;
    if (keepText) text.append(s, size_t(n));
    // Cleared so that check does not record an errno left by an earlier, unrelated call.
    errno = 0;
    target->write(s, n);
    return check() ? n : 0;
}

int WatchedStream::Buffer::sync() {
    errno = 0;
    target->flush();
    return check() ? 0 : -1;
}

bool WatchedStream::Buffer::check() {
    if (target->good()) return true;
    // Later failures do not replace the first; EIO stands in when errno was not set.
    if (failure == 0) failure = errno ? errno : EIO;
    return false;
}
