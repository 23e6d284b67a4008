/*
 * failure.h - the one value a failed command of the tool hands up: made
 * where the failure is found, written once as the report line of the text
 * output and once as the error object of --json, both from its members;
 * nothing downstream reads the line back to learn what failed.
 * A plain value; safe from any thread.
 */
#ifndef ORVANE_TOOL_FAILURE_H
#define ORVANE_TOOL_FAILURE_H

#include <string>

#include "Orvane.h"

/* Failures that are no result code of the library. A FRU name or address
 * that names no container is the library's FRU_INVALID_ARG, as the library
 * itself says of one, not one of these. */
enum class ToolFailure {
    Usage,   /* "usage": the command line or request is malformed (exit 2; HTTP 400, 404, 405) */
    Pending, /* "pending": the server has not read the FRU yet */
    Store,   /* "store": the store is missing, no store, or cannot be opened, created or written */
    File,    /* "file": another file (an export, a journal, the output) cannot be read or written, or is no such file */
    Other,   /* "failure": anything else (out of memory, an import refused, an unexpected failure) */
};

struct Failure {
    int result = FRU_SUCCESS;          /* the library's result code; FRU_SUCCESS when the failure is the tool's own */
    ToolFailure kind = ToolFailure::Other; /* the tool's kind, when result is FRU_SUCCESS */
    int daemonCode = 0;                /* the daemon's raw code, where the library passed one on; 0 when none */
    std::string call;                  /* the failing call or step ("openContainer", "write"); empty when none */
    std::string subject;               /* the FRU, path, file or journal it is about; empty when none */
    std::string message;               /* what failed here, one line, as the operator reads it */
    /* The line is the library's result line ("FRU_NO_SPACE: ...") and is
     * written as it stands, without the tool's "orvane: ". */
    bool resultLine = false;
};

/* A failure of the library's, and one of the tool's own. */
Failure libraryFailure(int result, const std::string& message, const std::string& subject = std::string(),
                       const std::string& call = std::string());
Failure toolFailure(ToolFailure kind, const std::string& message, const std::string& subject = std::string());

/* A failure told by the library's result line itself: "FRU_NO_SPACE:
 * meaning (context)", and what follows it. */
Failure resultLineFailure(int result, const std::string& context, const std::string& after = std::string());

/* The report line of the text output, without its newline. */
std::string failureLine(const Failure& failure);

#endif
