#include "version.h"

#include <dlfcn.h>
#include <stdlib.h>

#include "fru_tag.h"

#ifndef ORVANE_TOOL_VERSION
#error "the build defines ORVANE_TOOL_VERSION"
#endif

namespace {

/* The shared object that holds the tag codec, and its release from the
 * versioned file the soname links to (libOrvane.so.1 -> libOrvane.so.1.2.0);
 * a program built with the library's objects reports its own version. */
std::string libraryVersion() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&mk_tag), &info) || !info.dli_fname) return ORVANE_TOOL_VERSION " (built in)";
    char* real = realpath(info.dli_fname, nullptr);
    std::string file = real ? real : info.dli_fname;
    free(real);
    const std::string marker = ".so.";
    std::string::size_type at = file.rfind(marker);
    if (file.find("libOrvane") == std::string::npos || at == std::string::npos)
        return ORVANE_TOOL_VERSION " (built in)";
    /* The folder resolved, the name as loaded: /usr/lib/.../libOrvane.so.1 */
    std::string loaded = info.dli_fname;
    std::string shown = file.substr(0, file.rfind('/') + 1) + loaded.substr(loaded.rfind('/') + 1);
    return file.substr(at + marker.size()) + " (" + shown + ")";
}

} // namespace

std::string versionText() {
    return "orvane " ORVANE_TOOL_VERSION "\nlibOrvane " + libraryVersion();
}
