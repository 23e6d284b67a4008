/*
 * reader_shards.h - per-thread shards for state that every client call
 * touches, so that calls on different containers share no written cache
 * line: a call counts and locks only in its own thread's shard.
 *
 * ShardedSharedMutex meets the standard SharedMutex requirements (for
 * std::shared_lock and std::unique_lock): a shared lock takes one shard, the
 * calling thread's; an exclusive lock takes every shard, in order. Made for
 * registries that calls read and only control functions change.
 *
 * ShardedReaderLock is the same for one object that calls both read and
 * change, as a container's record: a reader counts itself in its thread's
 * shard and checks for a writer; a writer announces itself and waits for
 * every shard's count to drain, which costs it a scan, not a lock per shard.
 *
 * Both pass the fork gate (fork_gate.h) while they are held.
 *
 * Thread-safety: any thread, any time. A thread keeps its shard for life.
 */
#ifndef QELD_READER_SHARDS_H
#define QELD_READER_SHARDS_H

#include <sched.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "fork_gate.h"

namespace qeld {
namespace detail {

constexpr unsigned kShards = 64;
constexpr unsigned kCacheLine = 64;

/* The calling thread's shard, 0 to kShards - 1, handed out round-robin on
 * its first call. The variable is constant-initialised and in the initial
 * TLS block (the library is linked, not loaded later), so that the several
 * uses of every client call cost no TLS lookup call and no guard. */
inline unsigned threadShard() {
    static std::atomic<unsigned> nextShard{0};
    static thread_local unsigned shardPlusOne __attribute__((tls_model("initial-exec"))) = 0;
    if (shardPlusOne == 0) shardPlusOne = nextShard.fetch_add(1, std::memory_order_relaxed) % kShards + 1;
    return shardPlusOne - 1;
}

class ShardedSharedMutex {
public:
    void lock() {
        enterForkGate();
        for (Shard& s : _shards) s.mutex.lock();
    }
    bool try_lock() {
        enterForkGate();
        for (unsigned i = 0; i < kShards; ++i)
            if (!_shards[i].mutex.try_lock()) {
                while (i > 0) _shards[--i].mutex.unlock();
                leaveForkGate();
                return false;
            }
        return true;
    }
    void unlock() {
        for (unsigned i = kShards; i > 0; --i) _shards[i - 1].mutex.unlock();
        leaveForkGate();
    }
    void lock_shared() {
        enterForkGate();
        _shards[threadShard()].mutex.lock_shared();
    }
    bool try_lock_shared() {
        enterForkGate();
        if (_shards[threadShard()].mutex.try_lock_shared()) return true;
        leaveForkGate();
        return false;
    }
    void unlock_shared() {
        _shards[threadShard()].mutex.unlock_shared();
        leaveForkGate();
    }

private:
    struct alignas(kCacheLine) Shard {
        std::shared_mutex mutex;
    };
    Shard _shards[kShards];
};

class ShardedReaderLock {
public:
    void lock_shared() {
        enterForkGate();
        Shard& mine = _shards[threadShard()];
        for (;;) {
            mine.readers.fetch_add(1, std::memory_order_seq_cst);
            if (!_writing.load(std::memory_order_seq_cst)) return;
            mine.readers.fetch_sub(1, std::memory_order_release);
            while (_writing.load(std::memory_order_acquire)) sched_yield();
        }
    }
    void unlock_shared() {
        _shards[threadShard()].readers.fetch_sub(1, std::memory_order_release);
        leaveForkGate();
    }
    void lock() {
        enterForkGate();
        _writer.lock();
        _writing.store(true, std::memory_order_seq_cst);
        for (Shard& s : _shards)
            while (s.readers.load(std::memory_order_acquire) != 0) sched_yield();
    }
    void unlock() {
        _writing.store(false, std::memory_order_release);
        _writer.unlock();
        leaveForkGate();
    }

private:
    struct alignas(kCacheLine) Shard {
        std::atomic<int> readers{0};
    };
    Shard _shards[kShards];
    alignas(kCacheLine) std::atomic<bool> _writing{false};
    std::mutex _writer; /* one writer at a time */
};

} // namespace detail
} // namespace qeld

#endif
