/*
 * Maps a request to a reply using only the request and the snapshot it is given. route settles
 * what holds for every path, the method and whether there is a snapshot at all, and then routed
 * picks the page, the metrics or the API by path. API and page requests for one FRU share
 * pathRedirect and namedFru, which either find the FRU or fill in the error reply, as JSON or as
 * HTML. Successful API replies from a complete snapshot also pass through fromSnapshot, which adds
 * the validators and may turn them into a 304.
 */
#include "serve_router.h"

#include <zlib.h>

#include <cstdio>

#include "failure_json.h"
#include "fru_address.h"
#include "record_format.h"
#include "result_codes.h"
#include "serve_api.h"
#include "serve_metrics.h"
#include "serve_pages.h"

using nlohmann::json;

namespace {

const char* const kHtml = "text/html; charset=utf-8";
const char* const kJson = "application/json";
const char* const kMetrics = "text/plain; version=0.0.4; charset=utf-8";
const std::string kFruPages = "/fru/";

std::string jsonText(const json& document) {
    // Works on a copy because the document may belong to the snapshot, which other threads read.
    // It must be a JSON object, or null, for the member to be added.
    json versioned = document;
    versioned["schemaVersion"] = kJsonSchemaVersion;
    // With the replace handler, bytes that are not valid UTF-8 come out as the replacement
    // character; the default handler would throw and no reply would be made.
    return versioned.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

Reply jsonReply(int status, const json& document) {
    Reply reply;
    reply.status = status;
    reply.contentType = kJson;
    reply.body = jsonText(document);
    return reply;
}

/* The error document of a library result code, or of one of the tool's own
 * failures: the shape the tool prints under --json. */
Reply jsonError(int status, int result, const std::string& message) {
    return jsonReply(status, errorJson(result, message));
}

Reply jsonError(int status, ToolFailure failure, const std::string& message) {
    return jsonReply(status, errorJson(failure, message));
}

Reply htmlReply(int status, std::string page) {
    Reply reply;
    reply.status = status;
    reply.contentType = kHtml;
    reply.body = std::move(page);
    return reply;
}

Reply pageError(int status, const std::string& title, const std::string& detail) {
    return htmlReply(status, problemPage(title, detail));
}

Reply redirect(const std::string& to) {
    // 308 is a permanent redirect that keeps the request method. The target is given twice, in the
    // page for a reader and in location for the client.
    Reply reply = htmlReply(308, problemPage("Moved", "this FRU is at " + to));
    reply.location = to;
    return reply;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    // compare stops at the end of a shorter text and then reports a difference, so a text shorter
    // than the prefix gives false.
    return text.compare(0, prefix.size(), prefix) == 0;
}

/* A location path given where an address belongs ("chassis/cp/ex0/sb0",
 * the slash after the prefix taken): reply is the redirect to base + the
 * address + tail, or a 404 when the store holds no FRU there. False when
 * named is no location path. */
bool pathRedirect(const std::string& named, const std::string& base, const std::string& tail,
                  const ServedChassis& chassis, Reply& reply) {
    // Cutting "/fru/" off "/fru/chassis/cp" leaves "chassis/cp", and a doubled slash leaves
    // "/chassis/cp"; both are accepted, and the next line brings them to the one form with a
    // leading slash that findFruByPath compares.
    if (!startsWith(named, "chassis/") && !startsWith(named, "/chassis/")) return false;
    const std::string path = named.front() == '/' ? named : "/" + named;
    const ServedFru* fru = findFruByPath(chassis, path);
    if (fru) {
        reply = redirect(base + addressName(fru->ci) + tail);
    } else {
        const std::string why = "the store holds no FRU at " + path;
        // base also tells who is asking: under the API root for FRUs the error is JSON, otherwise
        // a page.
        reply = startsWith(base, kApiFrus) ? jsonError(404, FRU_INVALID_ARG, why)
                                           : pageError(404, "No such FRU", why);
    }
    return true;
}

/* The FRU an address names, or the error reply. */
const ServedFru* namedFru(const std::string& address, const ServedChassis& chassis, bool api, Reply& error) {
    // Returns null exactly when error has been filled in, so callers must test the pointer first.
    // The pointer leads into chassis.frus and is valid only as long as that snapshot is.
    ContainerInfo_t ci{};
    if (!parseFruAddress(address, ci)) {
        const std::string why = "a FRU is named KIND:INDEX1:INDEX2 (kind 0 to 23, indices 0 to 255) or by its "
                                "location path (/chassis/...)";
        error = api ? jsonError(400, ToolFailure::Usage, why) : pageError(400, "Bad FRU address", why);
        return nullptr;
    }
    const ServedFru* fru = findFru(chassis, ci);
    if (!fru) {
        const std::string why = "the store holds no FRU " + addressName(ci);
        error = api ? jsonError(404, FRU_INVALID_ARG, why) : pageError(404, "No such FRU", why);
        return nullptr;
    }
    // A pending FRU holds defaults that look like an absent one. Stopping here keeps callers from
    // reporting it as absent before it has been read.
    if (fru->pending) {
        const std::string why = addressName(ci) + " is not read yet: the server's first snapshot is being taken";
        error = api ? jsonError(503, ToolFailure::Pending, why) : pageError(503, "Not read yet", why);
        return nullptr;
    }
    return fru;
}

/* The body's digest: a document that stays the same over snapshots keeps
 * its tag, so that a client polling it gets 304s until something changed. */
std::string bodyTag(const std::string& body) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
    char tag[40];
    // The tag holds the checksum and the length in hex, so a body of 31 bytes ends in -1f, and two
    // bodies must agree in both to share a tag. The quotes belong to the tag, as HTTP requires.
    std::snprintf(tag, sizeof tag, "\"%08lx-%zx\"", crc, body.size());
    return tag;
}

/* ETag of the body and Last-Modified of the snapshot; a 304 when the
 * client has it. */
Reply fromSnapshot(const RequestView& request, const ServedChassis& chassis, Reply reply) {
    // Errors and replies from a snapshot still being listed get no validators, so a client cannot
    // be told later that such an answer still holds.
    if (!chassis.complete || reply.status != 200) return reply;
    reply.etag = bodyTag(reply.body);
    reply.lastModified = httpDate(chassis.takenAt);
    // The header may list several tags or carry the weak prefix W/, so the tag is also searched
    // for inside it. A 304 carries no body but keeps the etag and date set above.
    if (request.ifNoneMatch == reply.etag || request.ifNoneMatch == "*" ||
        request.ifNoneMatch.find(reply.etag) != std::string::npos) {
        reply.status = 304;
        reply.body.clear();
    }
    return reply;
}

Reply fruApi(const std::string& rest, const ServedChassis& chassis) {
    Reply moved;
    const std::string layoutTail = "/layout";
    // The size must be greater, not equal, so that "/layout" alone is not taken for the layout of
    // a FRU with an empty name.
    const bool layout = rest.size() > layoutTail.size() &&
                        rest.compare(rest.size() - layoutTail.size(), layoutTail.size(), layoutTail) == 0;
    const std::string named = layout ? rest.substr(0, rest.size() - layoutTail.size()) : rest;
    // Must come before the split at the first slash below, since a location path contains slashes
    // itself. The layout ending is taken off for the lookup and put back on the redirect's target.
    if (pathRedirect(named, std::string(kApiFrus) + "/", layout ? layoutTail : "", chassis, moved)) return moved;
    // For "2:0:1/layout" the slash is at 5, giving the address "2:0:1" and the tail "/layout".
    // Without a slash the whole of rest is the address; a tail other than the layout one is a 404.
    const size_t slash = rest.find('/');
    const std::string address = rest.substr(0, slash);
    const std::string tail = slash == std::string::npos ? std::string() : rest.substr(slash);
    if (!tail.empty() && tail != layoutTail) return jsonError(404, ToolFailure::Usage, "no such API path; see " + std::string(kApiRoot));
    Reply error;
    const ServedFru* fru = namedFru(address, chassis, true, error);
    if (!fru) return error;
    const std::string label = fruLabel(fru->path, fru->ci);
    /* Listed because the server saw it before: the tool's answer for a FRU
     * the store does not hold. */
    if (fru->state == FruState::Absent)
        return jsonError(404, FRU_INVALID_ARG, "the store holds no FRU " + label + " now: it is absent");
    // Answered before the check on records, because the layout walk has its own result: a layout
    // that was read is served even when no record was.
    if (tail == layoutTail) {
        if (fru->layoutResult != FRU_SUCCESS)
            return jsonError(502, fru->layoutResult, resultLine(fru->layoutResult) + " (" + label + ")");
        return jsonReply(200, fru->layout);
    }
    if (!fru->anyRecordRead) {
        // The probe can succeed while every record fails; a success code would make no sense in an
        // error, so packet not found stands in for it.
        const int code = fru->probe != FRU_SUCCESS ? fru->probe : FRU_PACKET_NOT_FOUND;
        return jsonError(502, code, resultLine(code) + " (no record of " + label + " can be read)");
    }
    return jsonReply(200, fru->show);
}

Reply api(const std::string& path, const ServedChassis& chassis) {
    if (path == kApiRoot || path == std::string(kApiRoot) + "/") return jsonReply(200, apiRootJson(chassis));
    if (path == kApiFrus) return jsonReply(200, fruListJson(chassis));
    // The added 1 skips the slash after the collection's path, leaving the address or location
    // path at the front.
    if (startsWith(path, std::string(kApiFrus) + "/")) return fruApi(path.substr(std::string(kApiFrus).size() + 1), chassis);
    return jsonError(404, ToolFailure::Usage, "no such API path; see " + std::string(kApiRoot));
}

Reply fruPageReply(const std::string& named, const ServedChassis& chassis, WallTime now) {
    Reply moved;
    if (pathRedirect(named, kFruPages, "", chassis, moved)) return moved;
    Reply error;
    const ServedFru* fru = namedFru(named, chassis, false, error);
    if (!fru) return error;
    /* A FRU of which nothing can be read is an error the page explains. */
    return htmlReply(fru->anyRecordRead || fru->state == FruState::Absent ? 200 : 502, fruPage(*fru, chassis, now));
}

Reply routed(const RequestView& request, const ServedChassis& chassis) {
    const std::string& path = request.path;
    if (path == "/" || path == "/index.html") return htmlReply(200, chassisPage(chassis, request.now));
    if (path == "/metrics") {
        Reply reply;
        reply.contentType = kMetrics;
        reply.body = metricsText(chassis, request.now);
        return reply;
    }
    // Only API replies are offered for revalidation. The chassis page, the FRU page and the
    // metrics are rendered with the request's time.
    if (startsWith(path, "/api/")) return fromSnapshot(request, chassis, api(path, chassis));
    if (startsWith(path, kFruPages)) return fruPageReply(path.substr(kFruPages.size()), chassis, request.now);
    return pageError(404, "Not found", "no such page");
}

} // namespace

bool parseFruAddress(const std::string& text, ContainerInfo_t& ci) {
    return parseAddressName(text, ci);
}

Reply route(const RequestView& request, const ServedChassis* chassis) {
    const bool isApi = startsWith(request.path, "/api/");
    // The method is checked before the snapshot, so a write gets its 405 even while the store
    // cannot be read. HEAD is handled just like GET, and the reply still carries the body.
    if (request.method != "GET" && request.method != "HEAD") {
        Reply reply = isApi ? jsonError(405, ToolFailure::Usage, "the server is read-only: GET or HEAD only")
                            : pageError(405, "Method not allowed", "the server is read-only: GET or HEAD only");
        reply.allowGetOnly = true;
        return reply;
    }
    if (!chassis) {
        const std::string why = "the store cannot be read yet";
        return isApi ? jsonError(503, ToolFailure::Store, why) : pageError(503, "Store unavailable", why);
    }
    Reply reply = routed(request, *chassis);
    // Set on error replies too, as they also come from the snapshot. While FRUs are only listed
    // takenAt has no meaning, and ageSeconds stays -1.
    if (chassis->complete) reply.ageSeconds = long(secondsSince(chassis->takenAt, request.now));
    return reply;
}
