/*
 * serve_fru_health.h - a FRU's health beside its presence, in the words
 * every surface of the server uses (pages, API, metrics): present or
 * absent, and separately healthy or unreadable with the library's code
 * name, its meaning and the next step. Pure function; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_FRU_HEALTH_H
#define ORVANE_TOOL_SERVE_FRU_HEALTH_H

#include <string>

#include "serve_snapshot.h"

struct ServedFruHealth {
    bool known = false;   /* false while the FRU is pending: nothing below holds */
    bool present = false; /* the store holds its container */
    bool healthy = false; /* present and every record it holds can be read */
    int code = FRU_SUCCESS; /* why it is unreadable */
    std::string codeName, meaning, nextStep;
};

/* "present"/"absent" and "healthy"/"unreadable". */
const char* presenceWord(const ServedFruHealth& health);
const char* healthWord(const ServedFruHealth& health);

ServedFruHealth serveFruHealth(const ServedFru& fru);

#endif
