/*
 * packet_check.cpp - the standard packets of each standard segment: their
 * initial payloads, the append of one standard packet (fresh or from
 * salvaged bytes), and the completion of a segment, or of a section's
 * segment list, with the standard packets it lacks.
 *
 * Only presence counts: a present packet is never rewritten. Every append
 * replaces the caller's segment handle with the one the daemon returns, so
 * later calls on that segment use a current handle. Runs under the
 * container slot's lock of the enumeration; no lock of its own.
 */
#include <cstring>
#include <memory>
#include <new>

#include "Orvane.h"
#include "standard_layout.h"

using namespace orvane;

namespace {

constexpr int kPayloadBufferBytes = 2048;
constexpr int kNoRing = -1;

/* A standard packet's payload and, for a ring record, its control block. */
struct StandardPacket {
    unsigned payloadLength;
    int ringKind;           /* verifyIterCtrlInfo kind, or kNoRing */
    unsigned char capacity; /* ring slots of a fresh control block */
};

const StandardPacket kPacketShapes[kStandardPackets] = {
    {1099, 0, 5},       /* PKT_INSTALLATION */
    {254, 1, 50},       /* PKT_POWER_EVENTS */
    {16, kNoRing, 0},   /* PKT_POWER_SUMMARY */
    {32, kNoRing, 0},   /* PKT_TEMPERATURE_0 */
    {32, kNoRing, 0},   /* PKT_TEMPERATURE_1 */
    {32, kNoRing, 0},   /* PKT_TEMPERATURE_2 */
    {32, kNoRing, 0},   /* PKT_TEMPERATURE_3 */
    {32, kNoRing, 0},   /* PKT_TEMPERATURE_4 */
    {324, 2, 20},       /* PKT_SOFT_ERRORS */
    {16, kNoRing, 0},   /* PKT_ECO_CURRENT */
};

constexpr int kRingCapacityByte = 3;
/* Bytes 8 to 11 of every temperature payload, as the temperature writer stores them. */
const unsigned char kTemperatureConstant[4] = {0, 9, 10, 10};
constexpr int kTemperatureConstantByte = 8;

void buildInitialPayload(Orvane::DFRUPacket pkt, unsigned char* payload) {
    const StandardPacket& standard = kPacketShapes[pkt];
    std::memset(payload, 0, standard.payloadLength);
    if (standard.ringKind != kNoRing)
        payload[kRingCapacityByte] = standard.capacity;
    if (isTemperatureSlot(pkt))
        std::memcpy(payload + kTemperatureConstantByte, kTemperatureConstant, sizeof kTemperatureConstant);
}

/* Salvaged ring bytes are taken only with a sound control block: a broken
 * one would make every later read of the record fail. */
bool salvageUsable(Orvane::DFRUPacket pkt, const unsigned char* salvaged) {
    if (salvaged == nullptr)
        return false;
    const int kind = kPacketShapes[pkt].ringKind;
    return kind == kNoRing || Orvane::verifyIterCtrlInfo(salvaged, kind) == FRU_SUCCESS;
}

} // namespace

unsigned orvane::standardPayloadLength(Orvane::DFRUPacket pkt) {
    return kPacketShapes[pkt].payloadLength;
}

void orvane::buildStandardPayload(Orvane::DFRUPacket pkt, const unsigned char* salvaged, unsigned char* payload) {
    if (salvageUsable(pkt, salvaged))
        std::memcpy(payload, salvaged, kPacketShapes[pkt].payloadLength);
    else
        buildInitialPayload(pkt, payload);
    if (isTemperatureSlot(pkt))
        payload[kInstanceByte] = static_cast<unsigned char>(pkt - Orvane::PKT_TEMPERATURE_0);
}

namespace {

/* The packets a segment must hold, in creation order. */
struct PacketList {
    const Orvane::DFRUPacket* packets;
    int count;
};

PacketList requiredPackets(Orvane::DFRUSegment seg, uint8_t fruKind) {
    static const Orvane::DFRUPacket kFD[] = {Orvane::PKT_INSTALLATION, Orvane::PKT_SOFT_ERRORS};
    static const Orvane::DFRUPacket kPE[] = {Orvane::PKT_POWER_EVENTS};
    static const Orvane::DFRUPacket kPS[] = {Orvane::PKT_POWER_SUMMARY};
    static const Orvane::DFRUPacket kTH[] = {Orvane::PKT_TEMPERATURE_0};
    static const Orvane::DFRUPacket kCB[] = {Orvane::PKT_TEMPERATURE_1, Orvane::PKT_TEMPERATURE_2,
                                             Orvane::PKT_TEMPERATURE_3, Orvane::PKT_TEMPERATURE_4};
    static const Orvane::DFRUPacket kFE[] = {Orvane::PKT_POWER_EVENTS, Orvane::PKT_POWER_SUMMARY,
                                             Orvane::PKT_TEMPERATURE_0};
    switch (seg) {
    case Orvane::SEG_FD: return {kFD, 2};
    case Orvane::SEG_PE: return {kPE, 1};
    case Orvane::SEG_PS: return {kPS, 1};
    case Orvane::SEG_TH: return {kTH, 1};
    case Orvane::SEG_CB: return {kCB, fruKind == 8 ? 4 : fruKind == 9 ? 2 : 0};
    case Orvane::SEG_FE: return {kFE, 3};
    }
    return {nullptr, 0};
}

/* Segments whose creations take salvaged bytes. "FD" is among them so that
 * a record whose restore by segment check failed is still written from the
 * bytes at hand rather than replaced by an empty one. */
bool offersSalvage(Orvane::DFRUSegment seg) {
    return seg == Orvane::SEG_FD || seg == Orvane::SEG_PE || seg == Orvane::SEG_PS || seg == Orvane::SEG_TH;
}

/* The temperature slot an instance number marks present in a segment, or -1. */
int temperatureSlotIn(Orvane::DFRUSegment seg, unsigned instance) {
    if (seg == Orvane::SEG_FD || seg == Orvane::SEG_TH || seg == Orvane::SEG_FE)
        return instance == 0 ? Orvane::PKT_TEMPERATURE_0 : -1;
    if (seg == Orvane::SEG_CB && instance >= 1 && instance < unsigned(kTemperatureInstances))
        return Orvane::PKT_TEMPERATURE_0 + int(instance);
    return -1;
}

/* Marks the standard slots a segment's packets fill; -1 when a temperature
 * packet cannot be read. */
int markPresent(const Orvane& o, FRUContainerProxy& proxy, Orvane::DFRUSegment seg, const packet_t* packets,
                int count, std::bitset<10>& present) {
    for (int i = 0; i < count; ++i) {
        int slot = -1;
        if (isTemperatureTag(o, packets[i].tag)) {
            unsigned char payload[32] = {};
            int length = 0;
            if (proxy.getPayload(packets[i].handle, payload, int(sizeof payload), length) != 0)
                return FRU_INVALID_ARG;
            slot = temperatureSlotIn(seg, payload[kInstanceByte]);
        } else {
            slot = firstSlotWithTag(o, packets[i].tag);
        }
        if (slot >= 0)
            present.set(size_t(slot));
    }
    return FRU_SUCCESS;
}

} // namespace

int Orvane::createPacketTemplate(unsigned long long& segHdl, const DFRUPacket pkt, unsigned char* salvaged) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    if (pkt < PKT_INSTALLATION || pkt > PKT_ECO_CURRENT)
        return FRU_INVALID_ARG;
    packet_t descriptor{};
    descriptor.tag = *_pktTags[pkt];
    unsigned char payload[kPayloadBufferBytes];
    buildStandardPayload(pkt, salvaged, payload);
    const int rc = proxy.appendPacket(segHdl, &descriptor, payload, kPacketShapes[pkt].payloadLength, segHdl);
    return rc == 0 ? FRU_SUCCESS : mapQELDErr(rc);
}

int Orvane::checkPackets(ContainerInfo_t ci, unsigned long long& segHdl, const DFRUSegment seg,
                         std::bitset<10>& salvaged, unsigned char** bufs, const int /*numBufs*/) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    std::bitset<10> present;

    int count = 0;
    int rc = proxy.getNumPackets(segHdl, count);
    if (rc != 0)
        return rc;
    std::unique_ptr<packet_t[]> packets;
    if (count > 0) {
        packets.reset(new (std::nothrow) packet_t[count]);
        if (!packets)
            return FRU_INVALID_ARG;
        const int capacity = count;
        if (proxy.getPackets(segHdl, packets.get(), capacity, capacity * int(sizeof(packet_t)), count) != 0)
            return FRU_INVALID_ARG;
        if (count > capacity)
            count = capacity;
        rc = markPresent(*this, proxy, seg, packets.get(), count, present);
        if (rc != 0)
            return rc;
    }

    const PacketList required = requiredPackets(seg, ci.kind);
    for (int i = 0; i < required.count && rc == 0; ++i) {
        const DFRUPacket pkt = required.packets[i];
        if (present.test(pkt))
            continue;
        unsigned char* data = offersSalvage(seg) && salvaged.test(pkt) ? bufs[pkt] : nullptr;
        rc = createPacketTemplate(segHdl, pkt, data);
    }
    /* "ECO_CurrentR" is never required, but salvaged bytes of it must not be
     * dropped when its restore by segment check failed. */
    if (rc == 0 && seg == SEG_FD && salvaged.test(PKT_ECO_CURRENT) && !present.test(PKT_ECO_CURRENT))
        rc = createPacketTemplate(segHdl, PKT_ECO_CURRENT, bufs[PKT_ECO_CURRENT]);
    return rc;
}

int Orvane::checkPackets(ContainerInfo_t ci, segment_t* segs, int numSegs, std::bitset<10>& salvaged,
                         unsigned char** bufs, const int numBufs) {
    if (segs == nullptr && numSegs > 0)
        return FRU_INVALID_ARG;
    int rc = 0;
    for (int i = 0; i < numSegs && rc == 0; ++i) {
        const int seg = standardSegmentOf(segs[i].name);
        if (seg >= 0)
            rc = checkPackets(ci, segs[i].handle, DFRUSegment(seg), salvaged, bufs, numBufs);
    }
    return rc;
}
