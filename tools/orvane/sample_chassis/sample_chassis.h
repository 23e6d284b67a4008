/*
 * sample_chassis.h - the chassis `orvane init` puts in a store: FRUs of many
 * kinds, each with a write-protected section holding its manufacturing record
 * and a writable section that is empty (laid out by the library on first
 * use), holds an outdated "FD" with records (migrated by the library on
 * first use), or already carries history recorded through the library's
 * update operations. Single-threaded; works on the current store.
 *
 * The one part of the tool that uses the stand-in's control API
 * (qeld_control.h): the installed program loads it as a module of its own
 * (sample_backend.h), so that every other command runs over any client
 * library.
 */
#ifndef ORVANE_TOOL_SAMPLE_CHASSIS_H
#define ORVANE_TOOL_SAMPLE_CHASSIS_H

#include <string>

#include "Orvane.h"
#include "sample_backend.h" /* SampleChassisSummary */

/* 0, or the library result that stopped it, with context naming the FRU and
 * the operation. */
int createSampleChassis(Orvane& lib, SampleChassisSummary& summary, std::string& context);

#endif
