/*
 * failure_json.h - the one shape of a failure in JSON, shared by the tool's
 * --json output and the API of `orvane serve`:
 *
 *   {"error": {"code": "FRU_INVALID_ARG", "result": -1,
 *              "meaning": "invalid argument: ...", "message": "the store holds no FRU 8:9:0 ..."}}
 *
 * code is the library's result code name (result_codes.h) when the failure
 * is one of the library's, with result its number; otherwise one of the
 * tool's own names below, and no result. meaning explains the code, message
 * says what failed here: the same fault reads the same from the tool and
 * from the server. The tool's document alone adds "exitStatus", its exit
 * code, which 1.1.0 documents had and scripts may read; the server's never
 * carries it. docs/json-output.md lists the codes.
 *
 * Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_FAILURE_JSON_H
#define ORVANE_TOOL_FAILURE_JSON_H

#include <string>

#include <nlohmann/json.hpp>

#include "failure.h"

const char* toolFailureName(ToolFailure failure);

/* The error object of a library result code (not FRU_SUCCESS). */
nlohmann::json errorJson(int result, const std::string& message);
/* The error object of one of the tool's own failures. */
nlohmann::json errorJson(ToolFailure failure, const std::string& message);

/* A failed command under --json, printed where no result was printed so
 * that a script always reads one JSON document: the error object of the
 * failure the command reported, with exitStatus in it. */
nlohmann::json failureJson(const Failure& failure, int exitStatus);

#endif
