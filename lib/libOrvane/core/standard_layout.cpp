/*
 * standard_layout.cpp - the payloads of the standard packets (see
 * standard_layout.h): their lengths, and what a packet is created with,
 * fresh or from salvaged bytes.
 */
#include "standard_layout.h"

#include <cstring>

#include "ring_buffer.h"

using namespace orvane;

namespace {

constexpr int kRingCapacityByte = 3;

void buildInitialPayload(Orvane::DFRUPacket pkt, unsigned char* payload) {
    const RecordFacts& record = recordOf(pkt);
    std::memset(payload, 0, record.tag.payloadLength);
    if (record.ringKind != kNoRing)
        payload[kRingCapacityByte] = static_cast<unsigned char>(record.capacity);
    if (isTemperatureSlot(pkt))
        std::memcpy(payload + kTemperatureConstantByte, kTemperatureConstant, sizeof kTemperatureConstant);
}

/* Salvaged ring bytes are taken only with a sound control block: a broken
 * one would make every later read of the record fail. */
bool salvageUsable(Orvane::DFRUPacket pkt, const unsigned char* salvaged) {
    if (salvaged == nullptr)
        return false;
    const int kind = recordOf(pkt).ringKind;
    return kind == kNoRing || verifyRingBlock(salvaged, kind) == FRU_SUCCESS;
}

} // namespace

unsigned orvane::standardPayloadLength(Orvane::DFRUPacket pkt) {
    return recordOf(pkt).tag.payloadLength;
}

void orvane::buildStandardPayload(Orvane::DFRUPacket pkt, const unsigned char* salvaged, unsigned char* payload) {
    if (salvageUsable(pkt, salvaged))
        std::memcpy(payload, salvaged, recordOf(pkt).tag.payloadLength);
    else
        buildInitialPayload(pkt, payload);
    if (isTemperatureSlot(pkt))
        payload[kInstanceByte] = static_cast<unsigned char>(pkt - Orvane::PKT_TEMPERATURE_0);
}
