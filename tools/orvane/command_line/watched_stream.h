/*
 * watched_stream.h - a stream that passes everything to another one and
 * remembers what went through: whether anything did, and the text. The tool
 * watches its output (a failure under --json prints an error object only
 * where no result was printed) and its diagnostics (that object repeats the
 * first one). Diagnostics pass on a whole line at a time, so that the lines
 * of commands run at once on one terminal do not mix. Single-threaded, like
 * the stream it wraps.
 */
#ifndef ORVANE_TOOL_WATCHED_STREAM_H
#define ORVANE_TOOL_WATCHED_STREAM_H

#include <ostream>
#include <streambuf>
#include <string>

class WatchedStream : public std::ostream {
public:
    /* keepText: remember the text, not only that some went through;
     * wholeLines: pass text on a line at a time (and the rest on flush). */
    WatchedStream(std::ostream& target, bool keepText, bool wholeLines = false);
    ~WatchedStream() override;

    bool written() const { return buffer_.written; }
    const std::string& text() const { return buffer_.text; }
    /* errno as the first failed write left it; 0 while none failed. */
    int failure() const { return buffer_.failure; }

private:
    struct Buffer : std::streambuf {
        std::ostream* target = nullptr;
        bool keepText = false;
        bool wholeLines = false;
        bool written = false;
        std::string pending; /* of a line not yet whole */
        bool pass(const char* s, std::streamsize n);
        std::string text;
        int failure = 0;
        bool check();
        int_type overflow(int_type c) override;
        std::streamsize xsputn(const char* s, std::streamsize n) override;
        int sync() override;
    };
    Buffer buffer_;
};

#endif
