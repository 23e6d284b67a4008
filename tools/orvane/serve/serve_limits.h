/*
 * serve_limits.h - the bounds `orvane serve` holds against slow, idle and
 * many clients, in one place so that the server, its tests and its
 * documentation agree. Constant data.
 */
#ifndef ORVANE_TOOL_SERVE_LIMITS_H
#define ORVANE_TOOL_SERVE_LIMITS_H

#include <cstddef>

struct ServeLimits {
    /* A whole request (line, headers and body) must arrive within this,
     * however slowly its bytes trickle in. */
    int receiveMillis = 5000;
    /* A reply must be taken by the client within this. */
    int sendMillis = 10000;
    /* A connection with no request (new or kept alive) is closed after this. */
    int idleMillis = 2000;
    /* Connections served at once, in all and from one client address; one
     * more is answered 503 and closed at once. */
    size_t connections = 96;
    size_t connectionsPerAddress = 16;
    /* Requests one connection may carry before the server closes it. */
    size_t requestsPerConnection = 100;
    /* Pending connections the kernel holds for accept: a fleet of scrapers
     * that connects in one burst is not refused. */
    int listenBacklog = 1024;
    /* A body over this is refused (no endpoint takes one). */
    size_t maxBody = 4096;
    /* A request (line, headers, body) over this many bytes closes the
     * connection: httplib bounds each header line, not their number. */
    size_t maxRequestBytes = 65536;
};

#endif
