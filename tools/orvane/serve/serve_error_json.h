/*
 * serve_error_json.h - the one shape of an error in `orvane serve`'s API:
 * {"error": {"code", "message"}}, the code being the library's code name
 * (FRU_BAD_DATA ...) where the library gave one, else "usage" (a malformed
 * request), "pending" (not read yet) or "failure". Pure function.
 */
#ifndef ORVANE_TOOL_SERVE_ERROR_JSON_H
#define ORVANE_TOOL_SERVE_ERROR_JSON_H

#include <string>

#include <nlohmann/json.hpp>

nlohmann::json serveErrorJson(const std::string& code, const std::string& message);

#endif
