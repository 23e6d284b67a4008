/*
 * serve_fru_health.h - a FRU's health beside its presence, in the words
 * every surface of the server uses (pages, API, metrics, its log): present
 * or absent, and separately healthy or unreadable with the library's code
 * name, its meaning and a next step that works for the fault. The JSON
 * members are the tool's own (fru_health.h), so that `ls --json` and the
 * API read alike. Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_FRU_HEALTH_H
#define ORVANE_TOOL_SERVE_FRU_HEALTH_H

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "serve_snapshot.h"

struct ServedFruHealth {
    bool known = false;   /* false while the FRU is pending: nothing below holds */
    bool present = false; /* the store holds its container */
    bool healthy = false; /* present and every record it holds can be read */
    /* Of a present FRU: the daemon lists its container's sections. When it
     * cannot, no record can be read, and nothing can be written into it
     * either: the EEPROM itself needs mending before a restore. */
    bool containerReadable = false;
    int code = FRU_SUCCESS; /* why it is unreadable */
    std::string codeName, meaning, nextStep;
};

/* "pending", "present", "absent". */
const char* presenceWord(const ServedFruHealth& health);
/* "pending", "healthy", "unreadable"; "n/a" of an absent FRU. */
const char* healthWord(const ServedFruHealth& health);

ServedFruHealth serveFruHealth(const ServedFru& fru);

/* The tool's members: "present", and of a present FRU "health", with
 * "error", "meaning" and "next" when unreadable. Nothing while pending. */
nlohmann::json healthMembers(const ServedFruHealth& health);

/* One line for each FRU whose presence or health is not what it was in
 * before ("8:2:0 (/chassis/cp/ex2/sb2): healthy -> unreadable: FRU_BAD_DATA:
 * ..."); without a snapshot before, one for each FRU that is not healthy. */
std::vector<std::string> healthChanges(const ServedChassis* before, const ServedChassis& after);

#endif
