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

struct timespec now(clockid_t clock = CLOCK_MONOTONIC) {
    struct timespec t {};
    clock_gettime(clock, &t);
    return t;
}

struct timespec plusMilliseconds(struct timespec t, long milliseconds) {
    // Adding 1500 ms to 2.7 s gives 3 s and 1,200,000,000 ns, which one carry turns into 4.2 s.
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
    // From 1.9 s to 3.2 s the raw difference is 2 s and -700,000,000 ns; borrowing one second
    // makes it 1.3 s.
    if (d.tv_nsec < 0) {
        d.tv_sec -= 1;
        d.tv_nsec += kNanoseconds;
    }
    return d;
}

} // namespace

LockWait::LockWait(int milliseconds)
    : _bounded(milliseconds >= 0), _deadline(plusMilliseconds(now(), milliseconds < 0 ? 0 : milliseconds)) {
    sigset_t all;
    sigfillset(&all);
    // Keeps the caller's mask for two later uses: again() pauses under it, and the destructor
    // restores it.
    pthread_sigmask(SIG_BLOCK, &all, &_callerMask);
}

LockWait::~LockWait() { pthread_sigmask(SIG_SETMASK, &_callerMask, nullptr); }

/* How long the next slice lasts: `sliceMs`, or what is left when less. */
struct timespec LockWait::sliceFrom(const struct timespec& at, int sliceMs) const {
    const struct timespec slice = plusMilliseconds({0, 0}, sliceMs);
    if (!_bounded)
        return slice;
    const struct timespec left = until(at, _deadline);
    return before(left, slice) ? left : slice;
}

struct timespec LockWait::tryUntil(int sliceMs) const {
    // The length comes from the monotonic clock and only then is added to the real-time one, so
    // the two clocks are never compared. Past the deadline it is zero and the result is the
    // present time.
    const struct timespec length = sliceFrom(now(), sliceMs);
    struct timespec end = now(CLOCK_REALTIME);
    end.tv_sec += length.tv_sec;
    end.tv_nsec += length.tv_nsec;
    if (end.tv_nsec >= kNanoseconds) {
        end.tv_sec += 1;
        end.tv_nsec -= kNanoseconds;
    }
    return end;
}

bool LockWait::again(int sliceMs) {
    const struct timespec at = now();
    // Tested before the pause, not after it: a pause shortened by the deadline still returns true,
    // which allows one last try.
    if (_bounded && !before(at, _deadline)) {
        _error = ETIMEDOUT;
        return false;
    }
    const struct timespec pause = sliceFrom(at, sliceMs);
    // A result other than EINTR counts as a pause that elapsed.
    if (::ppoll(nullptr, 0, &pause, &_callerMask) < 0 && errno == EINTR) {
        _error = EINTR;
        return false;
    }
    return true;
}

} // namespace orvane
