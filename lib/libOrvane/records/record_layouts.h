/*
 * record_layouts.h - the payload layout of each of the seven records,
 * written once: the readers and writers (`*_record.cpp`), the public payload
 * codec and its member table (record_payloads.h) all expand these lists.
 *
 * Each list names its moves through three macros the user supplies:
 *   NUMBER(member, offset)  an integer member, big-endian in the payload
 *   BLOCK(member, offset)   a byte array, copied unchanged
 *   CONSTANT(offset)        the temperature history's fixed bytes
 * Offsets are within the payload, or for a ring record within one slot.
 * RecordLayout checks at compile time that the moves tile the payload.
 *
 * Thread safety: types and constant data only.
 */
#ifndef ORVANE_RECORD_LAYOUTS_H
#define ORVANE_RECORD_LAYOUTS_H

#include "Orvane.h"
#include "record_catalogue.h"
#include "record_layout.h"
#include "ring_buffer.h"

#define ORVANE_MAN_MEMBERS(NUMBER, BLOCK, CONSTANT)                                                           \
    NUMBER(manWord, 0) BLOCK(manBlock1, 4) BLOCK(manBlock2, 84) BLOCK(manBlock3, 148) BLOCK(manBlock4, 155)    \
    NUMBER(manShort1, 161) NUMBER(manShort2, 163) NUMBER(manShort3, 165) BLOCK(manBlock5, 167)

#define ORVANE_INSTALLATION_MEMBERS(NUMBER, BLOCK, CONSTANT)                                                    \
    NUMBER(installWord1, 0) BLOCK(installBlock1, 4) BLOCK(installBlock2, 132) BLOCK(installBlock3, 139)        \
    BLOCK(installBlock4, 145) BLOCK(installBlock5, 147) NUMBER(installShort1, 167) NUMBER(installWord2, 169)   \
    NUMBER(installWord3, 173) NUMBER(installShort2, 177) BLOCK(installBlock6, 179)

#define ORVANE_POWER_EVENT_MEMBERS(NUMBER, BLOCK, CONSTANT) NUMBER(eventWord, 0) NUMBER(eventByte, 4)

#define ORVANE_POWER_SUMMARY_MEMBERS(NUMBER, BLOCK, CONSTANT)                                                   \
    NUMBER(summaryWord1, 0) NUMBER(summaryWord2, 4) NUMBER(summaryWord3, 8) NUMBER(summaryWord4, 12)

#define ORVANE_TEMPERATURE_MEMBERS(NUMBER, BLOCK, CONSTANT)                                                     \
    NUMBER(historyWord, 0) NUMBER(instance, 4) NUMBER(historyByte1, 5) NUMBER(historyByte2, 6)                 \
    NUMBER(historyByte3, 7) CONSTANT(8) BLOCK(historyBlock, 12)

#define ORVANE_SOFT_ERROR_MEMBERS(NUMBER, BLOCK, CONSTANT)                                                      \
    NUMBER(softErrWord, 0) NUMBER(softErrByte1, 4) NUMBER(softErrByte2, 5) BLOCK(softErrBlock, 6)

#define ORVANE_ECO_MEMBERS(NUMBER, BLOCK, CONSTANT)                                                             \
    NUMBER(ecoWord, 0) BLOCK(ecoBlock, 4) NUMBER(ecoShort1, 12) NUMBER(ecoShort2, 14)

/* The moves of RecordLayout, each after a comma that follows the size. */
#define ORVANE_MOVE_NUMBER(member, offset) , ::orvane::Member<&Rec::member, offset>
#define ORVANE_MOVE_BLOCK(member, offset) , ::orvane::Bytes<&Rec::member, offset>
#define ORVANE_MOVE_CONSTANT(offset)                                                                            \
    , ::orvane::Constant<offset, ::orvane::kTemperatureConstant[0], ::orvane::kTemperatureConstant[1],         \
                         ::orvane::kTemperatureConstant[2], ::orvane::kTemperatureConstant[3]>
#define ORVANE_MOVES(LIST) LIST(ORVANE_MOVE_NUMBER, ORVANE_MOVE_BLOCK, ORVANE_MOVE_CONSTANT)

namespace orvane {

/* Per record: its structure, its record name, and either Layout (a payload
 * read and written whole) or Ring (a control block and slots). */
struct ManPayload {
    using Rec = man_rec;
    static constexpr RecordName record = RECORD_MAN;
    using Layout = RecordLayout<payloadSize(RECORD_MAN) ORVANE_MOVES(ORVANE_MAN_MEMBERS)>;
};

struct InstallationPayload {
    using Rec = FruInstallRec;
    static constexpr RecordName record = RECORD_INSTALLATION;
    using Ring = RingLayout<RING_INSTALLATION,
                            RecordLayout<kRecords[RECORD_INSTALLATION].entrySize ORVANE_MOVES(ORVANE_INSTALLATION_MEMBERS)>>;
    static_assert(Ring::size == payloadSize(record), "InstallationR payload");
};

struct PowerEventPayload {
    using Rec = FruPowerEventRec;
    static constexpr RecordName record = RECORD_POWER_EVENTS;
    using Ring = RingLayout<RING_POWER_EVENTS,
                            RecordLayout<kRecords[RECORD_POWER_EVENTS].entrySize ORVANE_MOVES(ORVANE_POWER_EVENT_MEMBERS)>>;
    static_assert(Ring::size == payloadSize(record), "Power_EventsR payload");
};

struct PowerSummaryPayload {
    using Rec = FruPowerSummaryRec;
    static constexpr RecordName record = RECORD_POWER_SUMMARY;
    using Layout = RecordLayout<payloadSize(RECORD_POWER_SUMMARY) ORVANE_MOVES(ORVANE_POWER_SUMMARY_MEMBERS)>;
};

struct TemperaturePayload {
    using Rec = FruTemperatureRec;
    static constexpr RecordName record = RECORD_TEMPERATURE;
    static_assert(kTemperatureConstantByte == 8, "the constant bytes' offset in ORVANE_TEMPERATURE_MEMBERS");
    using Layout = RecordLayout<payloadSize(RECORD_TEMPERATURE) ORVANE_MOVES(ORVANE_TEMPERATURE_MEMBERS)>;
};

struct SoftErrorPayload {
    using Rec = FruSoftErrRec;
    static constexpr RecordName record = RECORD_SOFT_ERRORS;
    using Ring = RingLayout<RING_SOFT_ERRORS,
                            RecordLayout<kRecords[RECORD_SOFT_ERRORS].entrySize ORVANE_MOVES(ORVANE_SOFT_ERROR_MEMBERS)>>;
    static_assert(Ring::size == payloadSize(record), "Soft_ErrorsR payload");
};

struct EcoPayload {
    using Rec = FruECOCurRec;
    static constexpr RecordName record = RECORD_ECO_CURRENT;
    using Layout = RecordLayout<payloadSize(RECORD_ECO_CURRENT) ORVANE_MOVES(ORVANE_ECO_MEMBERS)>;
};

} // namespace orvane

#endif
