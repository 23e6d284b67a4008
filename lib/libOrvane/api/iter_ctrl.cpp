/*
 * iter_ctrl.cpp - the public steps on the control block of an iterated
 * record's payload, over the ring rules of ring_buffer.h.
 */
#include "ring_buffer.h"

using namespace orvane;

int Orvane::verifyIterCtrlInfo(unsigned char* payload, int kind) {
    return payload == nullptr ? int(FRU_INVALID_ARG) : verifyRingBlock(payload, kind);
}

void Orvane::updateIterCtrlInfo(unsigned char* payload) {
    advanceRingBlock(payload);
}
