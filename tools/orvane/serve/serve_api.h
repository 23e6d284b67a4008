/*
 * serve_api.h - the documents of `orvane serve`'s JSON API that are its own
 * (the FRU and layout documents are the tool's `show --json` and `layout
 * --json`): the root listing the resources, the FRU listing with each FRU's
 * presence, health, state and links, and the snapshot they come from. No
 * document names a path of the server's file system. Pure functions; safe
 * from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_API_H
#define ORVANE_TOOL_SERVE_API_H

#include <string>

#include <nlohmann/json.hpp>

#include "serve_snapshot.h"

extern const char* const kApiRoot;  /* "/api/v1" */
extern const char* const kApiFrus;  /* "/api/v1/frus" */

/* "/api/v1/frus/KIND:INDEX1:INDEX2" */
std::string fruApiLink(ContainerInfo_t ci);

/* {"complete", "number", "takenAt", "buildSeconds"} */
nlohmann::json snapshotJson(const ServedChassis& chassis);
nlohmann::json apiRootJson(const ServedChassis& chassis);
nlohmann::json fruListJson(const ServedChassis& chassis);

#endif
