/*
 * lock_failure.cpp - the per-thread lock failure (see lock_failure.h) and
 * its public query.
 */
#include "lock_failure.h"

#include <cstddef>
#include <cstring>

#include "Orvane.h"

namespace orvane {
namespace {

struct ThreadNote {
    char path[sizeof(OrvaneLockFailure::path)];
    int error;
};

thread_local ThreadNote tPending;     /* the last path that failed */
thread_local OrvaneLockFailure tLast; /* the last lock that failed; size 0 while none */

void copyText(char* to, size_t size, const char* from) {
    const size_t length = strnlen(from, size - 1);
    std::memcpy(to, from, length);
    to[length] = '\0';
}

} // namespace

void notePathFailure(const char* path, int error) {
    copyText(tPending.path, sizeof tPending.path, path == nullptr ? "" : path);
    tPending.error = error;
}

void noteLockFailure(const char* lock) {
    copyText(tLast.lock, sizeof tLast.lock, lock);
    copyText(tLast.path, sizeof tLast.path, tPending.path);
    tLast.error = tPending.error;
    tLast.size = sizeof tLast;
}

} // namespace orvane

int Orvane::getLastLockFailure(OrvaneLockFailure& failure) {
    constexpr size_t kSize1_2 = offsetof(OrvaneLockFailure, path) + sizeof(OrvaneLockFailure::path);
    if (failure.size < kSize1_2) return FRU_INVALID_ARG;
    const OrvaneLockFailure& last = orvane::tLast;
    if (last.size == 0) return FRU_NO_SUCH_ENTRY;
    const uint32_t size = failure.size;
    failure = last;
    failure.size = size;
    return FRU_SUCCESS;
}
