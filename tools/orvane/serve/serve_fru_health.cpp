#include "serve_fru_health.h"

#include "fru_health.h"
#include "record_format.h"
#include "result_codes.h"

namespace {

/* The first record result that is a failure, else FRU_SUCCESS. */
int firstRecordFailure(const FruRecords& records) {
    const int results[] = {records.man.result,        records.installs.result, records.powerEvents.result,
                           records.softErrors.result, records.powerSummary.result, records.eco.result};
    for (int result : results)
        if (isRecordFailure(result)) return result;
    for (const TemperatureRead& temperature : records.temperatures)
        if (isRecordFailure(temperature.read.result)) return temperature.read.result;
    return FRU_SUCCESS;
}

} // namespace

const char* presenceWord(const ServedFruHealth& health) {
    return !health.known ? "pending" : health.present ? "present" : "absent";
}

const char* healthWord(const ServedFruHealth& health) {
    return !health.known ? "pending" : health.healthy ? "healthy" : "unreadable";
}

ServedFruHealth serveFruHealth(const ServedFru& fru) {
    ServedFruHealth health;
    if (fru.pending) return health;
    health.known = true;
    health.present = fru.state != FruState::Absent;
    if (!health.present) return health;
    health.code = fru.probe != FRU_SUCCESS ? fru.probe : firstRecordFailure(fru.records);
    health.healthy = health.code == FRU_SUCCESS;
    if (health.healthy) return health;
    health.codeName = resultName(health.code);
    health.meaning = resultMeaning(health.code);
    health.nextStep = nextStep(fru.remedy);
    return health;
}
