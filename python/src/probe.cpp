/*
 * probe.cpp - whether a FRU answers, and when it does not, why.
 *
 * Presence is the library's own probe, hasContainer. A FRU whose packet
 * list cannot be built reaches the library's callers as
 * FRU_PACKET_NOT_FOUND whatever the daemon said; the daemon's own code
 * tells an absent FRU (the daemon opens no container there) from a damaged
 * one (its image fails its checks, or its sections, segments or packets
 * cannot be listed), so for that result the container is walked once through the client
 * library's list calls, without the library's maintenance. Which codes
 * mean damage is the package's call (orvane/_chassis.py).
 */
#include <vector>

#include "bindings.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

/* Lists `count` entries of the daemon's kind Entry with `list`; 0 or the
 * daemon's code. */
template <class Entry, class Count, class List>
int listAll(Count count, List list, std::vector<Entry>& entries) {
    int n = 0;
    if (int rc = count(n)) return rc;
    entries.assign(size_t(n > 0 ? n : 0), Entry{});
    int returned = 0;
    return entries.empty() ? 0 : list(entries.data(), n, int(entries.size() * sizeof(Entry)), returned);
}

int walkContainer(FRUContainerProxy& proxy, unsigned long long container) {
    std::vector<section_entry_t> sections;
    int rc = listAll(
        [&](int& n) { return proxy.getNumSections(container, n); },
        [&](void* to, int n, int bytes, int& got) { return proxy.getSections(container, to, n, bytes, got); },
        sections);
    for (size_t i = 0; rc == 0 && i < sections.size(); ++i) {
        std::vector<segment_t> segments;
        const unsigned long long section = sections[i].handle;
        rc = listAll([&](int& n) { return proxy.getNumSegments(section, n); },
                     [&](void* to, int n, int bytes, int& got) { return proxy.getSegments(section, to, n, bytes, got); },
                     segments);
        for (size_t j = 0; rc == 0 && j < segments.size(); ++j) {
            std::vector<packet_t> packets;
            const unsigned long long segment = segments[j].handle;
            rc = listAll([&](int& n) { return proxy.getNumPackets(segment, n); },
                         [&](void* to, int n, int bytes, int& got) {
                             return proxy.getPackets(segment, to, n, bytes, got);
                         },
                         packets);
        }
    }
    return rc;
}

/* 0 when the container opens and lists, else the first failing call's
 * daemon code, mapped. */
int diagnose(unsigned word) {
    Orvane& lib = library();
    FRUContainerProxy proxy(1, QELD_DOOR);
    unsigned long long container = 0;
    int rc = proxy.openContainer(word, container);
    if (rc == 0) rc = walkContainer(proxy, container);
    return rc == 0 ? 0 : lib.mapQELDErr(rc);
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
