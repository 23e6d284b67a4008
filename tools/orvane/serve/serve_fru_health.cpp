/*
 * Judges a FRU's health from its snapshot entry and puts the verdict into words, JSON members and
 * log lines. serveFruHealth decides in a fixed order: pending, absent, container unreadable, then
 * the first failed record. It returns at the first of pending, absent or healthy that applies and
 * leaves the later members at their defaults, so a reader must look at known before present, and
 * at present before healthy.
 */
#include "serve_fru_health.h"

#include "fru_address.h"
#include "fru_health.h"
#include "record_format.h"
#include "result_codes.h"

namespace {

/* The first record result that is a failure, else FRU_SUCCESS. */
int firstRecordFailure(const FruRecords& records) {
    // The order decides which fault is reported when several records fail: if man and eco are both
    // bad, the code is man's. Temperatures come last.
    const int results[] = {records.man.result,        records.installs.result, records.powerEvents.result,
                           records.softErrors.result, records.powerSummary.result, records.eco.result};
    for (int result : results)
        if (isRecordFailure(result)) return result;
    for (const TemperatureRead& temperature : records.temperatures)
        if (isRecordFailure(temperature.read.result)) return temperature.read.result;
    return FRU_SUCCESS;
}

/* "absent", "healthy", "unreadable: FRU_BAD_DATA: the EEPROM content ...". */
std::string described(const ServedFruHealth& health) {
    if (!health.present) return kAbsentWord;
    if (health.healthy) return kHealthyWord;
    return std::string(kUnreadableWord) + ": " + health.codeName + ": " + health.meaning;
}

// Comparing the code as well makes a change from one fault to another count as a change, though
// the FRU is unreadable both times.
bool sameHealth(const ServedFruHealth& a, const ServedFruHealth& b) {
    return a.present == b.present && a.healthy == b.healthy && a.code == b.code;
}

} // namespace

const char* presenceWord(const ServedFruHealth& health) {
    return !health.known ? "pending" : health.present ? kPresentWord : kAbsentWord;
}

const char* healthWord(const ServedFruHealth& health) {
    if (!health.known) return "pending";
    if (!health.present) return "n/a";
    return health.healthy ? kHealthyWord : kUnreadableWord;
}

ServedFruHealth serveFruHealth(const ServedFru& fru) {
    ServedFruHealth health;
    if (fru.pending) return health;
    health.known = true;
    health.present = fru.state != FruState::Absent;
    if (!health.present) return health;
    health.containerReadable = fru.probe == FRU_SUCCESS;
    // A failed probe takes precedence: its code is reported and the records are not looked at.
    health.code = health.containerReadable ? firstRecordFailure(fru.records) : fru.probe;
    health.healthy = health.code == FRU_SUCCESS;
    if (health.healthy) return health;
    health.codeName = resultName(health.code);
    health.meaning = resultMeaning(health.code);
    /* A damaged record is rewritten by an import; a container the daemon
     * cannot read takes no write at all: the tool's words for each. */
    health.nextStep = nextStep(fru.remedy);
    return health;
}

nlohmann::json healthMembers(const ServedFruHealth& health) {
    if (!health.known) return nlohmann::json::object();
    nlohmann::json members = healthJson(FruHealth{health.present, health.code});
    // healthJson is given only presence and code, so its next step cannot reflect fru.remedy; the
    // one chosen from the remedy replaces it. Where there is no "next", none is added.
    if (members.contains("next")) members["next"] = health.nextStep;
    return members;
}

std::vector<std::string> healthChanges(const ServedChassis* before, const ServedChassis& after) {
    std::vector<std::string> lines;
    for (const ServedFru& fru : after.frus) {
        const ServedFruHealth now = serveFruHealth(fru);
        // A FRU that is still pending has no verdict to compare, so it gives no line.
        if (!now.known) continue;
        const ServedFru* was = before ? findFru(*before, fru.ci) : nullptr;
        const std::string label = addressName(fru.ci) + " (" + fru.path + ")";
        if (was) {
            const ServedFruHealth then = serveFruHealth(*was);
            if (!sameHealth(then, now)) lines.push_back(label + ": " + described(then) + " -> " + described(now));
        } else if (before) {
            lines.push_back(label + ": newly listed, " + described(now));
        } else if (!now.present || !now.healthy) {
            // With no earlier snapshot, absent FRUs are listed as well as unreadable ones.
            lines.push_back(label + ": " + described(now));
        }
    }
    return lines;
}
