/*
 * lock_refusal.cpp - the package's update locks, waited for at most a
 * given time, and why a thread's last one could not be taken.
 *
 * A writer that cannot take its container's update lock writes nothing and
 * returns FRU_BAD_PERMISSION, as a write-protected section does; the
 * library tells the two apart only through its per-thread lock failure,
 * which stays as it was until the next failure. So every update lock the
 * package takes goes through takeUpdateLock, which keeps the failure of
 * this attempt (or none) for the calling thread; the package reads it
 * right after the write, on the same thread (a Python thread is one
 * system thread), and raises LockUnavailable with it.
 *
 * The wait is the library's timed one (lockContainerUpdatesWithin). A
 * signal delivered to the waiting thread ends it with FRU_LOCK_TIMEOUT and
 * EINTR: Python's handlers then run (Ctrl-C raises KeyboardInterrupt, and
 * nothing is held or written); when none raises, the wait goes on for the
 * time left.
 */
#include <cerrno>
#include <chrono>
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

namespace {

/* The library's timed lock, noting why it failed for the calling thread. */
int lockWithin(ContainerInfo_t ci, int timeoutMs) {
    const int result = library().lockContainerUpdatesWithin(ci, timeoutMs);
    LockRefusal& refusal = tLastRefusal;
    refusal.failure.size = sizeof refusal.failure;
    refusal.noted = (result == FRU_BAD_PERMISSION || result == FRU_LOCK_TIMEOUT) &&
                    Orvane::getLastLockFailure(refusal.failure) == FRU_SUCCESS;
    return result;
}

bool interrupted(int result) {
    return result == FRU_LOCK_TIMEOUT && tLastRefusal.noted && tLastRefusal.failure.error == EINTR;
}

} // namespace

int takeUpdateLock(ContainerInfo_t ci, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs > 0 ? timeoutMs : 0);
    int wait = timeoutMs;
    for (;;) {
        const int result = lockWithin(ci, wait);
        if (result == FRU_SUCCESS) {
            /* A signal that came while the lock was waited for, but did not
             * end the wait, is answered before anything is written. */
            py::gil_scoped_acquire held;
            if (PyErr_CheckSignals() == 0) return result;
            library().unlockContainerUpdates(ci);
            throw py::error_already_set();
        }
        if (!interrupted(result)) return result;
        {
            py::gil_scoped_acquire held;
            if (PyErr_CheckSignals() != 0) throw py::error_already_set(); /* nothing is held */
        }
        if (timeoutMs < 0) continue; /* the library's own wait, begun again */
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return result;
        wait = int(left);
    }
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
