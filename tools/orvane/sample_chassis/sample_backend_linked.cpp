/*
 * sample_backend_linked.cpp - the sample-chassis backend linked in, for the
 * programs that run the tool's commands in-process over the stand-in (the
 * tests and benchmarks); the installed program loads it as a module
 * instead (sample_backend_module.cpp).
 */
#include "sample_backend.h"
#include "sample_chassis.h"
#include "sample_image.h"

int makeSampleChassis(Orvane& lib, SampleChassisSummary& summary, std::string& context, std::string&) {
    return createSampleChassis(lib, summary, context);
}

int rewriteImage(Orvane& lib, ContainerInfo_t ci, const FruCopy& copy, std::string& context, std::string&) {
    return rewriteSampleImage(lib, ci, copy, context);
}
