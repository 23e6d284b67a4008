/*
 * Works out the answer to one request and returns it as a Reply, without touching a socket. route
 * checks the method first, then whether there is a chassis, and only then the path, which leads to
 * a page, the metrics or the JSON API. Pages and API both look up a FRU through namedFru, which
 * fills in an error reply of the right form, HTML or JSON, whenever it returns null.
 */
#include "serve_router.h"

#include "fru_address.h"
#include "record_format.h"
#include "result_codes.h"
#include "serve_pages.h"

using nlohmann::json;

namespace {

const char* const kHtml = "text/html; charset=utf-8";
const char* const kJson = "application/json";
const char* const kMetrics = "text/plain; version=0.0.4; charset=utf-8";
// Has no slash at the end: api() compares it as it is for the list and adds the slash for a single
// FRU.
const std::string kApiFrus = "/api/v1/frus";

std::string jsonText(const json& document) {
    json versioned = document;
    // Works on an object or null but throws on an array, so a list has to sit inside an object, as
    // in frusJson.
    versioned["schemaVersion"] = kJsonSchemaVersion;
    // The replace handler puts U+FFFD where bytes are not valid UTF-8; the default handler would
    // throw on them.
    return versioned.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Reply jsonReply(int status, const json& document) {
    return Reply{status, kJson, jsonText(document), false};
}

/* The tool's error object; exitStatus is what the tool would exit with. */
Reply jsonError(int status, const std::string& code, const std::string& message) {
    const int exitStatus = code == "usage" ? 2 : 1;
    return jsonReply(status, json{{"error", {{"code", code}, {"message", message}, {"exitStatus", exitStatus}}}});
}

Reply pageError(int status, const std::string& title, const std::string& detail) {
    return Reply{status, kHtml, problemPage(title, detail), false};
}

bool parseIndex(const std::string& text, unsigned max, unsigned& value) {
    // Three digits keep the sum at 999 or below, so it cannot overflow. With max 255, "256" fails
    // at the end, while "007" is accepted as 7. On false, value may already have changed.
    if (text.empty() || text.size() > 3) return false;
    value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + unsigned(c - '0');
    }
    return value <= max;
}

json frusJson(const ServedChassis& chassis) {
    json frus = json::array();
    for (const ServedFru& fru : chassis.frus) {
        json entry = fruJson(fru.path, fru.ci);
        entry["present"] = fru.probe == FRU_SUCCESS;
        // The error key exists only for a FRU that did not answer, so a client must not count on
        // it.
        if (fru.probe != FRU_SUCCESS) entry["error"] = resultName(fru.probe);
        entry["state"] = stateName(fru.state);
        frus.push_back(entry);
    }
    return json{{"store", chassis.store}, {"frus", frus}};
}

/* The FRU an API or page path names, or the error reply. */
const ServedFru* namedFru(const std::string& address, const ServedChassis& chassis, bool api, Reply& error) {
    ContainerInfo_t ci{};
    // Text that is no address gives 400, while a well-formed address that the store lacks gives
    // 404 further down. error is written in these two cases alone.
    if (!parseFruAddress(address, ci)) {
        const std::string why = "a FRU is named KIND:INDEX1:INDEX2 (kind 0 to 23, indices 0 to 255)";
        error = api ? jsonError(400, "usage", why) : pageError(400, "Bad FRU address", why);
        return nullptr;
    }
    const ServedFru* fru = findFru(chassis, ci);
    if (!fru) {
        const std::string why = "the store holds no FRU " + addressName(ci);
        error = api ? jsonError(404, resultName(FRU_INVALID_ARG), why) : pageError(404, "No such FRU", why);
    }
    return fru;
}

Reply fruApi(const std::string& rest, const ServedChassis& chassis) {
    // Without a slash, substr(0, npos) takes the whole text. For 1:0:2/layout the address is 1:0:2
    // and the tail /layout.
    const size_t slash = rest.find('/');
    const std::string address = rest.substr(0, slash);
    const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash);
    // Checked before the address, so an unknown tail is 404 even behind a malformed address. A
    // lone slash at the end counts as such a tail.
    if (!tail.empty() && tail != "/layout") return jsonError(404, "usage", "no such API path");
    Reply error;
    const ServedFru* fru = namedFru(address, chassis, true, error);
    if (!fru) return error;
    const std::string label = fru->path + " (" + addressName(fru->ci) + ")";
    // Answered before anyRecordRead is looked at, so a FRU without a readable record can still
    // show its layout.
    if (tail == "/layout") {
        if (fru->layoutResult != FRU_SUCCESS)
            return jsonError(502, resultName(fru->layoutResult), resultLine(fru->layoutResult) + " (" + label + ")");
        return jsonReply(200, fru->layout);
    }
    if (!fru->anyRecordRead) {
        // The container may have answered although no record could be read; probe then holds
        // success, which cannot name an error, so another code is used.
        const int code = fru->probe != FRU_SUCCESS ? fru->probe : FRU_PACKET_NOT_FOUND;
        return jsonError(502, resultName(code), resultLine(code) + " (no record of " + label + " can be read)");
    }
    return jsonReply(200, fru->show);
}

Reply api(const std::string& path, const ServedChassis& chassis) {
    if (path == kApiFrus) return jsonReply(200, frusJson(chassis));
    if (path.rfind(kApiFrus + "/", 0) == 0) return fruApi(path.substr(kApiFrus.size() + 1), chassis);
    return jsonError(404, "usage", "no such API path");
}

} // namespace

bool parseFruAddress(const std::string& text, ContainerInfo_t& ci) {
    const size_t first = text.find(':');
    if (first == std::string::npos) return false;
    const size_t second = text.find(':', first + 1);
    if (second == std::string::npos) return false;
    unsigned kind = 0, index1 = 0, index2 = 0;
    // A third colon lands in the last part and is refused there as a non-digit, so 1:2:3:4 fails;
    // 1::3 fails on its empty part.
    if (!parseIndex(text.substr(0, first), 23, kind) || !parseIndex(text.substr(first + 1, second - first - 1), 255, index1) ||
        !parseIndex(text.substr(second + 1), 255, index2))
        return false;
    // Written only after all three parts have passed, so a refused text leaves the caller's ci as
    // it was.
    ci = ContainerInfo_t{};
    ci.kind = decltype(ci.kind)(kind);
    ci.index1 = decltype(ci.index1)(index1);
    ci.index2 = decltype(ci.index2)(index2);
    return true;
}

Reply route(const std::string& method, const std::string& path, const ServedState& state) {
    const bool isApi = path.rfind("/api/", 0) == 0;
    // Comes first, so a wrong method gets 405 even when no store can be read. HEAD takes the same
    // way as GET and gets a Reply with the body in it.
    if (method != "GET" && method != "HEAD") {
        Reply reply = isApi ? jsonError(405, "usage", "the server is read-only: GET or HEAD only")
                            : pageError(405, "Method not allowed", "the server is read-only: GET or HEAD only");
        reply.allowGetOnly = true;
        return reply;
    }
    // Holds for every path, /metrics included, and must stay ahead of the dereference below.
    if (!state.chassis) {
        const std::string why = "the store cannot be read";
        return isApi ? jsonError(503, "failure", why) : pageError(503, "Store unavailable", why);
    }
    const ServedChassis& chassis = *state.chassis;
    // Paths are compared whole, so a query string left on the path would not match.
    if (path == "/" || path == "/index.html") return Reply{200, kHtml, chassisPage(chassis), false};
    if (path == "/metrics") return Reply{200, kMetrics, metricsText(chassis, state.counters, state.snapshots), false};
    if (isApi) return api(path, chassis);
    if (path.rfind("/fru/", 0) == 0) {
        Reply error;
        const ServedFru* fru = namedFru(path.substr(5), chassis, false, error);
        return fru ? Reply{200, kHtml, fruPage(*fru), false} : error;
    }
    return pageError(404, "Not found", "no such page");
}
