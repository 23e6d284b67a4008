#include "ring_buffer.h"

#include <cassert>

namespace orvane {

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
    slot = (payload[RING_FIRST] + unsigned(entry)) % payload[RING_CAPACITY];
    return FRU_SUCCESS;
}

int ringEntryCount(const unsigned char* payload, int kind, int room, unsigned& count) {
    if (verifyRingBlock(payload, kind) != FRU_SUCCESS) return FRU_BAD_ITER_CTRL_INFO;
    const int stored = payload[RING_COUNT];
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
