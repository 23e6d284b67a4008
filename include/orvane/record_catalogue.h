/*
 * record_catalogue.h - every fact of the records a FRU carries, written
 * once: the seven records (name, tag, payload, ring shape), the ten standard
 * packets, the six standard segments, and for each FRU kind the segments it
 * holds and where each record lives. Everything else reads it from here.
 *
 * Compile-time data and pure functions, installed with the library's
 * headers for the programs that speak of its records (the tool, tests,
 * fuzzers, benchmarks); safe from any thread.
 */
#ifndef ORVANE_RECORD_CATALOGUE_H
#define ORVANE_RECORD_CATALOGUE_H

#include <cstdint>

#include "Orvane.h"

namespace orvane {

/* ---- Records ---------------------------------------------------------- */

/* The records by number, in the order of their names' table below. The
 * record operations name their packet by number, so that a cached lookup
 * makes no string comparison; getPacketHandle maps a name onto it. */
enum RecordName : int {
    RECORD_MAN = 0,      /* "ManR" */
    RECORD_INSTALLATION, /* "InstallationR" */
    RECORD_POWER_EVENTS, /* "Power_EventsR" */
    RECORD_POWER_SUMMARY,/* "Power_SummaryR" */
    RECORD_TEMPERATURE,  /* "Temperature_HistoryR" */
    RECORD_SOFT_ERRORS,  /* "Soft_ErrorsR" */
    RECORD_ECO_CURRENT,  /* "ECO_CurrentR" */
    RECORD_NAMES         /* the number of records */
};

struct TagShape {
    int type;
    unsigned dense;
    unsigned payloadLength;
};

constexpr int kNoRing = -1;

struct RecordFacts {
    const char* name;
    TagShape tag;         /* its payload length is the record's size */
    int ringKind;         /* the kind verifyIterCtrlInfo takes, or kNoRing */
    unsigned capacity;    /* ring slots */
    unsigned entrySize;   /* bytes of one slot */
};

/* Indexed by RecordName, in the order getPacketHandle searches names. */
constexpr RecordFacts kRecords[RECORD_NAMES] = {
    {"ManR", {248, 1, 183}, kNoRing, 0, 0},
    {"InstallationR", {248, 1, 1099}, 0, 5, 219},
    {"Power_EventsR", {248, 1, 254}, 1, 50, 5},
    {"Power_SummaryR", {192, 2, 16}, kNoRing, 0, 0},
    {"Temperature_HistoryR", {240, 1, 32}, kNoRing, 0, 0},
    {"Soft_ErrorsR", {248, 1, 324}, 2, 20, 16},
    {"ECO_CurrentR", {192, 1, 16}, kNoRing, 0, 0},
};

constexpr unsigned payloadSize(RecordName r) { return kRecords[r].tag.payloadLength; }

/* The largest record payload: a buffer this big takes any of them. */
constexpr unsigned largestPayload() {
    unsigned largest = 0;
    for (const RecordFacts& r : kRecords)
        largest = r.tag.payloadLength > largest ? r.tag.payloadLength : largest;
    return largest;
}
constexpr unsigned kLargestPayload = largestPayload();

/* A ring's control block (first, last, count, capacity), then its slots. */
constexpr unsigned kRingHeader = 4;
/* The control block's bytes, one unsigned byte each: the slot of the oldest
 * entry, the slot of the newest, the entries stored, the slots there are. */
constexpr unsigned kRingFirst = 0;
constexpr unsigned kRingLast = 1;
constexpr unsigned kRingCount = 2;
constexpr unsigned kRingCapacity = 3;
static_assert(kRingCapacity < kRingHeader, "the control block holds its four bytes");

/* Where slot `slot` of a ring record's payload starts. */
constexpr unsigned ringSlotOffset(RecordName r, unsigned slot) { return kRingHeader + slot * kRecords[r].entrySize; }

constexpr bool ringShapesAdd() {
    for (const RecordFacts& r : kRecords)
        if (r.ringKind != kNoRing && kRingHeader + r.capacity * r.entrySize != r.tag.payloadLength)
            return false;
    return true;
}
static_assert(ringShapesAdd(), "a ring's payload is its control block and its slots");

/* The record whose ring kind is `kind`, or RECORD_NAMES. */
constexpr RecordName recordOfRingKind(int kind) {
    for (int r = 0; r < RECORD_NAMES; ++r)
        if (kRecords[r].ringKind == kind && kind != kNoRing)
            return RecordName(r);
    return RECORD_NAMES;
}

/* The ring kinds are 0, 1 and 2. */
constexpr int kRingKinds = 3;

struct RingCapacities {
    unsigned byKind[kRingKinds];
};

constexpr RingCapacities ringCapacities() {
    RingCapacities c{};
    for (int kind = 0; kind < kRingKinds; ++kind)
        c.byKind[kind] = kRecords[recordOfRingKind(kind)].capacity;
    return c;
}

/* A table, not a search: ring checks ask it on every cached call. */
constexpr RingCapacities kRingCapacities = ringCapacities();

/* The capacity a ring kind requires; 0 for a kind that is none. */
constexpr unsigned ringCapacity(int kind) {
    return kind >= 0 && kind < kRingKinds ? kRingCapacities.byKind[kind] : 0;
}

/* Payload byte of a temperature packet that holds its instance number; the
 * instances 0 to 4 are the standard ones. */
constexpr int kInstanceByte = 4;
constexpr int kTemperatureInstances = 5;
/* Bytes 8 to 11 of every temperature payload, as its writer stores them. */
constexpr int kTemperatureConstantByte = 8;
constexpr unsigned char kTemperatureConstant[4] = {0, 9, 10, 10};

/* ---- Standard packets ------------------------------------------------- */

constexpr int kStandardPackets = 10;

struct StandardPacketFacts {
    RecordName record;
    int instance; /* of a temperature packet; 0 for the others */
};

/* Indexed by Orvane::DFRUPacket. */
constexpr StandardPacketFacts kStandardPacketFacts[kStandardPackets] = {
    {RECORD_INSTALLATION, 0}, {RECORD_POWER_EVENTS, 0}, {RECORD_POWER_SUMMARY, 0}, {RECORD_TEMPERATURE, 0},
    {RECORD_TEMPERATURE, 1},  {RECORD_TEMPERATURE, 2},  {RECORD_TEMPERATURE, 3},   {RECORD_TEMPERATURE, 4},
    {RECORD_SOFT_ERRORS, 0},  {RECORD_ECO_CURRENT, 0},
};

constexpr const RecordFacts& recordOf(Orvane::DFRUPacket p) { return kRecords[kStandardPacketFacts[p].record]; }

constexpr bool isTemperatureSlot(int slot) {
    return slot >= Orvane::PKT_TEMPERATURE_0 && slot <= Orvane::PKT_TEMPERATURE_4;
}

/* ---- Standard segments ------------------------------------------------ */

constexpr int kStandardSegments = Orvane::SEG_FE + 1;
static_assert(sizeof(OrvaneSectionMaintenance::missingPackets) / sizeof(uint32_t) == kStandardSegments,
              "the preview's packets, by standard segment");

struct SegmentFacts {
    char name[3];
    uint32_t length; /* "PE" to "FE": their packets' tags and payloads, plus 5 */
};

/* Indexed by Orvane::DFRUSegment; every one carries kSegmentDescriptor. */
constexpr SegmentFacts kSegments[kStandardSegments] = {
    {"FD", 2949}, {"PE", 263}, {"PS", 23}, {"TH", 40}, {"CB", 145}, {"FE", 316},
};
constexpr uint32_t kSegmentDescriptor = 0x61B6;
/* The length of an "FD" of the current layout; any other is migrated. */
constexpr uint32_t kCurrentFDLength = kSegments[Orvane::SEG_FD].length;

/* ---- FRU kinds ---------------------------------------------------------- */

/* The kind's own segment beside "FD" to "TH": "FE" for kind 0, "CB" for
 * kinds 8 and 9; -1 for the others. */
constexpr int kindSegmentOf(uint8_t kind) {
    return kind == 0 ? Orvane::SEG_FE : kind == 8 || kind == 9 ? Orvane::SEG_CB : -1;
}

/* The standard packets a segment holds on a FRU of `kind`, in creation order. */
struct PacketList {
    const Orvane::DFRUPacket* packets;
    int count;
};

constexpr Orvane::DFRUPacket kFDPackets[] = {Orvane::PKT_INSTALLATION, Orvane::PKT_SOFT_ERRORS};
constexpr Orvane::DFRUPacket kPEPackets[] = {Orvane::PKT_POWER_EVENTS};
constexpr Orvane::DFRUPacket kPSPackets[] = {Orvane::PKT_POWER_SUMMARY};
constexpr Orvane::DFRUPacket kTHPackets[] = {Orvane::PKT_TEMPERATURE_0};
constexpr Orvane::DFRUPacket kCBPackets[] = {Orvane::PKT_TEMPERATURE_1, Orvane::PKT_TEMPERATURE_2,
                                             Orvane::PKT_TEMPERATURE_3, Orvane::PKT_TEMPERATURE_4};
constexpr Orvane::DFRUPacket kFEPackets[] = {Orvane::PKT_POWER_EVENTS, Orvane::PKT_POWER_SUMMARY,
                                             Orvane::PKT_TEMPERATURE_0};

constexpr PacketList requiredPackets(Orvane::DFRUSegment seg, uint8_t kind) {
    switch (seg) {
    case Orvane::SEG_FD: return {kFDPackets, 2};
    case Orvane::SEG_PE: return {kPEPackets, 1};
    case Orvane::SEG_PS: return {kPSPackets, 1};
    case Orvane::SEG_TH: return {kTHPackets, 1};
    case Orvane::SEG_CB: return {kCBPackets, kind == 8 ? 4 : kind == 9 ? 2 : 0};
    case Orvane::SEG_FE: return {kFEPackets, 3};
    }
    return {nullptr, 0};
}

/* Whether a segment of the standard layout holds `slot` on a FRU of `kind`
 * ("ECO_CurrentR" is never created, but "FD" keeps it). */
constexpr bool segmentHolds(Orvane::DFRUSegment seg, uint8_t kind, int slot) {
    if (seg == Orvane::SEG_FD && slot == Orvane::PKT_ECO_CURRENT)
        return true;
    const PacketList list = requiredPackets(seg, kind);
    for (int i = 0; i < list.count; ++i)
        if (list.packets[i] == slot)
            return true;
    return false;
}

/* The temperature slot an instance number fills in a segment, or -1. */
constexpr int temperatureSlotIn(Orvane::DFRUSegment seg, unsigned instance) {
    if (seg == Orvane::SEG_FD || seg == Orvane::SEG_TH || seg == Orvane::SEG_FE)
        return instance == 0 ? Orvane::PKT_TEMPERATURE_0 : -1;
    if (seg == Orvane::SEG_CB && instance >= 1 && instance < unsigned(kTemperatureInstances))
        return Orvane::PKT_TEMPERATURE_0 + int(instance);
    return -1;
}

/* The container of kind 0 with first index 1 keeps its power events, power
 * summary and temperatures in "FE". */
constexpr bool keepsRecordsInFE(ContainerInfo_t ci) { return ci.kind == 0 && ci.index1 == 1; }

/* The segment a record's readers look in on a FRU: a standard segment's
 * name, "SD" for "ManR", or null (any segment) for "ECO_CurrentR". */
constexpr const char* recordSegment(ContainerInfo_t ci, RecordName r, int instance) {
    switch (r) {
    case RECORD_MAN: return "SD";
    case RECORD_ECO_CURRENT: return nullptr;
    case RECORD_INSTALLATION:
    case RECORD_SOFT_ERRORS: return kSegments[Orvane::SEG_FD].name;
    default: break;
    }
    if (keepsRecordsInFE(ci))
        return kSegments[Orvane::SEG_FE].name;
    if (r == RECORD_POWER_EVENTS)
        return kSegments[Orvane::SEG_PE].name;
    if (r == RECORD_POWER_SUMMARY)
        return kSegments[Orvane::SEG_PS].name;
    const bool onBoard = (ci.kind == 8 || ci.kind == 9) && instance != 0;
    return kSegments[onBoard ? Orvane::SEG_CB : Orvane::SEG_TH].name;
}

/* The standard segment a standard packet belongs in on this FRU, or -1 when
 * the FRU's layout has no place for it. */
constexpr int homeSegmentOf(ContainerInfo_t ci, int slot) {
    if (slot == Orvane::PKT_ECO_CURRENT)
        return Orvane::SEG_FD;
    const char* name = recordSegment(ci, kStandardPacketFacts[slot].record, kStandardPacketFacts[slot].instance);
    for (int s = 0; s < kStandardSegments; ++s)
        if (name != nullptr && name[0] == kSegments[s].name[0] && name[1] == kSegments[s].name[1]) {
            const bool onFru = s <= Orvane::SEG_TH || s == kindSegmentOf(ci.kind);
            return onFru && segmentHolds(Orvane::DFRUSegment(s), ci.kind, slot) ? s : -1;
        }
    return -1;
}

} // namespace orvane

#endif
