/*
 * Builds Failure values and turns them into the report line. libraryFailure leaves kind at its
 * default and toolFailure leaves result at FRU_SUCCESS, which is how a reader tells the two apart.
 */
#include "failure.h"

#include "result_codes.h"

Failure libraryFailure(int result, const std::string& message, const std::string& subject, const std::string& call) {
    Failure failure;
    failure.result = result;
    failure.message = message;
    failure.subject = subject;
    failure.call = call;
    return failure;
}

Failure toolFailure(ToolFailure kind, const std::string& message, const std::string& subject) {
    Failure failure;
    failure.kind = kind;
    failure.message = message;
    failure.subject = subject;
    return failure;
}

Failure resultLineFailure(int result, const std::string& context, const std::string& after) {
    Failure failure = libraryFailure(result, resultLine(result) + (context.empty() ? "" : " (" + context + ")") + after);
    // Makes failureLine write the message without the tool's prefix.
    failure.resultLine = true;
    return failure;
}

std::string failureLine(const Failure& failure) {
    return failure.resultLine ? failure.message : "orvane: " + failure.message;
}
