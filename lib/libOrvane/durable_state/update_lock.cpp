/*
 * update_lock.cpp - the containers' update locks (see update_lock.h) and the
 * public pair that lets a caller hold one.
 */
#include "update_lock.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <optional>

#include "daemon_door.h"
#include "host_lock.h"
#include "library_options.h"
#include "lock_wait.h"
#include "lock_failure.h"
#include "orvane_internal.h"

namespace orvane {
namespace {

struct UpdateSlot {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    /* The holding thread's token, or null. Only the holder stores its own
     * token, so a thread that reads its own token holds the lock. */
    std::atomic<const void*> owner{nullptr};
    unsigned depth = 0; /* touched by the holder only */
    LockSite site;      /* touched by the holder only: the byte it locked */
    unsigned address = 0; /* touched by the holder only: the container held */
};

UpdateSlot gUpdateSlots[MAX_CONTAINERS];

/* One per thread; its address names the thread while it lives. */
thread_local char tThreadToken;

const void* self() { return &tThreadToken; }

} // namespace

/* A forked child starts with no holds: the parent's holders are not there,
 * and the forking thread's token would otherwise pass for a holder's. The
 * parent's bytes stay locked by the parent (the child never unlocks them:
 * the site belongs to the parent's descriptor). The mutexes are made anew,
 * since their holders are not in the child to unlock them. */
void forgetUpdateHoldsInChild() {
    for (UpdateSlot& slot : gUpdateSlots) {
        pthread_mutex_init(&slot.mutex, nullptr);
        slot.owner.store(nullptr, std::memory_order_relaxed);
        slot.depth = 0;
        slot.site = LockSite();
        slot.address = 0;
    }
}

namespace {

/* The host byte of a slot this thread has just locked in-process. */
LockResult lockHostByte(UpdateSlot& slot, unsigned address, bool wait) {
    if (!lockSiteOf(daemonDoor(), address, kUpdateLock, slot.site)) {
        noteLockFailure("update");
        return LockResult::Failed;
    }
    const LockResult r = lockByte(slot.site, true, wait);
    if (r == LockResult::Failed) {
        notePathFailure(lockFilePath(slot.site), errno);
        noteLockFailure("update");
    }
    return r;
}

/* How long a contended try may block before the waiter looks for a
 * signal again, and how often a lock byte another process holds is asked
 * for again. */
constexpr int kMutexSliceMs = 10;
constexpr int kFilePollMs = 2;

/* A wait that ended without the lock: the lock file and why (ETIMEDOUT,
 * EINTR) noted for getLastLockFailure. */
int timedOut(const LockSite& site, int error) {
    notePathFailure(lockFilePath(site), error);
    noteLockFailure("update");
    return FRU_LOCK_TIMEOUT;
}

/* The slot's mutex within `wait` (made on first need: the uncontended path
 * changes no signal mask). False: the wait ended first. */
bool lockSlot(UpdateSlot& slot, std::optional<LockWait>& wait, int milliseconds) {
    if (pthread_mutex_trylock(&slot.mutex) == 0)
        return true;
    wait.emplace(milliseconds);
    for (;;) {
        const struct timespec until = wait->tryUntil(kMutexSliceMs);
        if (pthread_mutex_timedlock(&slot.mutex, &until) == 0)
            return true;
        if (!wait->again(0))
            return false;
    }
}

/* Waits at most `milliseconds` (negative: until it comes, or a signal) for
 * the lock: FRU_SUCCESS; FRU_LOCK_TIMEOUT when the wait ended first;
 * FRU_BAD_PERMISSION when the host lock cannot be had at all (fail
 * closed: no write without). Nothing is held after a failure. */
int hold(int number, unsigned address, int milliseconds) {
    UpdateSlot& slot = gUpdateSlots[number];
    if (slot.owner.load(std::memory_order_relaxed) == self()) {
        ++slot.depth;
        return FRU_SUCCESS;
    }
    LockSite site;
    if (!lockSiteOf(daemonDoor(), address, kUpdateLock, site)) {
        noteLockFailure("update");
        return FRU_BAD_PERMISSION;
    }
    std::optional<LockWait> wait;
    if (!lockSlot(slot, wait, milliseconds))
        return timedOut(site, wait->error());
    LockResult r = lockByte(site, true, false);
    while (r == LockResult::Busy) {
        if (!wait)
            wait.emplace(milliseconds);
        if (!wait->again(kFilePollMs)) {
            pthread_mutex_unlock(&slot.mutex);
            return timedOut(site, wait->error());
        }
        r = lockByte(site, true, false);
    }
    if (r == LockResult::Failed) {
        notePathFailure(lockFilePath(site), errno);
        noteLockFailure("update");
        pthread_mutex_unlock(&slot.mutex);
        return FRU_BAD_PERMISSION;
    }
    slot.site = site;
    slot.owner.store(self(), std::memory_order_relaxed);
    slot.depth = 1;
    slot.address = address;
    return FRU_SUCCESS;
}

/* hold() without waiting: false when another thread, or another process,
 * holds the lock, or it cannot be had. */
bool tryHold(int number, unsigned address) {
    UpdateSlot& slot = gUpdateSlots[number];
    if (slot.owner.load(std::memory_order_relaxed) == self()) {
        ++slot.depth;
        return true;
    }
    if (pthread_mutex_trylock(&slot.mutex) != 0)
        return false;
    if (lockHostByte(slot, address, false) != LockResult::Acquired) {
        pthread_mutex_unlock(&slot.mutex);
        return false;
    }
    slot.owner.store(self(), std::memory_order_relaxed);
    slot.depth = 1;
    slot.address = address;
    return true;
}

bool release(int number) {
    UpdateSlot& slot = gUpdateSlots[number];
    if (slot.owner.load(std::memory_order_relaxed) != self())
        return false;
    if (--slot.depth > 0)
        return true;
    unlockByte(slot.site);
    slot.owner.store(nullptr, std::memory_order_relaxed);
    pthread_mutex_unlock(&slot.mutex);
    return true;
}

} // namespace

int holdUpdates(ContainerInfo_t ci, int milliseconds) {
    const int number = OrvaneInternal::containerNumber(ci);
    if (number < 0)
        return FRU_INVALID_ARG;
    return hold(number, OrvaneInternal::addressWord(ci), milliseconds < 0 ? updateLockWaitSetting() : milliseconds);
}

/* The slot this thread holds for ci. Resolving ci is a daemon call that
 * may fail; a hold must be given back all the same, so the slots this
 * thread holds are searched for ci's address then. -1: none. */
int heldNumberOf(ContainerInfo_t ci) {
    const int number = OrvaneInternal::containerNumber(ci);
    if (number >= 0)
        return number;
    const unsigned address = OrvaneInternal::addressWord(ci);
    for (int i = 0; i < MAX_CONTAINERS; ++i)
        if (gUpdateSlots[i].owner.load(std::memory_order_relaxed) == self() && gUpdateSlots[i].address == address)
            return i;
    return -1;
}

int releaseUpdates(ContainerInfo_t ci) {
    const int number = heldNumberOf(ci);
    return number >= 0 && release(number) ? int(FRU_SUCCESS) : int(FRU_INVALID_ARG);
}

UpdateHold::UpdateHold(ContainerInfo_t ci) {
    const int number = OrvaneInternal::containerNumber(ci);
    if (number < 0) {
        _result = FRU_PACKET_NOT_FOUND;
        return;
    }
    _result = hold(number, OrvaneInternal::addressWord(ci), updateLockWaitSetting());
    if (_result == FRU_SUCCESS)
        _number = number;
}

UpdateHold::~UpdateHold() {
    if (_number >= 0)
        release(_number);
}

UpdateAttempt::UpdateAttempt(ContainerInfo_t ci) {
    constexpr int kTries = 50;
    const int number = OrvaneInternal::containerNumber(ci);
    if (number < 0)
        return;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (tryHold(number, OrvaneInternal::addressWord(ci))) {
            _number = number;
            return;
        }
        usleep(1000); /* a writer's read-modify-write is far shorter */
    }
}

UpdateAttempt::~UpdateAttempt() {
    if (_number >= 0)
        release(_number);
}

} // namespace orvane

int Orvane::lockContainerUpdates(ContainerInfo_t ci) { return orvane::holdUpdates(ci, -1); }

int Orvane::lockContainerUpdatesWithin(ContainerInfo_t ci, int timeoutMs) {
    return orvane::holdUpdates(ci, timeoutMs);
}

int Orvane::unlockContainerUpdates(ContainerInfo_t ci) { return orvane::releaseUpdates(ci); }
