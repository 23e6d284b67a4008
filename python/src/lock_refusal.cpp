/*
 * lock_refusal.cpp - why the package's last update lock of a thread could
 * not be taken.
 *
 * A writer that cannot take its container's update lock writes nothing and
 * returns FRU_BAD_PERMISSION, as a write-protected section does; the
 * library tells the two apart only through its per-thread lock failure,
 * which stays as it was until the next failure. So every update lock the
 * package takes goes through takeUpdateLock, which keeps the failure of
 * this attempt (or none) for the calling thread; the package reads it
 * right after the write, on the same thread (a Python thread is one
 * system thread), and raises LockUnavailable with it.
 */
#include <string>

#include "bindings.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

struct LockRefusal {
    bool noted = false;
    std::string lock;
    std::string path;
    int error = 0;
};

thread_local LockRefusal tLastRefusal;

} // namespace

int takeUpdateLock(ContainerInfo_t ci) {
    const int result = library().lockContainerUpdates(ci);
    LockRefusal& refusal = tLastRefusal;
    refusal.noted = false;
    OrvaneLockFailure failure{};
    failure.size = sizeof failure;
    if (result == FRU_BAD_PERMISSION && Orvane::getLastLockFailure(failure) == FRU_SUCCESS) {
        refusal.noted = true;
        refusal.lock.assign(failure.lock, strnlen(failure.lock, sizeof failure.lock));
        refusal.path.assign(failure.path, strnlen(failure.path, sizeof failure.path));
        refusal.error = failure.error;
    }
    return result;
}

void bindLockRefusal(py::module_& m) {
    m.def("lock_refusal", [] {
        const LockRefusal& refusal = tLastRefusal;
        if (!refusal.noted) return py::object(py::none());
        return py::object(py::make_tuple(refusal.lock, refusal.path, refusal.error));
    }, "(lock, path, errno) of the calling thread's last update lock the package could not take; None when "
       "its last one was taken.");
}

} // namespace orvane_python
