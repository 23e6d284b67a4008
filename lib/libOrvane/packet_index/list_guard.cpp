/*
 * list_guard.cpp - the hazard cells of the lookups (see list_guard.h).
 */
#include "list_guard.h"

#include <sched.h>

#include <cassert>

namespace orvane {
namespace {

constexpr int kCells = 1024;

HazardCell gCells[kCells];
std::atomic<int> gCellsInUse{0}; /* high-water mark: the cells a wait scans */

/* Gives the thread's cell back when the thread ends. */
struct CellOwner {
    HazardCell* cell = nullptr;
    ~CellOwner() {
        if (cell != nullptr)
            cell->owned.store(false, std::memory_order_release);
    }
};

} // namespace

__thread HazardCell* tHazardCell __attribute__((tls_model("initial-exec"))) = nullptr;

HazardCell* claimHazardCell() {
    static thread_local CellOwner owner;
    if (owner.cell != nullptr)
        return owner.cell; /* tHazardCell was just not set: cannot happen, but harmless */
    for (int i = 0; i < kCells; ++i) {
        bool expected = false;
        if (gCells[i].owned.load(std::memory_order_relaxed) ||
            !gCells[i].owned.compare_exchange_strong(expected, true, std::memory_order_acquire))
            continue;
        int inUse = gCellsInUse.load(std::memory_order_relaxed);
        while (inUse < i + 1 && !gCellsInUse.compare_exchange_weak(inUse, i + 1, std::memory_order_seq_cst)) {
        }
        owner.cell = &gCells[i];
        tHazardCell = owner.cell;
        return owner.cell;
    }
    return nullptr; /* every cell taken: this thread looks up under the lock */
}

void waitUntilUnguarded(const pktInfo* list) {
    if (list == nullptr)
        return;
    assert(tHazardCell == nullptr || tHazardCell->list.load() != list); /* never wait on one's own walk */
    /* The slot was cleared by a seq_cst store; these seq_cst loads follow it
     * in the single total order, so a lookup that still announces the list
     * is seen, and one that announces it later finds the slot cleared. */
    const int inUse = gCellsInUse.load(std::memory_order_seq_cst);
    for (int i = 0; i < inUse; ++i)
        while (gCells[i].list.load(std::memory_order_seq_cst) == list)
            sched_yield(); /* a walk of one list: short */
}

void forgetOtherWalksInChild() {
    for (HazardCell& cell : gCells) {
        cell.list.store(nullptr, std::memory_order_relaxed);
        if (&cell != tHazardCell)
            cell.owned.store(false, std::memory_order_relaxed);
    }
}

} // namespace orvane
