/*
 * fork_gate.cpp - the gate every lock of the daemon is taken through, and
 * the fork handlers that close it (see fork_gate.h).
 */
#include "fork_gate.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>

#include "reader_shards.h"

namespace qeld {
namespace detail {
namespace {

/* The threads past the gate, counted in their own thread's shard so that
 * passing it writes no line another thread writes. */
struct alignas(kCacheLine) PassedShard {
    std::atomic<int> threads{0};
};

struct Gate {
    PassedShard passed[kShards];
    alignas(kCacheLine) std::atomic<bool> closed{false};
    pthread_mutex_t forks = PTHREAD_MUTEX_INITIALIZER; /* one fork closes it at a time */
};

Gate gGate;

/* The locks of the daemon this thread holds. */
thread_local unsigned tDepth __attribute__((tls_model("initial-exec"))) = 0;

/* What the forking thread itself counts in a shard. */
int ownCount(unsigned shard) { return shard == threadShard() && tDepth > 0 ? 1 : 0; }

void closeBeforeFork() {
    pthread_mutex_lock(&gGate.forks);
    gGate.closed.store(true, std::memory_order_seq_cst);
    for (unsigned s = 0; s < kShards; ++s)
        while (gGate.passed[s].threads.load(std::memory_order_seq_cst) != ownCount(s)) sched_yield();
}

void openAfterFork() {
    gGate.closed.store(false, std::memory_order_release);
    /* In the child the forking thread is the one that locked it. */
    pthread_mutex_unlock(&gGate.forks);
}

struct ForkHandlers {
    ForkHandlers() { pthread_atfork(closeBeforeFork, openAfterFork, openAfterFork); }
} gForkHandlers;

} // namespace

void enterForkGate() {
    if (tDepth++ > 0) return;
    std::atomic<int>& mine = gGate.passed[threadShard()].threads;
    for (;;) {
        mine.fetch_add(1, std::memory_order_seq_cst);
        if (!gGate.closed.load(std::memory_order_seq_cst)) return;
        mine.fetch_sub(1, std::memory_order_release);
        while (gGate.closed.load(std::memory_order_acquire)) sched_yield(); /* a fork: brief */
    }
}

void leaveForkGate() {
    if (--tDepth > 0) return;
    gGate.passed[threadShard()].threads.fetch_sub(1, std::memory_order_release);
}

} // namespace detail
} // namespace qeld
