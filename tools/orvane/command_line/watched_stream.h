/*
 * watched_stream.h - a stream that passes everything to another one and
 * remembers whether anything went through. The tool watches its output (a
 * failure under --json prints an error object only where no result was
 * printed) and its diagnostics, which pass on a whole line at a time, so
 * that the lines of commands run at once on one terminal do not mix. Single-threaded, like
 * the stream it wraps.
 */
#ifndef ORVANE_TOOL_WATCHED_STREAM_H
#define ORVANE_TOOL_WATCHED_STREAM_H

#include <ostream>
#include <streambuf>
#include <string>

class WatchedStream : public std::ostream {
public:
    /* wholeLines: pass text on a line at a time (and the rest on flush). */
    explicit WatchedStream(std::ostream& target, bool wholeLines = false);
    ~WatchedStream() override;

    bool written() const { return buffer_.written; }
    /* errno as the first failed write left it; 0 while none failed. */
    int failure() const { return buffer_.failure; }

private:
    struct Buffer : std::streambuf {
        std::ostream* target = nullptr;
        bool wholeLines = false;
        bool written = false;
        std::string pending; /* of a line not yet whole */
        bool pass(const char* s, std::streamsize n);
        int failure = 0;
        bool check();
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;
    };
    Buffer buffer_;
};

#endif
