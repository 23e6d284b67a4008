/*
 * list_guard.h - lookups walk a container's cached packet list without the
 * slot lock; a list taken out of its slot is freed only once no lookup that
 * may have seen it still walks it.
 *
 * Scheme (hazard pointers): each thread owns one hazard cell, on a cache
 * line of its own. A lookup loads the slot's list, announces it in its cell,
 * and loads the slot again: when the slot still holds it, the list is safe
 * to walk until the lookup clears its cell. Whoever takes a list out of a
 * slot (under the slot lock) waits, after the slot is cleared, until no cell
 * announces that list, and frees it then. A lookup thus writes only its own
 * thread's cell and reads the slot: no lock and no shared line written.
 *
 * Threads beyond the number of cells get none: they look up under the
 * slot lock, as a list is built.
 *
 * Thread safety: any thread; a ListGuard belongs to the thread that made it.
 * Every store to a slot's list pointer goes through publishList.
 */
#ifndef ORVANE_LIST_GUARD_H
#define ORVANE_LIST_GUARD_H

#include <atomic>

#include "Orvane.h"

namespace orvane {

/* The list a slot holds now (null: none cached). */
inline pktInfo* publishedList(pktInfo* const& slotList) {
    return __atomic_load_n(&slotList, __ATOMIC_ACQUIRE);
}

/* Puts a list into a slot, or takes it out (null); under the slot lock. */
inline void publishList(pktInfo*& slotList, pktInfo* list) {
    __atomic_store_n(&slotList, list, __ATOMIC_SEQ_CST);
}

struct alignas(64) HazardCell {
    std::atomic<const pktInfo*> list{nullptr};
    std::atomic<bool> owned{false};
};

/* The calling thread's cell, claimed on its first lookup; null when every
 * cell is taken. In the initial TLS block: a lookup makes no TLS call. */
extern __thread HazardCell* tHazardCell __attribute__((tls_model("initial-exec")));
HazardCell* claimHazardCell();

class ListGuard {
public:
    /* Protects the list the slot holds, when this thread has a cell. */
    explicit ListGuard(pktInfo* const& slotList) : _cell(tHazardCell) {
        if (_cell == nullptr && (_cell = claimHazardCell()) == nullptr)
            return;
        const pktInfo* seen = publishedList(slotList);
        while (seen != nullptr) {
            _cell->list.store(seen, std::memory_order_seq_cst);
            const pktInfo* again = __atomic_load_n(&slotList, __ATOMIC_SEQ_CST);
            if (again == seen)
                break;
            seen = again;
        }
        _list = seen;
        if (seen == nullptr)
            _cell->list.store(nullptr, std::memory_order_release);
    }
    ~ListGuard() {
        if (_list != nullptr)
            _cell->list.store(nullptr, std::memory_order_release);
    }
    ListGuard(const ListGuard&) = delete;
    ListGuard& operator=(const ListGuard&) = delete;

    /* False: no cell for this thread; look up under the slot lock. */
    bool protecting() const { return _cell != nullptr; }
    /* The protected list; null when the slot holds none. */
    const pktInfo* list() const { return _list; }

private:
    HazardCell* _cell;
    const pktInfo* _list = nullptr;
};

/* Waits until no lookup walks `list`, which no slot holds any more. */
void waitUntilUnguarded(const pktInfo* list);

/* In a forked child (process_fork.cpp): the cells of the parent's other
 * threads, which walk nothing here, given up, so that no wait waits for
 * them; the forking thread keeps its own. */
void forgetOtherWalksInChild();

} // namespace orvane

#endif
