/*
 * sample_module.cpp - the entry point of the sample-chassis module, the
 * shared object the installed orvane program loads for `init`
 * (sample_backend_module.cpp). Loading it binds the stand-in's control API,
 * which fails over any other client library.
 */
#include "sample_backend.h"
#include "sample_chassis.h"

extern "C" __attribute__((visibility("default"))) int orvane_create_sample_chassis(Orvane* lib,
                                                                                   SampleChassisSummary* summary,
                                                                                   std::string* context) {
    try {
        return createSampleChassis(*lib, *summary, *context);
    } catch (...) {
        *context = "building the sample chassis (out of memory)";
        return FRU_NO_SPACE;
    }
}
