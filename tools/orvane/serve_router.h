/*
 * serve_router.h - what `orvane serve` answers to a request, apart from the
 * network: the chassis page (/), a FRU page (/fru/KIND:INDEX1:INDEX2), the
 * JSON API (/api/v1/frus, /api/v1/frus/KIND:INDEX1:INDEX2 and its /layout)
 * and /metrics. Only GET and HEAD; nothing is ever written.
 *
 * Errors: a malformed address or an unknown API path is 400 or 404, an
 * address the store does not hold 404 (FRU_INVALID_ARG), a FRU of which no
 * record can be read 502 with the result code, another method 405; API
 * errors are the tool's JSON error object.
 *
 * Pure function of its arguments; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_ROUTER_H
#define ORVANE_TOOL_SERVE_ROUTER_H

#include <string>

#include "serve_metrics.h"
#include "serve_snapshot.h"

struct Reply {
    int status = 200;
    std::string contentType;
    std::string body;
    bool allowGetOnly = false; /* a 405: the reply names the methods allowed */
};

struct ServedState {
    const ServedChassis* chassis = nullptr; /* null: the store could not be read */
    OrvaneStatistics counters{};
    unsigned long snapshots = 0;
};

Reply route(const std::string& method, const std::string& path, const ServedState& state);

/* "KIND:INDEX1:INDEX2" in decimal, each within the chassis's ranges (kind 0
 * to 23, indices 0 to 255), into ci; false for anything else. */
bool parseFruAddress(const std::string& text, ContainerInfo_t& ci);

#endif
