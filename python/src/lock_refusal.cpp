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
#include <cstring>
#include <string>

#include "bindings.h"

namespace py = pybind11;

namespace orvane_python {
namespace {

/* Trivially destructible, so that nothing of ours runs at thread exit: a
 * module loaded after start-up keeps it in dynamic TLS, and
 * ThreadSanitizer cannot order a thread-exit destructor with glibc's
 * freeing of that block, which it reports as a race. */
struct LockRefusal {
    bool noted;
    OrvaneLockFailure failure;
};

thread_local LockRefusal tLastRefusal;

} // namespace

int takeUpdateLock(ContainerInfo_t ci) {
    const int result = library().lockContainerUpdates(ci);
    LockRefusal& refusal = tLastRefusal;
    refusal.failure.size = sizeof refusal.failure;
    refusal.noted = result == FRU_BAD_PERMISSION && Orvane::getLastLockFailure(refusal.failure) == FRU_SUCCESS;
    return result;
}

void bindLockRefusal(py::module_& m) {
    m.def("lock_refusal", [] {
        const LockRefusal& refusal = tLastRefusal;
        if (!refusal.noted) return py::object(py::none());
        const OrvaneLockFailure& f = refusal.failure;
        return py::object(py::make_tuple(std::string(f.lock, strnlen(f.lock, sizeof f.lock)),
                                         std::string(f.path, strnlen(f.path, sizeof f.path)), f.error));
    }, "(lock, path, errno) of the calling thread's last update lock the package could not take; None when "
       "its last one was taken.");
}

} // namespace orvane_python
