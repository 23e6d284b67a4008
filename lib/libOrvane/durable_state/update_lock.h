/*
 * update_lock.h - each container's update lock: what serialises the
 * read-modify-write of a record, within the process and across the host.
 *
 * In-process the lock is one slot per container number, beside the
 * container table (the table's layout is part of the 1.0 interface); readers
 * never take it. Across processes it is the container's update byte in its
 * daemon's lock file (host_lock.h), taken by the outermost hold only. Both
 * are fair: the slot is handed to this process's waiting threads in the
 * order they came, and the byte is taken in turn with the waiters of other
 * processes (lockByteInTurn), so no writer, thread or process, is kept
 * waiting by others that write again and again. A
 * thread may hold the lock of a container any number of times; every hold
 * is matched by a release from the same thread. A forked child holds none
 * of its parent's locks. When the host lock cannot be had (no state folder,
 * or a lock file the user may not open) nothing is held and the writer does
 * not write: FRU_BAD_PERMISSION, the reason kept for
 * Orvane::getLastLockFailure.
 *
 * Waits are bounded by the options' updateLockWaitMs and end when a signal
 * handler runs in the waiting thread (lock_wait.h).
 *
 * Lock order: a container's update lock is waited for before its slot lock
 * and its maintenance lock, never while either is held; under them it is
 * only tried (UpdateAttempt), so that no two orders ever wait on each other.
 *
 * Thread safety: any thread; holds of different containers run in parallel.
 * Nothing here allocates.
 */
#ifndef ORVANE_UPDATE_LOCK_H
#define ORVANE_UPDATE_LOCK_H

#include "Orvane.h"

namespace orvane {

/* Waits for ci's update lock (re-entered when this thread holds it) at
 * most `milliseconds` (0: one try; negative: the options' wait), a signal
 * handler run in this thread ending the wait at once: FRU_SUCCESS,
 * FRU_INVALID_ARG when ci resolves to no container, FRU_LOCK_TIMEOUT when
 * the wait ended first (errno ETIMEDOUT or EINTR noted), or
 * FRU_BAD_PERMISSION when the host lock cannot be had. */
int holdUpdates(ContainerInfo_t ci, int milliseconds);

/* Gives one hold back: FRU_SUCCESS, or FRU_INVALID_ARG when ci resolves to
 * no container or this thread holds no lock on it. */
int releaseUpdates(ContainerInfo_t ci);

/* A writer's hold of ci's update lock for the life of the object. ci is
 * resolved once: result() is FRU_PACKET_NOT_FOUND when it resolves to no
 * container (as the packet lookup reports it), FRU_LOCK_TIMEOUT when it
 * was not had within the options' wait (or a signal ended the wait),
 * FRU_BAD_PERMISSION when the host lock cannot be had; then nothing is
 * held. */
class UpdateHold {
public:
    explicit UpdateHold(ContainerInfo_t ci);
    ~UpdateHold();
    UpdateHold(const UpdateHold&) = delete;
    UpdateHold& operator=(const UpdateHold&) = delete;
    int result() const { return _result; }

private:
    int _number = -1; /* the container held, or -1 */
    int _result = FRU_SUCCESS;
};

/* A hold of ci's update lock taken without waiting on anyone: held() when
 * this thread already holds it, or it could be had within a few brief
 * tries (never when the host lock cannot be had at all). For maintenance, which runs under the slot and maintenance locks
 * that a writer holding the update lock may be waiting for. */
class UpdateAttempt {
public:
    explicit UpdateAttempt(ContainerInfo_t ci);
    ~UpdateAttempt();
    UpdateAttempt(const UpdateAttempt&) = delete;
    UpdateAttempt& operator=(const UpdateAttempt&) = delete;
    bool held() const { return _number >= 0; }

private:
    int _number = -1;
};

/* In a forked child (process_fork.cpp): no hold of the parent's, the
 * forking thread's own included. */
void forgetUpdateHoldsInChild();

} // namespace orvane

#endif
