/*
 * host_lock.h - the host-wide container locks, shared by every process on
 * the host that uses the same daemon, whatever its user and however it
 * spells the door (state_folder.h).
 *
 * Each daemon has one lock file, "locks" in its state folder (mode 0666 so
 * that any user of the daemon may lock it; used only when owned by root or
 * by the effective user). A process opens it once and
 * keeps the descriptor (O_CLOEXEC) for its life: a lock costs one fcntl and
 * its release another, with no open or close. Each (container address,
 * purpose) is one byte of that file, locked with an open-file-description
 * lock (F_OFD_SETLK): a process that dies releases it, and a second
 * descriptor of the same description (a forked child's) would share it, so
 * a forked child closes its parent's and opens one of its own when it first
 * locks (process_fork.cpp). The file is never
 * removed (removal would let two holders lock different files of one name).
 *
 * Two levels:
 *  - LockSite and lockByte/unlockByte: the byte alone. Locks taken through
 *    one descriptor do not exclude each other, so the caller keeps threads
 *    of its process apart itself (the update lock's mutex does).
 *  - HostLock: the byte with in-process exclusion of its own, so that two
 *    HostLocks exclude each other within a process as across processes.
 *
 * Failures note the file and errno for Orvane::getLastLockFailure
 * (lock_failure.h); a HostLock that cannot be had at all also names its
 * lock there. Thread safety: a LockSite or HostLock belongs to one
 * thread; any number may be used at once.
 */
#ifndef ORVANE_HOST_LOCK_H
#define ORVANE_HOST_LOCK_H

#include <sys/types.h>

#include <optional>

#include "lock_wait.h"

namespace orvane {

/* The two purposes a container's bytes serve. */
extern const char kUpdateLock[];      /* ".update.lock" */
extern const char kMaintenanceLock[]; /* ".maintenance.lock" */

/* One container's byte for one purpose in its daemon's lock file. */
struct LockSite {
    int fd = -1;
    off_t offset = 0;
    unsigned file = 0; /* which daemon's file, within this process */
    unsigned fork = 0; /* the process generation fd belongs to */
    /* What the site was found from, to find it again when its file turns
     * out to have been taken away (lockByte). */
    const char* door = nullptr;
    unsigned address = 0;
    const char* purpose = nullptr;
    bool forWriting = true;
};

/* The site of (door, address, purpose); false (noted) when the state
 * folder or the lock file cannot be had, or the purpose is unknown. A
 * missing state folder is made as stateFolderOf says (`forWriting`: the
 * site of an exclusive lock). */
bool lockSiteOf(const char* door, unsigned address, const char* purpose, LockSite& site, bool forWriting = true);

enum class LockResult { Acquired, Busy, Failed };

/* Locks the byte, shared or exclusive; waits when `wait`. A byte had is
 * checked to lie in the file linked at the lock file's name: `orvane
 * journal prune` removes a folder's lock file under a lock of the whole
 * file, and a process that opened the file before and locks it after
 * would otherwise hold a byte of a file nobody else can open. Such a byte
 * is let go, the site found again (its folder and lock file made anew, the
 * old descriptor kept open: other threads may hold or let go bytes of it)
 * and the lock asked again. */
LockResult lockByte(LockSite& site, bool exclusive, bool wait);
/* Takes the byte exclusively in turn with the other processes that wait
 * for it, waiting within `wait` (made on first need, of `milliseconds`):
 * Acquired; Busy when the wait ended first (wait->error() says why);
 * Failed (errno). A process whose threads pass the byte among themselves
 * would otherwise keep a waiter of another process out for as long as
 * they write: a lock request cannot be made to wait in the kernel's line
 * and still end at a deadline or on a signal, so waiters poll, and a
 * poll almost never falls in the moment between one thread's release and
 * the next one's take. So each byte has a line byte (lineOf): a waiter
 * that finds the byte held holds the line byte while it polls, and a
 * taker that finds the line byte held by another process waits in line
 * behind, even when the byte is free at that moment. The first waiter
 * lets the line byte go once it has the byte, so turns alternate between
 * the processes that wait. A line byte held while the byte stays free
 * for kStalledLineMs is taken for a stopped waiter's, and passed. The
 * caller keeps its own threads apart (one of them in line at a time). */
LockResult lockByteInTurn(LockSite& site, std::optional<LockWait>& wait, int milliseconds);
/* The line byte of a site: the byte plus kLineBase, past every byte pair
 * (addresses are 32 bits). */
constexpr off_t kLineBase = off_t(1) << 34;
LockSite lineOf(const LockSite& site);
/* Whether another open file (another process) holds the site's byte in a
 * way that conflicts with an exclusive lock; true when that cannot be
 * asked. */
bool heldElsewhere(const LockSite& site);
/* The lock file a site lies in. */
const char* lockFilePath(const LockSite& site);
/* Unlocks it, unless the site belongs to the parent of a forked child
 * (the child's unlock would drop the parent's lock). */
void unlockByte(const LockSite& site);

class HostLock {
public:
    HostLock() = default;
    ~HostLock() { release(); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

    /* Waits for the exclusive lock of the container at `address` for
     * `purpose` (kUpdateLock or kMaintenanceLock), at most the options'
     * updateLockWaitMs, a signal handler run in this thread ending the
     * wait (lock_wait.h). False when the state folder or the lock file
     * cannot be had, or the wait ended first (the lock file and ETIMEDOUT
     * or EINTR noted). */
    bool acquire(const char* door, unsigned address, const char* purpose);

    /* The same without waiting: Busy when another holder has it. */
    enum class Attempt { Acquired, Busy, Unavailable };
    Attempt tryAcquire(const char* door, unsigned address, const char* purpose);

    /* A shared hold (holders of shared holds exclude only exclusive ones),
     * waiting at most `milliseconds`. */
    Attempt acquireShared(const char* door, unsigned address, const char* purpose, int milliseconds);

    void release();
    bool held() const { return _held; }
    /* The last acquire() failed because its wait ended (timed out, or a
     * signal), not because the lock cannot be had. */
    bool waitEnded() const { return _waitEnded; }

private:
    Attempt take(const char* door, unsigned address, const char* purpose, bool exclusive, int milliseconds);
    Attempt takeOnce(const char* door, unsigned address, const char* purpose, bool exclusive,
                     std::optional<LockWait>& wait, int milliseconds);

    LockSite _site;
    bool _held = false;
    bool _exclusive = false;
    bool _waitEnded = false;
};

/* The fork handlers' part (process_fork.cpp): the table of lock files
 * held across the fork, and in the child the parent's descriptors closed
 * and no byte held. */
void holdLockFilesForFork();
void releaseLockFilesAfterFork();
void forgetHostLocksInChild();

} // namespace orvane

#endif
