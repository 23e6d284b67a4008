/*
 * Turns a presence flag and a library result code into a short word, an operator's sentence and a
 * JSON object for one FRU. Each form settles absence first, so the result code of an absent FRU is
 * never shown.
 */
#include "fru_health.h"

#include "result_codes.h"

const char* const kPresentWord = "present";
const char* const kAbsentWord = "absent";
const char* const kHealthyWord = "healthy";
const char* const kUnreadableWord = "unreadable";
/* import writes through the daemon: a container the daemon cannot open
 * (a damaged section header) must be repaired or replaced first. */
const char* const kUnreadableNextStep =
    "restore it with `orvane import FILE FRU` (one the daemon cannot open at all must have its EEPROM repaired or "
    "replaced first)";

std::string healthWord(const FruHealth& health) {
    if (!health.present) return kAbsentWord;
    if (health.healthy()) return kHealthyWord;
    return std::string(kUnreadableWord) + ": " + resultName(health.result);
}

std::string healthSentence(const FruHealth& health) {
    // Only a present FRU with a nonzero result gets past here; the other two states need no
    // advice.
    if (health.healthy() || !health.present) return healthWord(health);
    return std::string(kUnreadableWord) + ": " + resultLine(health.result) + "; " + kUnreadableNextStep;
}

nlohmann::json healthJson(const FruHealth& health) {
    nlohmann::json state{{"present", health.present}};
    // An absent FRU yields just {"present": false}, so a reader must test present before looking
    // for health.
    if (!health.present) return state;
    state["health"] = health.healthy() ? kHealthyWord : kUnreadableWord;
    if (health.healthy()) return state;
    state["error"] = resultName(health.result);
    state["meaning"] = resultMeaning(health.result);
    state["next"] = kUnreadableNextStep;
    return state;
}
