/*
 * fru_results.h - the name and meaning of each result code the library
 * defines (FruResult, Orvane.h), and which of them a daemon failure can
 * give, so that every program reports a code the same way and keeps no
 * table of its own. Since ORVANE_1.2.
 *
 * The codes are 0 and -1 to -18 (-17 and -18 since ORVANE_1.3), except
 * -4, which the library never returns and does not define.
 *
 * Constant data in static storage: the strings live as long as the
 * library; nothing allocates; safe from any thread.
 */
#ifndef ORVANE_FRU_RESULTS_H
#define ORVANE_FRU_RESULTS_H

#include "Orvane.h"

extern "C" {

/* The code's enumerator name ("FRU_NO_SPACE"); NULL for a code the library
 * does not define. */
ORVANE_API const char* orvaneResultName(int code);

/* What the code means, in a few words for an operator ("no space left in
 * the EEPROM section or segment"); NULL for a code the library does not
 * define. */
ORVANE_API const char* orvaneResultMeaning(int code);

/* The codes the library defines, from FRU_SUCCESS down: up to `max` into
 * `out` (out may be NULL when max is 0). Returns how many it defines, so a
 * caller can size its array with a first call. */
ORVANE_API int orvaneResultCodes(int* out, int max);

/* 1 when mapQELDErr can give `code` (a daemon failure reported as this
 * result, counted in OrvaneStatistics::daemonErrors), else 0. */
ORVANE_API int orvaneResultFromDaemon(int code);
}

#endif
