/*
 * probe.cpp - whether a FRU answers, and when it does not, why.
 *
 * Presence is the library's own probe, hasContainer. A FRU whose packet
 * list cannot be built reaches the library's callers as
 * FRU_PACKET_NOT_FOUND whatever the daemon said; the daemon's own code
 * tells an absent FRU (the daemon opens no container there) from a damaged
 * one (its image fails its checks, or its sections, segments or packets
 * cannot be listed), so for that result the container is walked once by
 * the library's walk (Orvane::walkLayout), without its maintenance. Which codes
 * mean damage is the package's call (orvane/_chassis.py).
 */
#include "bindings.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

void ignoreItem(const OrvaneLayoutItem&, void*) {}

/* 0 when the container opens and lists, else the first failing call's
 * daemon code, mapped: the library's walk, which changes nothing. */
int diagnose(unsigned word) {
    const char* failedCall = nullptr;
    return library().walkLayout(containerOf(word), 0, ignoreItem, nullptr, failedCall);
}

/* hasContainer's result, or for a FRU whose list cannot be built the
 * daemon's own code when it has one. */
int probe(unsigned word) {
    py::gil_scoped_release unlocked;
    bool present = false;
    const int result = library().hasContainer(containerOf(word), present);
    if (result != FRU_PACKET_NOT_FOUND) return result;
    const int daemon = diagnose(word);
    return daemon != 0 ? daemon : result;
}

} // namespace

void bindProbe(py::module_& m) {
    m.def("probe", &probe, py::arg("word"), "A FRU's presence: 0, or why it does not answer.");
    m.def("diagnose", [](unsigned word) {
        py::gil_scoped_release unlocked;
        return diagnose(word);
    }, py::arg("word"), "The daemon's code (mapped) for a walk of the FRU's container; 0 when it lists.");
    m.def("refresh", [](unsigned word) {
        py::gil_scoped_release unlocked;
        return library().refreshContainerCache(containerOf(word));
    }, py::arg("word"), "Drops the FRU's cached packet list; the library's result.");
}

} // namespace orvane_python
