/*
 * lock_wait.h - a wait for a lock that ends at its deadline or as soon as
 * a signal handler runs in the waiting thread.
 *
 * Neither a contended mutex nor a file lock request ends on a signal by
 * itself: futex waits always resume, and F_OFD_SETLKW is restarted after
 * any handler installed with SA_RESTART. So the waiting thread blocks every
 * signal while it tries (a signal that arrives meanwhile stays pending),
 * and between tries it pauses with ppoll under its caller's own mask: a
 * pending or arriving signal with a handler runs that handler and ends the
 * pause with EINTR (ppoll is never restarted), while a signal whose
 * disposition is to be ignored is dropped and changes nothing. The caller's
 * mask is back in force when the wait is over.
 *
 * Thread safety: an object belongs to the thread that made it. Nothing
 * here allocates.
 */
#ifndef ORVANE_LOCK_WAIT_H
#define ORVANE_LOCK_WAIT_H

#include <signal.h>
#include <time.h>

namespace orvane {

class LockWait {
public:
    /* A wait of at most `milliseconds` from now; negative: no deadline. */
    explicit LockWait(int milliseconds);
    ~LockWait();
    LockWait(const LockWait&) = delete;
    LockWait& operator=(const LockWait&) = delete;

    /* The CLOCK_REALTIME time the next blocking try may last until (for
     * pthread_mutex_timedlock and pthread_cond_timedwait, which the thread
     * checkers know): `sliceMs` from now, or the deadline when that comes
     * first. The deadline itself is kept on the monotonic clock, so a
     * clock change stretches one slice at most. */
    struct timespec tryUntil(int sliceMs) const;

    /* After a failed try: pauses `sliceMs` (0: only looks for a signal)
     * and says whether to try again. False sets error() to ETIMEDOUT (the
     * deadline passed) or EINTR (a handler ran). */
    bool again(int sliceMs);

    int error() const { return _error; }

private:
    struct timespec sliceFrom(const struct timespec& at, int sliceMs) const;

    sigset_t _callerMask;
    bool _bounded;
    struct timespec _deadline;
    int _error = 0;
};

} // namespace orvane

#endif
