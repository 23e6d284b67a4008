/*
 * lock_failure.cpp - the per-thread lock failure (see lock_failure.h) and
 * its public query.
 */
#include "lock_failure.h"

#include <cstddef>
#include <cstring>

#include "Orvane.h"
#include "thread_heap.h"

namespace orvane {
namespace {

struct ThreadNote {
    char path[sizeof(OrvaneLockFailure::path)];
    int error;
};

struct ThreadFailures {
    ThreadNote pending{};     /* the last path that failed */
    OrvaneLockFailure last{}; /* the last lock that failed; size 0 while none */
};

thread_local ThreadHeap<ThreadFailures> tFailures;

void copyText(char* to, size_t size, const char* from) {
    const size_t length = strnlen(from, size - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

} // namespace

void notePathFailure(const char* path, int error) {
    ThreadFailures* failures = tFailures.get();
    if (failures == nullptr)
        return; /* no memory to remember it in: getLastLockFailure tells nothing */
    ThreadNote& pending = failures->pending;
    copyText(pending.path, sizeof pending.path, path == nullptr ? "" : path);
    pending.error = error;
}

void noteLockFailure(const char* lock) {
    ThreadFailures* failures = tFailures.get();
    if (failures == nullptr)
        return;
    OrvaneLockFailure& last = failures->last;
    copyText(last.lock, sizeof last.lock, lock);
    copyText(last.path, sizeof last.path, failures->pending.path);
    last.error = failures->pending.error;
    last.size = sizeof last;
}

} // namespace orvane

int Orvane::getLastLockFailure(OrvaneLockFailure& failure) {
    constexpr size_t kSize1_2 = offsetof(OrvaneLockFailure, path) + sizeof(OrvaneLockFailure::path);
    if (failure.size < kSize1_2) return FRU_INVALID_ARG;
    const orvane::ThreadFailures* failures = orvane::tFailures.peek();
    if (failures == nullptr || failures->last.size == 0) return FRU_NO_SUCH_ENTRY;
    const OrvaneLockFailure& last = failures->last;
    const uint32_t size = failure.size;
    failure = last;
    failure.size = size;
    return FRU_SUCCESS;
}
