#include "failure_json.h"

#include "Orvane.h"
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

nlohmann::json failureJson(const Failure& failure, int exitStatus) {
    nlohmann::json json = failure.result != FRU_SUCCESS ? errorJson(failure.result, failure.message)
                                                        : errorJson(failure.kind, failure.message);
    /* Scripts written for 1.1.0 read the exit status here; it stays until
     * the documents' schemaVersion changes. */
    json["error"]["exitStatus"] = exitStatus;
    return json;
}
