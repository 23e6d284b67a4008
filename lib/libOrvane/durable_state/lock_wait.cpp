/*
 * lock_wait.cpp - bounded waits that a signal ends (see lock_wait.h).
 */
#include "lock_wait.h"

#include <poll.h>
#include <pthread.h>

#include <cerrno>

namespace orvane {
namespace {

constexpr long kNanoseconds = 1000000000L;

struct timespec now() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t;
}

struct timespec plusMilliseconds(struct timespec t, long milliseconds) {
    t.tv_sec += milliseconds / 1000;
    t.tv_nsec += (milliseconds % 1000) * 1000000L;
    if (t.tv_nsec >= kNanoseconds) {
        t.tv_sec += 1;
        t.tv_nsec -= kNanoseconds;
    }
    return t;
}

bool before(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

/* b - a, never below zero. */
struct timespec until(const struct timespec& a, const struct timespec& b) {
    if (!before(a, b))
        return {0, 0};
    struct timespec d {b.tv_sec - a.tv_sec, b.tv_nsec - a.tv_nsec};
    if (d.tv_nsec < 0) {
        d.tv_sec -= 1;
        d.tv_nsec += kNanoseconds;
    }
    return d;
}

} // namespace

LockWait::LockWait(int milliseconds) : _bounded(milliseconds >= 0), _deadline(plusMilliseconds(now(), milliseconds < 0 ? 0 : milliseconds)) {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &_callerMask);
}

LockWait::~LockWait() { pthread_sigmask(SIG_SETMASK, &_callerMask, nullptr); }

struct timespec LockWait::tryUntil(int sliceMs) const {
    const struct timespec slice = plusMilliseconds(now(), sliceMs);
    return _bounded && before(_deadline, slice) ? _deadline : slice;
}

bool LockWait::again(int sliceMs) {
    const struct timespec at = now();
    if (_bounded && !before(at, _deadline)) {
        _error = ETIMEDOUT;
        return false;
    }
    const struct timespec sliceEnd = tryUntil(sliceMs);
    const struct timespec pause = until(at, sliceEnd);
    if (::ppoll(nullptr, 0, &pause, &_callerMask) < 0 && errno == EINTR) {
        _error = EINTR;
        return false;
    }
    return true;
}

} // namespace orvane
