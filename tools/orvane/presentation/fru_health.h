/*
 * fru_health.h - the words every surface (text, JSON, the server, metrics)
 * uses for a FRU's state: present or absent (whether the chassis holds a
 * container there) and, separately, healthy or unreadable (whether the
 * library can read it), with the library's result code, its meaning and the
 * operator's next step. Written once, here, so that the surfaces agree.
 * Constant data and pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_FRU_HEALTH_H
#define ORVANE_TOOL_FRU_HEALTH_H

#include <string>

#include <nlohmann/json.hpp>

extern const char* const kPresentWord;    /* "present" */
extern const char* const kAbsentWord;     /* "absent" */
extern const char* const kHealthyWord;    /* "healthy" */
extern const char* const kUnreadableWord; /* "unreadable" */
/* What to do about an unreadable FRU. */
extern const char* const kUnreadableNextStep;

/* A present FRU's health from the library's result for it (0: healthy). */
struct FruHealth {
    bool present = true;
    int result = 0;
    bool healthy() const { return present && result == 0; }
};

/* "healthy", or "unreadable: FRU_BAD_DATA". */
std::string healthWord(const FruHealth& health);
/* The whole account for the operator: "unreadable: FRU_BAD_DATA: the EEPROM
 * content is corrupt (...); restore it with `orvane import FILE FRU`". */
std::string healthSentence(const FruHealth& health);
/* {"present", "health", and when unreadable "error", "meaning", "next"}. */
nlohmann::json healthJson(const FruHealth& health);

#endif
