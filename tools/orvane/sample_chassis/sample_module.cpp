/*
 * sample_module.cpp - the entry point of the sample-chassis module, the
 * shared object the installed orvane program loads for `init`
 * (sample_backend_module.cpp). Loading it binds the stand-in's control API,
 * which fails over any other client library.
 */
#include "fru_address.h"
#include "sample_backend.h"
#include "sample_chassis.h"
#include "sample_image.h"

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

extern "C" __attribute__((visibility("default"))) int orvane_rewrite_sample_image(Orvane* lib, unsigned address,
                                                                                 const FruCopy* copy,
                                                                                 std::string* context) {
    try {
        return rewriteSampleImage(*lib, containerInfoOf(address), *copy, *context);
    } catch (...) {
        *context = "rewriting an image (out of memory)";
        return FRU_NO_SPACE;
    }
}
