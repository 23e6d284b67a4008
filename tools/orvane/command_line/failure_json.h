/*
 * failure_json.h - a failed command under --json: the error object printed
 * on standard output where no result was printed, so that a script always
 * reads one JSON document. Pure function.
 */
#ifndef ORVANE_TOOL_FAILURE_JSON_H
#define ORVANE_TOOL_FAILURE_JSON_H

#include <string>

#include <nlohmann/json.hpp>

/* {"error": {"code", "message", "exitStatus"}} from the diagnostics the
 * command wrote: its first line is the message; code is the result code
 * that line names (FRU_BAD_DATA ...), else "usage" or "failure". */
nlohmann::json failureJson(const std::string& diagnostics, int exitStatus);

#endif
