/*
 * scoped_options.h - a test's change of the library's options (state
 * folder, maintenance), put back when the scope ends: the library reads its
 * environment once, so tests steer it through Orvane::setOptions.
 */
#ifndef ORVANE_TEST_SCOPED_OPTIONS_H
#define ORVANE_TEST_SCOPED_OPTIONS_H

#include <cstring>
#include <string>

#include "Orvane.h"

namespace options_test {

inline OrvaneOptions currentOptions() {
    OrvaneOptions options{};
    options.size = sizeof options;
    Orvane::getOptions(options);
    return options;
}

class ScopedOptions {
public:
    ScopedOptions() : _saved(currentOptions()), _options(_saved) {}
    ~ScopedOptions() { Orvane::setOptions(_saved); }
    ScopedOptions(const ScopedOptions&) = delete;
    ScopedOptions& operator=(const ScopedOptions&) = delete;

    ScopedOptions& maintenance(bool on) {
        _options.maintenance = on ? 1 : 0;
        Orvane::setOptions(_options);
        return *this;
    }
    /* False when the library refuses the folder (not absolute, too long). */
    bool stateFolder(const std::string& folder) {
        if (folder.size() >= sizeof _options.stateFolder) return false;
        std::memcpy(_options.stateFolder, folder.c_str(), folder.size() + 1);
        return Orvane::setOptions(_options) == FRU_SUCCESS;
    }

private:
    const OrvaneOptions _saved;
    OrvaneOptions _options;
};

} // namespace options_test

#endif
