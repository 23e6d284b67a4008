/*
 * Turns a library result for one FRU into the word, sentence, JSON or failure that reports its
 * state. probedHealth settles the remedy, reading a copy of the container when the result is a
 * failure; the wording functions then work from the FruHealth alone. healthSentence and healthJson
 * both take their advice from nextStep, so text and JSON give the same next step.
 */
#include "fru_health.h"

#include "fru_copy.h"
#include "result_codes.h"
#include "store.h"

const char* const kPresentWord = "present";
const char* const kAbsentWord = "absent";
const char* const kHealthyWord = "healthy";
const char* const kUnreadableWord = "unreadable";

bool isDamage(int result) {
    return result == FRU_BAD_DATA || result == FRU_READ_FAILED || result == FRU_BAD_ITER_CTRL_INFO;
}

std::string nextStep(Remedy remedy) {
    /* import writes through the daemon: a container it cannot open must be
     * made whole before anything can be written into it. */
    switch (remedy) {
    case Remedy::RepairThenImport:
        return "the daemon cannot open its container: repair or replace the EEPROM, then restore it with "
               "`orvane import FILE FRU`";
    case Remedy::RewriteImage:
        return "the daemon cannot open its container: on this store of EEPROM images, rewrite its image from an "
               "export with `orvane init --from FILE FRU` (on a chassis: repair or replace the EEPROM, then "
               "`orvane import FILE FRU`)";
    case Remedy::Import: break;
    }
    // Import leaves the switch to reach this line, so its text stays the plain command with
    // nothing to do beforehand.
    return "restore it with `orvane import FILE FRU`";
}

std::string healthWord(const FruHealth& health) {
    if (!health.present) return kAbsentWord;
    if (health.healthy()) return kHealthyWord;
    return std::string(kUnreadableWord) + ": " + resultName(health.result);
}

std::string healthSentence(const FruHealth& health) {
    // Absent and healthy FRUs stop at the single word, since neither has a fault to explain; the
    // remedy is read just for a present FRU whose result is not 0.
    if (health.healthy() || !health.present) return healthWord(health);
    return std::string(kUnreadableWord) + ": " + resultLine(health.result) + "; " + nextStep(health.remedy);
}

Failure unhealthyFailure(const std::string& label, const FruHealth& health, const std::string& after) {
    return libraryFailure(health.result, label + " is " + healthSentence(health) + after, label);
}

nlohmann::json healthJson(const FruHealth& health) {
    nlohmann::json state{{"present", health.present}};
    if (!health.present) return state;
    state["health"] = health.healthy() ? kHealthyWord : kUnreadableWord;
    if (health.healthy()) return state;
    state["error"] = resultName(health.result);
    state["meaning"] = resultMeaning(health.result);
    state["next"] = nextStep(health.remedy);
    return state;
}

FruHealth probedHealth(Orvane& lib, ContainerInfo_t ci, int result) {
    FruHealth health{true, result, Remedy::Import};
    // The order of the test matters: on success the copy is never read, and Import stays as an
    // unused default. A failing result with a container that still reads whole also keeps Import,
    // because the fault then lies in a record that an import can rewrite.
    if (result == FRU_SUCCESS || readFruCopy(lib, ci).whole()) return health;
    health.remedy = storeHoldsImages() ? Remedy::RewriteImage : Remedy::RepairThenImport;
    return health;
}
