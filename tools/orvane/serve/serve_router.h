/*
 * serve_router.h - what `orvane serve` answers to a request, apart from the
 * network, from the snapshot held: the chassis page (/), a FRU page
 * (/fru/KIND:INDEX1:INDEX2), the JSON API (/api/v1 listing its resources,
 * /api/v1/frus, /api/v1/frus/KIND:INDEX1:INDEX2 and its /layout) and
 * /metrics. A location path in place of an address (/fru/chassis/cp/ex0/sb0)
 * is redirected to the address form. Only GET and HEAD; nothing is ever
 * written.
 *
 * API documents carry an ETag and Last-Modified from the snapshot; a
 * matching If-None-Match gets 304. Errors: a malformed address or an unknown
 * API path is 400 or 404, an address the store does not hold 404
 * (FRU_INVALID_ARG), a FRU not read yet 503 (pending), a FRU of which no
 * record can be read 502 with the library's code, another method 405; API
 * errors have the shape of failure_json.h (the tool's own), pages say the same
 * in HTML.
 *
 * Pure function of its arguments; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_ROUTER_H
#define ORVANE_TOOL_SERVE_ROUTER_H

#include <string>

#include "serve_snapshot.h"
#include "serve_times.h"

struct RequestView {
    std::string method = "GET";
    std::string path;        /* decoded, without the query */
    std::string ifNoneMatch; /* the header's value, or empty */
    WallTime now{};
};

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    bool allowGetOnly = false; /* a 405: the reply names the methods allowed */
    std::string location;      /* a redirect's target */
    std::string etag, lastModified;
    long ageSeconds = -1; /* of the snapshot the reply comes from; -1: none */
};

/* chassis null: nothing is listed yet, or the store cannot be read. */
Reply route(const RequestView& request, const ServedChassis* chassis);

/* "KIND:INDEX1:INDEX2" as the library reads it (fru_address_text.h: decimal,
 * kind 0 to 23, indices 0 to 255), into ci; false for anything else. */
bool parseFruAddress(const std::string& text, ContainerInfo_t& ci);

#endif
