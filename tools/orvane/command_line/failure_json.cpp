/*
 * Builds the error object for a failed command from its diagnostics text. The first line that is
 * not a note supplies both the message and, when it names one, the result code.
 */
#include "failure_json.h"

#include <cctype>

#include "orvane_cli.h"

namespace {

/* The first line that is not a note. */
std::string firstLine(const std::string& text) {
    std::string::size_type start = 0;
    while (start < text.size()) {
        std::string::size_type end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // An empty line is no note and is returned as it is; failureJson then puts in its default
        // message.
        if (line.compare(0, 6, "note: ") != 0) return line;
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return std::string();
}

/* The result code a report line names ("FRU_NO_SPACE: ..."), at its start
 * or after the FRU it is about. */
std::string codeOf(const std::string& line, int exitStatus) {
    for (std::string::size_type at = line.find("FRU_"); at != std::string::npos; at = line.find("FRU_", at + 1)) {
        std::string::size_type end = at + 4;
        while (end < line.size() && (std::isupper(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
        // In "orvane: FRU_NO_SPACE: full" the match follows a space and ends at a colon, giving
        // "FRU_NO_SPACE". Without both, the search moves on.
        if ((at == 0 || line[at - 1] == ' ') && end < line.size() && line[end] == ':') return line.substr(at, end - at);
    }
    return exitStatus == EXIT_USAGE ? "usage" : "failure";
}

} // namespace

nlohmann::json failureJson(const std::string& diagnostics, int exitStatus) {
    std::string line = firstLine(diagnostics);
    std::string message = line.compare(0, 8, "orvane: ") == 0 ? line.substr(8) : line;
    if (message.empty()) message = "the command failed";
    return nlohmann::json{
        {"error", {{"code", codeOf(line, exitStatus)}, {"message", message}, {"exitStatus", exitStatus}}}};
}
