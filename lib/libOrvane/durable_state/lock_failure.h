/*
 * lock_failure.h - the calling thread's memory of why its last host lock
 * could not be had, for Orvane::getLastLockFailure.
 *
 * The steps that open folders and lock files note the path and errno of
 * what failed (notePathFailure); the owner of the lock that was wanted then
 * names it (noteLockFailure), which makes the note the thread's last lock
 * failure.
 *
 * Thread safety: per thread; nothing here allocates or makes a system call.
 */
#ifndef ORVANE_LOCK_FAILURE_H
#define ORVANE_LOCK_FAILURE_H

namespace orvane {

/* The folder or file at `path` failed with `error` (an errno value). */
void notePathFailure(const char* path, int error);

/* The lock named `lock` ("update", "maintenance") could not be had, for
 * the reason last noted by notePathFailure on this thread. */
void noteLockFailure(const char* lock);

} // namespace orvane

#endif
