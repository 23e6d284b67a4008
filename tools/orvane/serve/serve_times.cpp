/*
 * Formats wall-clock times in UTC through one strftime helper, and turns the gap between two of
 * them into a short age.
 */
#include "serve_times.h"

#include <ctime>

namespace {

std::string formatted(WallTime at, const char* format) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(at);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[64];
    // On a result of 0 the buffer's contents are unspecified, so it is not read.
    return std::strftime(text, sizeof text, format, &parts) ? text : "";
}

} // namespace

std::string httpDate(WallTime at) {
    return formatted(at, "%a, %d %b %Y %H:%M:%S GMT");
}

std::string isoTime(WallTime at) {
    return formatted(at, "%Y-%m-%dT%H:%M:%SZ");
}

double secondsSince(WallTime then, WallTime now) {
    const double seconds = std::chrono::duration<double>(now - then).count();
    return seconds > 0 ? seconds : 0;
}

// Units are cut, not rounded: 119.9 gives "119 s", 120 "2 min", 7199 "119 min" and 7200 "2 h".
std::string ageText(double seconds) {
    if (seconds < 120) return std::to_string(long(seconds)) + " s";
    if (seconds < 7200) return std::to_string(long(seconds / 60)) + " min";
    return std::to_string(long(seconds / 3600)) + " h";
}
