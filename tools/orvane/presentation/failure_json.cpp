#include "failure_json.h"

#include <cctype>

#include "Orvane.h"
#include "exit_status.h"
#include "result_codes.h"

namespace {

struct ToolFailureInfo {
    ToolFailure failure;
    const char* name;
    const char* meaning;
};

const ToolFailureInfo kToolFailures[] = {
    {ToolFailure::Usage, "usage", "the command line or the request is malformed"},
    {ToolFailure::Pending, "pending", "the server has not read the FRU yet; ask again shortly"},
    {ToolFailure::Store, "store", "the store is missing, is no store, or cannot be opened, created or written"},
    {ToolFailure::File, "file", "a file other than the store cannot be read or written, or is not the file it should be"},
    {ToolFailure::Other, "failure", "the command failed for a cause that has no code of its own"},
};

const ToolFailureInfo& infoOf(ToolFailure failure) {
    for (const ToolFailureInfo& info : kToolFailures)
        if (info.failure == failure) return info;
    return kToolFailures[sizeof kToolFailures / sizeof kToolFailures[0] - 1];
}

nlohmann::json errorObject(const std::string& code, const char* meaning, const std::string& message) {
    return nlohmann::json{{"code", code}, {"meaning", meaning}, {"message", message.empty() ? "the command failed" : message}};
}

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

/* The result code name a report line names ("FRU_NO_SPACE: ..."), at its
 * start or after the FRU it is about; empty when it names none. */
std::string codeNameIn(const std::string& line) {
    for (std::string::size_type at = line.find("FRU_"); at != std::string::npos; at = line.find("FRU_", at + 1)) {
        std::string::size_type end = at + 4;
        while (end < line.size() && (std::isupper(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
        if ((at == 0 || line[at - 1] == ' ') && end < line.size() && line[end] == ':') return line.substr(at, end - at);
    }
    return std::string();
}

/* The library's code of that name; FRU_SUCCESS when it has none. The
 * library's failures are small negative numbers. */
int resultNamed(const std::string& name) {
    for (int code = -1; code >= -255; --code)
        if (resultName(code) == name) return code;
    return FRU_SUCCESS;
}

bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

bool endsWith(const std::string& text, const char* suffix) {
    const size_t length = std::char_traits<char>::length(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

bool containsAny(const std::string& text, std::initializer_list<const char*> parts) {
    for (const char* part : parts)
        if (text.find(part) != std::string::npos) return true;
    return false;
}

/* The report lines of store.cpp, init, import, maintain and the writers
 * about the store itself; the ones about the FRU it lacks come first. */
bool aboutTheStore(const std::string& message) {
    for (const char* prefix : {"no store at ", "the store ", "cannot open the store ", "cannot resolve store directory ",
                               "cannot create store directory ", "cannot create the store ",
                               "permission denied: this user cannot write the store "})
        if (startsWith(message, prefix)) return true;
    return endsWith(message, ": it is not a store");
}

/* The report lines of export, import and journal about their files: paths
 * come first, so the line is known by what follows them. */
bool aboutAFile(const std::string& message) {
    return startsWith(message, "cannot read ") || startsWith(message, "cannot write ") ||
           containsAny(message, {" is not an orvane export", " is an export of format version ", " fails its checksum: ",
                                 " is nested deeper than an export is", " holds a FRU that is not well formed",
                                 " more than once", "; orvane export --force replaces it",
                                 " is neither a journal file nor a FRU", " is not a migration journal",
                                 " is no migration journal of ", " could not be removed",
                                 " cannot be listed: the library's state folder cannot be read", "discarding removes "});
}

} // namespace

const char* toolFailureName(ToolFailure failure) {
    return infoOf(failure).name;
}

nlohmann::json errorJson(int result, const std::string& message) {
    nlohmann::json error = errorObject(resultName(result), resultMeaning(result), message);
    error["result"] = result;
    return nlohmann::json{{"error", error}};
}

nlohmann::json errorJson(ToolFailure failure, const std::string& message) {
    const ToolFailureInfo& info = infoOf(failure);
    return nlohmann::json{{"error", errorObject(info.name, info.meaning, message)}};
}

namespace {

nlohmann::json failureOfReport(const std::string& diagnostics, int exitStatus) {
    const std::string line = firstLine(diagnostics);
    const std::string message = startsWith(line, "orvane: ") ? line.substr(8) : line;
    if (exitStatus == EXIT_USAGE) return errorJson(ToolFailure::Usage, message);
    const int named = resultNamed(codeNameIn(line));
    if (named != FRU_SUCCESS) return errorJson(named, message);
    if (startsWith(message, "the store holds no FRU")) return errorJson(FRU_INVALID_ARG, message);
    if (aboutTheStore(message)) return errorJson(ToolFailure::Store, message);
    if (aboutAFile(message)) return errorJson(ToolFailure::File, message);
    return errorJson(ToolFailure::Other, message);
}

} // namespace

nlohmann::json failureJson(const std::string& diagnostics, int exitStatus) {
    nlohmann::json failure = failureOfReport(diagnostics, exitStatus);
    /* Scripts written for 1.1.0 read the exit status here; it stays until
     * the documents' schemaVersion changes. */
    failure["error"]["exitStatus"] = exitStatus;
    return failure;
}
