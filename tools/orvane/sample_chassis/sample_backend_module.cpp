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
using RewriteSampleImage = int (*)(Orvane*, unsigned, const FruCopy*, std::string*);

std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return ".";
    std::string program(path, size_t(length));
    return program.substr(0, program.find_last_of('/'));
}

/* The module's entry point of that name; null, with why in unavailable,
 * when the module cannot be loaded. */
void* moduleEntry(const char* name, std::string& unavailable) {
    const std::string module = programFolder() + "/" ORVANE_SAMPLE_MODULE;
    /* Kept loaded: the library may hold nothing of it, but unloading buys
     * nothing in a process that ends with the command. */
    void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* why = handle ? nullptr : dlerror();
    void* entry = handle ? dlsym(handle, name) : nullptr;
    if (!entry)
        unavailable = "the sample chassis is built with the stand-in client library's control interface, "
                      "which cannot be loaded here (" +
                      std::string(why ? why : "the module has no entry point") +
                      "); a demonstration chassis needs the packages orvane-sample-chassis and libqeld-standin1";
    return entry;
}

} // namespace

int makeSampleChassis(Orvane& lib, SampleChassisSummary& summary, std::string& context, std::string& unavailable) {
    void* entry = moduleEntry("orvane_create_sample_chassis", unavailable);
    if (!entry) return FRU_NOT_SUPPORTED;
    return reinterpret_cast<CreateSampleChassis>(entry)(&lib, &summary, &context);
}

int rewriteImage(Orvane& lib, ContainerInfo_t ci, const FruCopy& copy, std::string& context, std::string& unavailable) {
    void* entry = moduleEntry("orvane_rewrite_sample_image", unavailable);
    if (!entry) return FRU_NOT_SUPPORTED;
    const unsigned address = unsigned(ci.kind) << 24 | unsigned(ci.index1) << 16 | unsigned(ci.index2) << 8 | ci.spare;
    return reinterpret_cast<RewriteSampleImage>(entry)(&lib, address, &copy, &context);
}
