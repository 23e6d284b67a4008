/*
 * fru_health.h - the words every surface (text, JSON, the server, metrics)
 * uses for a FRU's state: present or absent (whether the chassis holds a
 * container there) and, separately, healthy or unreadable (whether the
 * library can read it), with the library's result code, its meaning and the
 * operator's next step. Written once, here, so that the surfaces agree.
 *
 * The next step is one that works for the fault: a FRU whose container the
 * client library reads whole (a damaged record) is restored by an import; one
 * the daemon will not open cannot be written through it at all, so its
 * EEPROM must be repaired or replaced first, and on a store of EEPROM image
 * files (the stand-in's) the sample chassis rewrites its image instead.
 * Constant data and pure functions, except probedHealth; safe from any
 * thread.
 */
#ifndef ORVANE_TOOL_FRU_HEALTH_H
#define ORVANE_TOOL_FRU_HEALTH_H

#include <string>

#include <nlohmann/json.hpp>

#include "failure.h"
#include "Orvane.h"

extern const char* const kPresentWord;    /* "present" */
extern const char* const kAbsentWord;     /* "absent" */
extern const char* const kHealthyWord;    /* "healthy" */
extern const char* const kUnreadableWord; /* "unreadable" */

/* What brings an unreadable FRU back. */
enum class Remedy {
    Import,           /* the container reads whole: `orvane import FILE FRU` writes it */
    RepairThenImport, /* the daemon will not open it: the EEPROM first */
    RewriteImage,     /* the same, on a store of image files the sample chassis rewrites */
};

/* A present FRU's health from the library's result for it (0: healthy). */
struct FruHealth {
    bool present = true;
    int result = 0;
    Remedy remedy = Remedy::Import;
    bool healthy() const { return present && result == 0; }
};

/* Whether a failing result says the FRU's EEPROM content is damaged (as
 * opposed to a lock, a permission, a missing record): then nextStep says
 * what brings it back. */
bool isDamage(int result);

/* An unhealthy FRU as a failure of the command that met it: "LABEL is
 * unreadable: FRU_...; next step", and what follows the sentence. */
Failure unhealthyFailure(const std::string& label, const FruHealth& health, const std::string& after = std::string());

/* The operator's next step for an unreadable FRU: "restore it with
 * `orvane import FILE FRU`", or what must come before. */
std::string nextStep(Remedy remedy);

/* "healthy", or "unreadable: FRU_BAD_DATA". */
std::string healthWord(const FruHealth& health);
/* The whole account for the operator: "unreadable: FRU_BAD_DATA: the EEPROM
 * content is corrupt (...); restore it with `orvane import FILE FRU`". */
std::string healthSentence(const FruHealth& health);
/* {"present", "health", and when unreadable "error", "meaning", "next"}. */
nlohmann::json healthJson(const FruHealth& health);

/* The health of the present FRU at ci from the library's result for it, its
 * remedy learnt from the current store (a copy of the container read through
 * the client library when the result is a failure). Single-threaded: it
 * uses the process's store. */
FruHealth probedHealth(Orvane& lib, ContainerInfo_t ci, int result);

#endif
