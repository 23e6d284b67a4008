/*
 * Record structures are described here as tables of members, each with its name, command-line
 * option, kind, width and offset. The functions at the end use one such row to read or write a
 * member through an untyped record pointer, so printing, decoding and option handling need no code
 * per structure. The row must come from the table of the structure that the pointer really
 * addresses, as nothing here can check it.
 */
#include "record_fields.h"

#include <cstring>

#include "Orvane.h"

// The row's name, width and offset all come from the one member named, so they cannot disagree. A
// null option marks a member with no command-line option.
#define NUMBER(Rec, member, option) {#member, option, FieldKind::Number, sizeof(Rec::member), offsetof(Rec, member)}
#define BLOCK(Rec, member, option) {#member, option, FieldKind::Block, sizeof(Rec::member), offsetof(Rec, member)}

namespace {

// Row order matters in these tables: decodeMembers takes the stored bytes in this order, so moving
// a row changes what each member receives.
const RecordField kMan[] = {
    NUMBER(man_rec, manWord, nullptr),    BLOCK(man_rec, manBlock1, nullptr),   BLOCK(man_rec, manBlock2, nullptr),
    BLOCK(man_rec, manBlock3, nullptr),   BLOCK(man_rec, manBlock4, nullptr),   NUMBER(man_rec, manShort1, nullptr),
    NUMBER(man_rec, manShort2, nullptr),  NUMBER(man_rec, manShort3, nullptr),  BLOCK(man_rec, manBlock5, nullptr),
};

const RecordField kInstall[] = {
    NUMBER(FruInstallRec, installWord1, "--word1"),  BLOCK(FruInstallRec, installBlock1, "--block1"),
    BLOCK(FruInstallRec, installBlock2, "--block2"), BLOCK(FruInstallRec, installBlock3, "--block3"),
    BLOCK(FruInstallRec, installBlock4, "--block4"), BLOCK(FruInstallRec, installBlock5, "--block5"),
    NUMBER(FruInstallRec, installShort1, "--short1"), NUMBER(FruInstallRec, installWord2, "--word2"),
    NUMBER(FruInstallRec, installWord3, "--word3"),  NUMBER(FruInstallRec, installShort2, "--short2"),
    BLOCK(FruInstallRec, installBlock6, "--block6"),
};

const RecordField kSoftError[] = {
    NUMBER(FruSoftErrRec, softErrWord, "--word"),
    NUMBER(FruSoftErrRec, softErrByte1, "--byte1"),
    NUMBER(FruSoftErrRec, softErrByte2, "--byte2"),
    BLOCK(FruSoftErrRec, softErrBlock, "--block"),
};

const RecordField kEco[] = {
    NUMBER(FruECOCurRec, ecoWord, nullptr),
    BLOCK(FruECOCurRec, ecoBlock, nullptr),
    NUMBER(FruECOCurRec, ecoShort1, nullptr),
    NUMBER(FruECOCurRec, ecoShort2, nullptr),
};

const RecordField kPowerEvent[] = {
    NUMBER(FruPowerEventRec, eventWord, "--word"),
    NUMBER(FruPowerEventRec, eventByte, "--byte"),
};

const RecordField kPowerSummary[] = {
    NUMBER(FruPowerSummaryRec, summaryWord1, "--word1"),
    NUMBER(FruPowerSummaryRec, summaryWord2, "--word2"),
    NUMBER(FruPowerSummaryRec, summaryWord3, "--word3"),
    NUMBER(FruPowerSummaryRec, summaryWord4, "--word4"),
};

const RecordField kTemperature[] = {
    NUMBER(FruTemperatureRec, historyWord, "--word"),   NUMBER(FruTemperatureRec, instance, "--instance"),
    NUMBER(FruTemperatureRec, historyByte1, "--byte1"), NUMBER(FruTemperatureRec, historyByte2, "--byte2"),
    NUMBER(FruTemperatureRec, historyByte3, "--byte3"), BLOCK(FruTemperatureRec, historyBlock, "--block"),
};

// N is deduced from the array, so a row added to a table is counted without further change.
template <size_t N>
constexpr RecordFields tableOf(const RecordField (&fields)[N]) {
    return RecordFields{fields, N};
}

} // namespace

const RecordFields kManFields = tableOf(kMan);
const RecordFields kInstallFields = tableOf(kInstall);
const RecordFields kSoftErrorFields = tableOf(kSoftError);
const RecordFields kEcoFields = tableOf(kEco);
const RecordFields kPowerEventFields = tableOf(kPowerEvent);
const RecordFields kPowerSummaryFields = tableOf(kPowerSummary);
const RecordFields kTemperatureFields = tableOf(kTemperature);

unsigned long long fieldMax(const RecordField& field) {
    // Width 1 gives 255 and width 2 gives 65535. Width 8 is handled apart because shifting a
    // 64-bit value by 64 is undefined.
    return field.width >= sizeof(unsigned long long) ? ~0ULL : (1ULL << (8 * field.width)) - 1;
}

unsigned long long fieldNumber(const void* record, const RecordField& field) {
    const unsigned char* at = static_cast<const unsigned char*>(record) + field.offset;
    switch (field.width) {
    case 1: return *at;
    // Copying through memcpy keeps the read valid at any alignment; the value is in the host's
    // byte order.
    case 2: { uint16_t v; std::memcpy(&v, at, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, at, 4); return v; }
    default: return 0;
    }
}

void setFieldNumber(void* record, const RecordField& field, unsigned long long value) {
    unsigned char* at = static_cast<unsigned char*>(record) + field.offset;
    // The casts keep only the low bits, so callers first limit the value to fieldMax. A width
    // other than 1, 2 or 4 leaves the record unchanged.
    switch (field.width) {
    case 1: *at = uint8_t(value); break;
    case 2: { uint16_t v = uint16_t(value); std::memcpy(at, &v, 2); break; }
    case 4: { uint32_t v = uint32_t(value); std::memcpy(at, &v, 4); break; }
    default: break;
    }
}

const uint8_t* fieldBytes(const void* record, const RecordField& field) {
    return static_cast<const uint8_t*>(record) + field.offset;
}

void setFieldBytes(void* record, const RecordField& field, const std::vector<uint8_t>& bytes) {
    // Copies field.width bytes whatever the vector's size, so bytes must hold at least that many.
    std::memcpy(static_cast<unsigned char*>(record) + field.offset, bytes.data(), field.width);
}
