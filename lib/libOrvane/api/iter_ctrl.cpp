#include "ring_buffer.h"

using namespace orvane;

namespace {

/* Accepted by verifyIterCtrlInfo for one of the record kinds. */
bool acceptedByAnyKind(const unsigned char* payload) {
    for (int kind : {RING_INSTALLATION, RING_POWER_EVENTS, RING_SOFT_ERRORS})
        if (verifyRingBlock(payload, kind) == FRU_SUCCESS)
            return true;
    return false;
}

} // namespace


int Orvane::verifyIterCtrlInfo(unsigned char* payload, int kind) {
    return payload == nullptr ? int(FRU_INVALID_ARG) : verifyRingBlock(payload, kind);
}

void Orvane::updateIterCtrlInfo(unsigned char* payload) {
    advanceRingBlock(payload);
}

void orvane::advanceRingBlock(unsigned char* payload) {
    /* A rejected block (capacity 0 among them) is never advanced: the
     * arithmetic below needs a capacity and a block inside it. */
    if (payload == nullptr || !acceptedByAnyKind(payload))
        return;
    const unsigned capacity = payload[RING_CAPACITY];
    unsigned first = payload[RING_FIRST];
    unsigned last = payload[RING_LAST];
    unsigned count = payload[RING_COUNT];
    if (count == 0) {
        first = 0;
        last = 0;
        count = 1;
    } else {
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
