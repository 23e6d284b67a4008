/*
 * Keeps the positions of a ring held in a record's payload: which slot is oldest, which is newest
 * and how many are filled. Reads and writes alike verify the control block first, then turn an
 * entry number or an update into a slot number. Entry bytes are never touched here, so the caller
 * moves them.
 */
#include "ring_buffer.h"

#include <cassert>

namespace orvane {

namespace {

/* Accepted by verifyIterCtrlInfo for one of the record kinds. */
bool acceptedByAnyKind(const unsigned char* payload) {
    // The caller passes no kind, so the block passes if its capacity fits one of the three.
    for (int kind : {RING_INSTALLATION, RING_POWER_EVENTS, RING_SOFT_ERRORS})
        if (verifyRingBlock(payload, kind) == FRU_SUCCESS)
            return true;
    return false;
}

} // namespace

void advanceRingBlock(unsigned char* payload) {
    /* A rejected block (capacity 0 among them) is never advanced: the
     * arithmetic below needs a capacity and a block inside it. */
    if (payload == nullptr || !acceptedByAnyKind(payload))
        return;
    const unsigned capacity = payload[RING_CAPACITY];
    unsigned first = payload[RING_FIRST];
    unsigned last = payload[RING_LAST];
    unsigned count = payload[RING_COUNT];
    // An empty ring restarts at slot 0, whatever positions it held.
    if (count == 0) {
        first = 0;
        last = 0;
        count = 1;
    } else {
        // With capacity 5, first 2, last 1 and count 5, the count stays 5, first becomes 3 and
        // last 2: the newest entry takes the oldest one's slot.
        if (++count > capacity) { /* full: the oldest entry is dropped */
            count = capacity;
            first = (first + 1) % capacity;
        }
        last = (last + 1) % capacity;
    }
    payload[RING_FIRST] = static_cast<unsigned char>(first);
    payload[RING_LAST] = static_cast<unsigned char>(last);
    payload[RING_COUNT] = static_cast<unsigned char>(count);
}

int ringEntrySlot(const unsigned char* payload, int kind, int entry, unsigned& slot) {
    if (verifyRingBlock(payload, kind) != FRU_SUCCESS) return FRU_BAD_ITER_CTRL_INFO;
    const int count = payload[RING_COUNT];
    if (count == 0) return FRU_NO_SUCH_ENTRY;
    if (entry == -1) {
        slot = payload[RING_LAST];
        return FRU_SUCCESS;
    }
    if (entry < 0 || entry >= count) return FRU_NO_SUCH_ENTRY;
    assert(payload[RING_CAPACITY] != 0); /* verified: a ring kind's capacity */
    // Entry 0 is the oldest; with first 3 and capacity 5, entry 2 wraps to slot 0.
    slot = (payload[RING_FIRST] + unsigned(entry)) % payload[RING_CAPACITY];
    return FRU_SUCCESS;
}

int ringEntryCount(const unsigned char* payload, int kind, int room, unsigned& count) {
    if (verifyRingBlock(payload, kind) != FRU_SUCCESS) return FRU_BAD_ITER_CTRL_INFO;
    const int stored = payload[RING_COUNT];
    // Compared as signed numbers, so a negative room fails even for an empty ring.
    if (stored > room) return FRU_BUFFER_TOO_SMALL;
    count = unsigned(stored);
    return FRU_SUCCESS;
}

int ringWriteSlot(unsigned char* payload, int kind, updateType type, unsigned& slot) {
    if (verifyRingBlock(payload, kind) != FRU_SUCCESS) return FRU_BAD_ITER_CTRL_INFO;
    if (type == APPEND_ENTRY) advanceRingBlock(payload);
    slot = payload[RING_LAST];
    assert(slot < payload[RING_CAPACITY]);
    return FRU_SUCCESS;
}

} // namespace orvane
