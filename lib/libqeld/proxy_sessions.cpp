/*
 * proxy_sessions.cpp - the table of live proxies' stores (proxy_sessions.h).
 *
 * An open-addressed table of kProxySessionSlots slots, probed linearly from
 * a hash of the address. A slot's key goes from free to a proxy's address
 * (compare-and-swap by the constructor), and back to "left" when the proxy
 * is destroyed; a "left" slot is reused by a later proxy but does not end
 * a probe, so a lookup walks the same slots its proxy's opening walked and
 * finds it where it was put. Proxies beyond the table go to a list under a
 * mutex; it is searched only while it holds any.
 */
#include "proxy_sessions.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>

#include "fork_gate.h"

namespace qeld {
namespace detail {
namespace {

constexpr uintptr_t kFree = 0;
constexpr uintptr_t kLeft = 1; /* no proxy lives at address 1 */

struct alignas(64) Slot { /* a cache line each: threads open and close their proxies apart */
    std::atomic<uintptr_t> key{kFree};
    std::atomic<ContainerStore*> store{nullptr};
};

struct Overflow {
    const void* proxy;
    ContainerStore* store;
    Overflow* next;
};

Slot gSlots[kProxySessionSlots];
ForkGatedMutex gOverflowLock; /* guards gOverflow */
Overflow* gOverflow = nullptr;
std::atomic<unsigned> gOverflowCount{0};

static_assert((kProxySessionSlots & (kProxySessionSlots - 1)) == 0, "a power of two, for the mask");

unsigned homeOf(uintptr_t key) {
    /* Fibonacci hashing: neighbouring stack addresses spread over the table. */
    return unsigned((uint64_t(key) * 0x9E3779B97F4A7C15ull) >> 52) & (kProxySessionSlots - 1);
}

bool claimSlot(uintptr_t key, ContainerStore* store) {
    for (unsigned i = 0, at = homeOf(key); i < kProxySessionSlots; ++i, at = (at + 1) & (kProxySessionSlots - 1)) {
        uintptr_t seen = gSlots[at].key.load(std::memory_order_relaxed);
        if (seen != kFree && seen != kLeft) continue;
        if (!gSlots[at].key.compare_exchange_strong(seen, key, std::memory_order_acq_rel)) continue;
        /* Only this proxy's own calls read it, and they follow its
         * construction (in its thread, or in one it was handed to). */
        gSlots[at].store.store(store, std::memory_order_release);
        return true;
    }
    return false;
}

Slot* slotOf(uintptr_t key) {
    for (unsigned i = 0, at = homeOf(key); i < kProxySessionSlots; ++i, at = (at + 1) & (kProxySessionSlots - 1)) {
        const uintptr_t seen = gSlots[at].key.load(std::memory_order_acquire);
        if (seen == key) return &gSlots[at];
        if (seen == kFree) return nullptr;
    }
    return nullptr;
}

} // namespace

void openProxySession(const void* proxy, ContainerStore* store) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(proxy);
    if (claimSlot(key, store)) return;
    Overflow* node = new (std::nothrow) Overflow{proxy, store, nullptr};
    if (node == nullptr) return; /* unknown: its calls are refused */
    std::lock_guard<ForkGatedMutex> hold(gOverflowLock);
    node->next = gOverflow;
    gOverflow = node;
    gOverflowCount.fetch_add(1, std::memory_order_release);
}

void closeProxySession(const void* proxy) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(proxy);
    if (Slot* slot = slotOf(key)) {
        slot->key.store(kLeft, std::memory_order_release);
        return;
    }
    if (gOverflowCount.load(std::memory_order_acquire) == 0) return;
    std::lock_guard<ForkGatedMutex> hold(gOverflowLock);
    for (Overflow** at = &gOverflow; *at != nullptr; at = &(*at)->next)
        if ((*at)->proxy == proxy) {
            Overflow* gone = *at;
            *at = gone->next;
            gOverflowCount.fetch_sub(1, std::memory_order_release);
            delete gone;
            return;
        }
}

ProxySession proxySession(const void* proxy) {
    const uintptr_t key = reinterpret_cast<uintptr_t>(proxy);
    if (const Slot* slot = slotOf(key)) return {true, slot->store.load(std::memory_order_acquire)};
    if (gOverflowCount.load(std::memory_order_acquire) == 0) return {false, nullptr};
    std::lock_guard<ForkGatedMutex> hold(gOverflowLock);
    for (const Overflow* node = gOverflow; node != nullptr; node = node->next)
        if (node->proxy == proxy) return {true, node->store};
    return {false, nullptr};
}

} // namespace detail
} // namespace qeld
