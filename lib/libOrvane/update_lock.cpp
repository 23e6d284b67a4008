/*
 * update_lock.cpp - the containers' update locks (see update_lock.h) and the
 * public pair that lets a caller hold one.
 */
#include "update_lock.h"

#include <pthread.h>
#include <unistd.h>

#include <atomic>

#include "host_lock.h"
#include "orvane_internal.h"

namespace orvane {
namespace {

constexpr const char kUpdatePurpose[] = ".update.lock";

struct UpdateSlot {
    pthread_mutex_t mutex = PTHREAD_MUTEX_INITIALIZER;
    /* The holding thread's token, or null. Only the holder stores its own
     * token, so a thread that reads its own token holds the lock. */
    std::atomic<const void*> owner{nullptr};
    unsigned depth = 0; /* touched by the holder only */
    HostLock host;      /* touched by the holder only */
};

UpdateSlot gUpdateSlots[MAX_CONTAINERS];

/* One per thread; its address names the thread while it lives. */
thread_local char tThreadToken;

const void* self() { return &tThreadToken; }

/* A forked child starts with no holds: the parent's holders are not there,
 * and the forking thread's token would otherwise pass for a holder's. The
 * child closes its copies of the parent's lock files; closing a copy keeps
 * the parent's flock. */
void forgetHoldsInChild() {
    for (UpdateSlot& slot : gUpdateSlots) {
        pthread_mutex_init(&slot.mutex, nullptr);
        if (slot.owner.load(std::memory_order_relaxed) != nullptr)
            slot.host.release();
        slot.owner.store(nullptr, std::memory_order_relaxed);
        slot.depth = 0;
    }
}

struct ForkWatch {
    ForkWatch() { pthread_atfork(nullptr, nullptr, forgetHoldsInChild); }
} gForkWatch;

void hold(int number, unsigned address) {
    UpdateSlot& slot = gUpdateSlots[number];
    if (slot.owner.load(std::memory_order_relaxed) == self()) {
        ++slot.depth;
        return;
    }
    pthread_mutex_lock(&slot.mutex);
    slot.owner.store(self(), std::memory_order_relaxed);
    slot.depth = 1;
    /* Without the host lock the threads of this process are still
     * serialised; the update goes on (see update_lock.h). */
    slot.host.acquire(QELD_DOOR, address, kUpdatePurpose);
}

/* hold() without waiting: false when another thread, or another process,
 * holds the lock. */
bool tryHold(int number, unsigned address) {
    UpdateSlot& slot = gUpdateSlots[number];
    if (slot.owner.load(std::memory_order_relaxed) == self()) {
        ++slot.depth;
        return true;
    }
    if (pthread_mutex_trylock(&slot.mutex) != 0)
        return false;
    if (slot.host.tryAcquire(QELD_DOOR, address, kUpdatePurpose) == HostLock::Attempt::Busy) {
        pthread_mutex_unlock(&slot.mutex);
        return false;
    }
    slot.owner.store(self(), std::memory_order_relaxed);
    slot.depth = 1;
    return true;
}

bool release(int number) {
    UpdateSlot& slot = gUpdateSlots[number];
    if (slot.owner.load(std::memory_order_relaxed) != self())
        return false;
    if (--slot.depth > 0)
        return true;
    slot.host.release();
    slot.owner.store(nullptr, std::memory_order_relaxed);
    pthread_mutex_unlock(&slot.mutex);
    return true;
}

} // namespace

int holdUpdates(ContainerInfo_t ci) {
    const int number = OrvaneInternal::containerNumber(ci);
    if (number < 0)
        return FRU_INVALID_ARG;
    hold(number, OrvaneInternal::addressWord(ci));
    return FRU_SUCCESS;
}

int releaseUpdates(ContainerInfo_t ci) {
    const int number = OrvaneInternal::containerNumber(ci);
    return number >= 0 && release(number) ? int(FRU_SUCCESS) : int(FRU_INVALID_ARG);
}

UpdateHold::UpdateHold(ContainerInfo_t ci) {
    _number = OrvaneInternal::containerNumber(ci);
    if (_number < 0) {
        _result = FRU_PACKET_NOT_FOUND;
        return;
    }
    hold(_number, OrvaneInternal::addressWord(ci));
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

int Orvane::lockContainerUpdates(ContainerInfo_t ci) { return orvane::holdUpdates(ci); }

int Orvane::unlockContainerUpdates(ContainerInfo_t ci) { return orvane::releaseUpdates(ci); }
