/*
 * module.cpp - the extension module orvane._orvane (bindings.h).
 */
#include <new>

#include "bindings.h"
#include "fru_location.h"

namespace py = pybind11;

namespace orvane_python {

// A null from createOrvane means an allocation failed; pybind11 turns the bad_alloc into Python's
// MemoryError, and a later call tries the creation again.
Orvane& library() {
    Orvane* lib = Orvane::createOrvane();
    if (lib == nullptr) throw std::bad_alloc();
    return *lib;
}

// Touches no Python object, so callers may use it with the GIL released.
ContainerInfo_t containerOf(unsigned word) {
    const orvane::location::Address a = orvane::location::addressOf(word);
    return ContainerInfo_t{a.kind, a.index1, a.index2, a.spare};
}

} // namespace orvane_python

// The name given here must match the built file's name, since Python's import looks for
// PyInit__orvane.
PYBIND11_MODULE(_orvane, m) {
    m.doc() = "Low-level calls of libOrvane for the orvane package; use the package, not this module.";
    orvane_python::bindSession(m);
    orvane_python::bindProbe(m);
    orvane_python::bindRecords(m);
    orvane_python::bindCodec(m);
    orvane_python::bindLockRefusal(m);
    orvane_python::bindJournals(m);
}
