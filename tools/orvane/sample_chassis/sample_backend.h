/*
 * sample_backend.h - how `init` reaches the sample-chassis backend
 * (sample_chassis/), the one part of the tool built on the stand-in's
 * control API. The installed program loads it as a module when init runs
 * (sample_backend_module.cpp), so that the program itself needs nothing of
 * the stand-in; programs that run the commands in-process link it in
 * (sample_chassis/sample_backend_linked.cpp). Single-threaded.
 */
#ifndef ORVANE_TOOL_SAMPLE_BACKEND_H
#define ORVANE_TOOL_SAMPLE_BACKEND_H

#include <string>

#include "Orvane.h"
#include "fru_copy.h"

/* What init made, for its report. */
struct SampleChassisSummary {
    int frus = 0;
    int empty = 0;
    int outdated = 0;
    int withHistory = 0;
};

/* createSampleChassis (sample_chassis.h) through the
 * backend: its result and context; or, when the backend cannot be loaded
 * (another client library than the stand-in, a missing module), a
 * failure with why in unavailable. */
int makeSampleChassis(Orvane& lib, SampleChassisSummary& summary, std::string& context, std::string& unavailable);

/* rewriteSampleImage (sample_image.h) through the backend, unavailable as
 * for makeSampleChassis. */
int rewriteImage(Orvane& lib, ContainerInfo_t ci, const FruCopy& copy, std::string& context, std::string& unavailable);

#endif
