/*
 * sample_backend_module.cpp - makeSampleChassis of the installed program:
 * loads the sample-chassis module from the library folder beside the
 * program's own (ORVANE_SAMPLE_MODULE, relative to the program) when init
 * runs. Every symbol is bound at load (RTLD_NOW), so a client library
 * without the stand-in's control API fails here, with the loader's reason,
 * and never halfway through making a store.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>

#include "sample_backend.h"

namespace {

using CreateSampleChassis = int (*)(Orvane*, SampleChassisSummary*, std::string*);

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string program(path, size_t(length));
    return program.substr(0, program.find_last_of('/'));
}

} // namespace

int makeSampleChassis(Orvane& lib, SampleChassisSummary& summary, std::string& context, std::string& unavailable) {
    const std::string module = programFolder() + "/" ORVANE_SAMPLE_MODULE;
    /* Kept loaded: the library may hold nothing of it, but unloading buys
     * nothing in a process that ends with the command. */
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* why = handle ? nullptr : dlerror();
    CreateSampleChassis create =
        handle ? reinterpret_cast<CreateSampleChassis>(dlsym(handle, "orvane_create_sample_chassis")) : nullptr;
    if (!create) {
        unavailable = "the sample chassis is built with the stand-in client library's control interface, "
                      "which cannot be loaded here (" +
                      std::string(why ? why : "the module has no entry point") +
                      "); a demonstration chassis needs the packages orvane-sample-chassis and libqeld-standin1";
        return FRU_NOT_SUPPORTED;
    }
    return create(&lib, &summary, &context);
}
