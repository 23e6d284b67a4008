/*
 * fork_gate.h - what keeps a forked child of a client program from finding
 * the daemon's locks held for ever.
 *
 * A child starts with the forking thread alone: a lock another thread held
 * at the fork stays held in the child, and the state behind it may be half
 * changed. So every lock of the daemon is taken through the gate: a thread
 * passes it when it takes its first lock and leaves it when it gives its
 * last one back. A fork (pthread_atfork) closes the gate, waits until no
 * thread is past it, and opens it again in parent and child: at the fork no
 * lock of the daemon is held, and everything they guard is whole. A fork
 * thus waits for the calls in flight (one call: a file lock of another
 * process at most).
 *
 * ForkGatedMutex is std::mutex through the gate; the sharded locks of
 * reader_shards.h pass it as well.
 *
 * Thread-safety: any thread, any time. A thread already past the gate never
 * waits at it, so the holders of locks always get to their release.
 */
#ifndef QELD_FORK_GATE_H
#define QELD_FORK_GATE_H

#include <mutex>

namespace qeld {
namespace detail {

void enterForkGate();
void leaveForkGate();

class ForkGatedMutex {
public:
    void lock() {
        enterForkGate();
        _mutex.lock();
    }
    bool try_lock() {
        enterForkGate();
        if (_mutex.try_lock()) return true;
        leaveForkGate();
        return false;
    }
    void unlock() {
        _mutex.unlock();
        leaveForkGate();
    }

private:
    std::mutex _mutex;
};

} // namespace detail
} // namespace qeld

#endif
