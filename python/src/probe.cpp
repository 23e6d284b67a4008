/*
 * probe.cpp - whether a FRU is there, and whether it can be read.
 *
 * Presence and health are apart, as the orvane tool shows them: a FRU is
 * present when the daemon opens a container at its address (the daemon
 * answers "not supported" or refuses the access where none stands), and
 * healthy when the library's own probe, hasContainer, reads it. A FRU
 * whose packet list cannot be built reaches the library's callers as
 * FRU_PACKET_NOT_FOUND whatever the daemon said, so for that result the
 * container is walked once by the library's walk (Orvane::walkLayout),
 * without its maintenance: the call that fails, and its code, tell an
 * absent FRU from a damaged one and how it is damaged.
 */
#include <cerrno>
#include <cstring>

#include "bindings.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

void ignoreItem(const OrvaneLayoutItem&, void*) {}

struct Diagnosis {
    bool present;
    int result; /* 0 when the container opens and lists, else the failing call's code, mapped */
};

Diagnosis diagnose(unsigned word) {
    const char* failedCall = nullptr;
    const int result = keepingErrno(
        [&] { return library().walkLayout(containerOf(word), 0, ignoreItem, nullptr, failedCall); });
    const bool opened = failedCall == nullptr || std::strcmp(failedCall, "openContainer") != 0;
    return {opened || (result != FRU_NOT_SUPPORTED && result != FRU_BAD_ACCESS), result};
}

/* (present, result): hasContainer's result, or for a FRU whose list cannot
 * be built the daemon's own code when it has one. */
py::tuple probe(unsigned word) {
    bool present = false;
    Diagnosis found{true, FRU_SUCCESS};
    {
        py::gil_scoped_release unlocked;
        const int result = keepingErrno([&] { return library().hasContainer(containerOf(word), present); });
        if (result == FRU_PACKET_NOT_FOUND) {
            found = diagnose(word);
            if (found.result == FRU_SUCCESS) found.result = result;
        } else {
            found.result = result;
        }
    }
    return py::make_tuple(found.present, found.result);
}

} // namespace

void bindProbe(py::module_& m) {
    m.def("probe", &probe, py::arg("word"),
          "(present, result): whether the daemon holds the FRU's container, and 0 or why it cannot be read.");
    m.def("diagnose", [](unsigned word) {
        py::gil_scoped_release unlocked;
        const Diagnosis found = diagnose(word);
        return found.present ? found.result : 0;
    }, py::arg("word"), "The daemon's code (mapped) for a walk of a present FRU's container; 0 when it lists.");
    m.def("refresh", [](unsigned word) {
        py::gil_scoped_release unlocked;
        return library().refreshContainerCache(containerOf(word));
    }, py::arg("word"), "Drops the FRU's cached packet list; the library's result.");
}

} // namespace orvane_python
