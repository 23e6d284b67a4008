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

/* A thread waiting for a slot another thread of this process holds: in
 * line on its waiter's stack, until a release hands it the slot. */
struct SlotWaiter {
    pthread_cond_t handed = PTHREAD_COND_INITIALIZER;
    long long since = 0; /* when it came, on the monotonic clock (ns) */
    bool granted = false;
    SlotWaiter* next = nullptr;
};

/* A free slot goes to whichever thread asks first (a mutex's way, and the
 * fastest while holds are brief), until the first thread in line has
 * waited kHandOverAfterNs: a release then hands the slot to it, so that a
 * thread that writes again at once cannot keep the others waiting. */
constexpr long long kHandOverAfterNs = 1000000;

struct UpdateSlot {
    pthread_mutex_t guard = PTHREAD_MUTEX_INITIALIZER; /* brief: the fields below it */
    bool taken = false;           /* under guard: held, or handed to the first waiter */
    SlotWaiter* first = nullptr;  /* under guard: the line, oldest first */
    SlotWaiter* last = nullptr;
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
 * the site belongs to the parent's descriptor). The guards are made anew,
 * since their holders are not in the child to unlock them. */
void forgetUpdateHoldsInChild() {
    for (UpdateSlot& slot : gUpdateSlots) {
        pthread_mutex_init(&slot.guard, nullptr);
        slot.taken = false;
        slot.first = slot.last = nullptr; /* the waiters were other threads */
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
 * signal again. */
constexpr int kMutexSliceMs = 10;

/* A wait that ended without the lock: the lock file and why (ETIMEDOUT,
 * EINTR) noted for getLastLockFailure. */
int timedOut(const LockSite& site, int error) {
    notePathFailure(lockFilePath(site), error);
    noteLockFailure("update");
    return FRU_LOCK_TIMEOUT;
}

long long monotonicNs() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

/* The slot when free; false otherwise. */
bool trySlot(UpdateSlot& slot) {
    pthread_mutex_lock(&slot.guard);
    const bool free = !slot.taken;
    slot.taken = true;
    pthread_mutex_unlock(&slot.guard);
    return free;
}

void leaveLine(UpdateSlot& slot, SlotWaiter& me) {
    SlotWaiter** at = &slot.first;
    SlotWaiter* previous = nullptr;
    while (*at != &me) {
        previous = *at;
        at = &(*at)->next;
    }
    *at = me.next;
    if (slot.last == &me)
        slot.last = previous;
}

/* The slot within `wait` (made on first need: the uncontended path
 * changes no signal mask), in line behind the threads that came first.
 * False: the wait ended first, and this thread has left the line. */
bool lockSlot(UpdateSlot& slot, std::optional<LockWait>& wait, int milliseconds) {
    pthread_mutex_lock(&slot.guard);
    if (!slot.taken) {
        slot.taken = true;
        pthread_mutex_unlock(&slot.guard);
        return true;
    }
    SlotWaiter me;
    me.since = monotonicNs();
    (slot.last != nullptr ? slot.last->next : slot.first) = &me;
    slot.last = &me;
    wait.emplace(milliseconds);
    bool had = false;
    for (bool waiting = true;;) {
        if (me.granted) { /* handed over, and out of line (had even as the wait ended) */
            had = true;
            break;
        }
        if (!slot.taken || !waiting) { /* free, taken as a newcomer would; or given up */
            leaveLine(slot, me);
            had = !slot.taken;
            slot.taken = true;
            break;
        }
        const struct timespec until = wait->tryUntil(kMutexSliceMs);
        pthread_cond_timedwait(&me.handed, &slot.guard, &until);
        if (me.granted || !slot.taken)
            continue;
        pthread_mutex_unlock(&slot.guard); /* a signal's handler runs in again() */
        waiting = wait->again(0);
        pthread_mutex_lock(&slot.guard);
    }
    pthread_mutex_unlock(&slot.guard);
    pthread_cond_destroy(&me.handed);
    return had;
}

/* Hands the slot to the first in line when it has waited long enough;
 * otherwise frees it and wakes that thread to ask. */
void releaseSlot(UpdateSlot& slot) {
    pthread_mutex_lock(&slot.guard);
    SlotWaiter* next = slot.first;
    if (next != nullptr && monotonicNs() - next->since >= kHandOverAfterNs) {
        slot.first = next->next;
        if (slot.first == nullptr)
            slot.last = nullptr;
        next->granted = true;
    } else {
        slot.taken = false;
    }
    if (next != nullptr)
        pthread_cond_signal(&next->handed);
    pthread_mutex_unlock(&slot.guard);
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
    /* In turn with other processes' waiters: this process's threads, which
     * pass the slot among themselves, must not keep them out. */
    const LockResult r = lockByteInTurn(site, wait, milliseconds);
    if (r == LockResult::Busy) {
        releaseSlot(slot);
        return timedOut(site, wait->error());
    }
    if (r == LockResult::Failed) {
        notePathFailure(lockFilePath(site), errno);
        noteLockFailure("update");
        releaseSlot(slot);
        return FRU_BAD_PERMISSION;
    }
    slot.site = site;
    slot.owner.store(self(), std::memory_order_relaxed);
    slot.depth = 1;
    slot.address = address;
    return FRU_SUCCESS;
}

/* hold() without waiting: false when another thread, or another process,
 * holds the lock, or it cannot be had. A try waits for no one, so it
 * stands in no line (lockByteInTurn); maintenance alone tries, and rarely. */
bool tryHold(int number, unsigned address) {
    UpdateSlot& slot = gUpdateSlots[number];
    if (slot.owner.load(std::memory_order_relaxed) == self()) {
        ++slot.depth;
        return true;
    }
    if (!trySlot(slot))
        return false;
    if (lockHostByte(slot, address, false) != LockResult::Acquired) {
        releaseSlot(slot);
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
    releaseSlot(slot);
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
