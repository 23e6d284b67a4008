/*
 * Builds the API's own JSON documents from a ServedChassis it only reads. The root and the listing
 * both embed snapshotJson, so a client can tell from either which snapshot answered, and each
 * listed FRU carries links made from its address by fruApiLink.
 */
#include "serve_api.h"

#include "fru_address.h"
#include "record_format.h"
#include "serve_fru_health.h"
#include "serve_pages.h"
#include "serve_times.h"

using nlohmann::json;

const char* const kApiRoot = "/api/v1";
const char* const kApiFrus = "/api/v1/frus";

namespace {

json fruItemJson(const ServedFru& fru) {
    json item = fruJson(fru.path, fru.ci);
    // The health members are merged in first, overwriting equal keys; state and links are set
    // afterwards and so have the last word.
    item.update(healthMembers(serveFruHealth(fru)));
    item["state"] = fru.pending ? "pending" : stateName(fru.state);
    item["links"] = {{"self", fruApiLink(fru.ci)}, {"layout", fruApiLink(fru.ci) + "/layout"},
                     {"page", fruPageLink(fru.ci)}};
    return item;
}

} // namespace

std::string fruApiLink(ContainerInfo_t ci) {
    return std::string(kApiFrus) + "/" + addressName(ci);
}

json snapshotJson(const ServedChassis& chassis) {
    json snapshot{{"complete", chassis.complete}, {"number", chassis.number}};
    // For a pending listing the two time members are absent, not null.
    if (chassis.complete) {
        snapshot["takenAt"] = isoTime(chassis.takenAt);
        snapshot["buildSeconds"] = chassis.buildSeconds;
    }
    return snapshot;
}

json apiRootJson(const ServedChassis& chassis) {
    // A braced list whose elements are all pairs starting with a string becomes a JSON object,
    // otherwise an array; the brace depth here decides which.
    return json{{"snapshot", snapshotJson(chassis)},
                {"resources",
                 {{{"path", kApiFrus}, {"what", "every FRU: presence, health, state and links"}},
                  {{"path", std::string(kApiFrus) + "/{KIND:INDEX1:INDEX2}"}, {"what", "a FRU's records (show --json)"}},
                  {{"path", std::string(kApiFrus) + "/{KIND:INDEX1:INDEX2}/layout"},
                   {"what", "a FRU's layout (layout --json)"}},
                  {{"path", "/metrics"}, {"what", "Prometheus metrics of every FRU and of the server"}},
                  {{"path", "/"}, {"what", "the chassis page"}}}}};
}

json fruListJson(const ServedChassis& chassis) {
    json frus = json::array();
    for (const ServedFru& fru : chassis.frus) frus.push_back(fruItemJson(fru));
    return json{{"snapshot", snapshotJson(chassis)}, {"frus", frus}};
}
