/*
 * Turns the diagnostics of a failed command into one JSON error object, taking code and message
 * from the first line that is not a note.
 */
#include "failure_json.h"

#include "orvane_cli.h"

namespace {

/* The first line that is not a note. */
std::string firstLine(const std::string& text) {
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (line.compare(0, 6, "note: ") != 0) return line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

/* The result code a report line starts with ("FRU_NO_SPACE: ..."). */
std::string codeOf(const std::string& line, int exitStatus) {
    std::string::size_type colon = line.find(':');
    // "FRU_NO_SPACE: x" gives FRU_NO_SPACE; a line without such a prefix falls back on the exit
    // status.
    if (line.compare(0, 4, "FRU_") == 0 && colon != std::string::npos) return line.substr(0, colon);
    return exitStatus == EXIT_USAGE ? "usage" : "failure";
}

} // namespace

nlohmann::json failureJson(const std::string& diagnostics, int exitStatus) {
    std::string line = firstLine(diagnostics);
    std::string message = line.compare(0, 8, "orvane: ") == 0 ? line.substr(8) : line;
    // Covers diagnostics that are empty or hold nothing but notes.
    if (message.empty()) message = "the command failed";
    return nlohmann::json{
        {"error", {{"code", codeOf(line, exitStatus)}, {"message", message}, {"exitStatus", exitStatus}}}};
}
