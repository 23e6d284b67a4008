/*
 * call_monitor.cpp - call counters, fault injection and live proxy count.
 */
#include "call_monitor.h"
#include "reader_shards.h"

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

namespace qeld {
namespace detail {
namespace {

// Op::Any has the highest index, so arrays of this size take int(op) directly as the index, with
// Any's slot last.
constexpr int kOps = int(Op::Any) + 1;

// seen counts the matching calls since the fault was armed. With nth 3, a one-shot fault fires on
// the third matching call and is erased; with fromThenOn it fires on the third and each later one
// until clearFaults().
struct Fault {
    Op op;
    uint64_t nth;
    uint64_t seen;
    int code;
    bool fromThenOn;
    bool crash;
};

/* One thread shard of the counters (reader_shards.h): a call writes only
 * its own thread's cache lines; the readers sum the shards. */
struct alignas(kCacheLine) CounterShard {
    std::atomic<uint64_t> calls[kOps] = {};
    std::atomic<long> liveProxies{0};
    std::atomic<uint64_t> proxiesMade{0};
};

struct Monitor {
    CounterShard shards[kShards];
    alignas(kCacheLine) std::atomic<bool> armed{false};
    ForkGatedMutex faultLock;
    std::vector<Fault> faults; /* under faultLock */
};

// Built on first use, so a proxy made during static initialisation already finds it ready.
Monitor& monitor() {
    static Monitor instance;
    return instance;
}

bool matches(const Fault& fault, Op op) {
    return fault.op == Op::Any || fault.op == op;
}

/* Advances every matching fault by one call; the first armed fault due wins. */
int fireDueFault(Monitor& m, Op op) {
    std::lock_guard<ForkGatedMutex> hold(m.faultLock);
    int code = 0;
    for (auto it = m.faults.begin(); it != m.faults.end();) {
        if (!matches(*it, op)) {
            ++it;
            continue;
        }
        ++it->seen;
        const bool due = it->fromThenOn ? it->seen >= it->nth : it->seen == it->nth;
        if (due && it->crash) _exit(kCrashExitStatus);
        if (due && code == 0) code = it->code;
        if (due && !it->fromThenOn)
            it = m.faults.erase(it);
        else
            ++it;
    }
    m.armed = !m.faults.empty();
    return code;
}

} // namespace

// The call is counted before the faults are looked at, so a call that fails by injection counts
// too.
int enterCall(Op op) {
    Monitor& m = monitor();
    CounterShard& shard = m.shards[threadShard()];
    shard.calls[int(op)].fetch_add(1, std::memory_order_relaxed);
    shard.calls[int(Op::Any)].fetch_add(1, std::memory_order_relaxed);
    // A stale true is harmless: fireDueFault() looks again under the lock and returns 0 for an
    // empty list.
    return m.armed ? fireDueFault(m, op) : 0;
}

void proxyCreated() {
    CounterShard& shard = monitor().shards[threadShard()];
    shard.liveProxies.fetch_add(1, std::memory_order_relaxed);
    shard.proxiesMade.fetch_add(1, std::memory_order_relaxed);
}

void proxyDestroyed() {
    monitor().shards[threadShard()].liveProxies.fetch_sub(1, std::memory_order_relaxed);
}

} // namespace detail

const char* opName(Op op) {
    static const char* const names[] = {"ContainerNum", "OpenContainer", "GetNumSections", "GetSections",
                                        "GetNumSegments", "GetSegments", "GetNumPackets", "GetPackets",
                                        "GetPayload", "UpdatePayload", "AddSegment", "DeleteSegment",
                                        "AppendPacket", "Any"};
    static_assert(sizeof(names) / sizeof(names[0]) == size_t(Op::Any) + 1, "a name for every op");
    const int index = int(op);
    return index >= 0 && index <= int(Op::Any) ? names[index] : "?";
}

void injectFault(Op op, uint64_t nth, int code, bool fromThenOn) {
    detail::Monitor& m = detail::monitor();
    std::lock_guard<detail::ForkGatedMutex> hold(m.faultLock);
    /* nth counts from 1; 0 would never come round, so it means the next call. */
    m.faults.push_back(detail::Fault{op, nth == 0 ? 1 : nth, 0, code, fromThenOn, false});
    m.armed = true;
}

void crashAt(Op op, uint64_t nth) {
    detail::Monitor& m = detail::monitor();
    std::lock_guard<detail::ForkGatedMutex> hold(m.faultLock);
    m.faults.push_back(detail::Fault{op, nth == 0 ? 1 : nth, 0, 0, false, true});
    m.armed = true;
}

void clearFaults() {
    detail::Monitor& m = detail::monitor();
    std::lock_guard<detail::ForkGatedMutex> hold(m.faultLock);
    m.faults.clear();
    m.armed = false;
}

uint64_t calls(Op op) {
    const int index = int(op);
    // The bounds are checked because an Op can be cast from any integer.
    if (index < 0 || index > int(Op::Any)) return 0;
    uint64_t total = 0;
    for (const detail::CounterShard& shard : detail::monitor().shards) total += shard.calls[index].load();
    return total;
}

// liveProxies is left alone: proxies alive now will still subtract themselves later, and a zeroed
// count would then go negative.
void resetCalls() {
    for (detail::CounterShard& shard : detail::monitor().shards) {
        for (auto& counter : shard.calls) counter = 0;
        shard.proxiesMade = 0;
    }
}

uint64_t proxiesMade() {
    uint64_t total = 0;
    for (const detail::CounterShard& shard : detail::monitor().shards) total += shard.proxiesMade.load();
    return total;
}

long liveProxies() {
    long total = 0; /* a shard alone may be negative: proxies may die on another thread */
    for (const detail::CounterShard& shard : detail::monitor().shards) total += shard.liveProxies.load();
    return total;
}

} // namespace qeld
