/*
 * Nests both strings unchanged; nlohmann::json turns a list of pairs that begin with strings into
 * an object.
 */
#include "serve_error_json.h"

nlohmann::json serveErrorJson(const std::string& code, const std::string& message) {
    return nlohmann::json{{"error", {{"code", code}, {"message", message}}}};
}
