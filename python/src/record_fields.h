/*
 * record_fields.h - the members of the library's record structures as the
 * Python module sees them: for each structure, its members in declaration
 * order with their width and place, and whether a member is a number or a
 * byte block. The structures are converted to Python tuples in this order
 * and back, so the Python record classes are built from these tables and
 * nothing else names a member twice.
 *
 * Constant data and pure functions: safe from any thread; nothing here
 * touches Python objects.
 */
#ifndef ORVANE_PYTHON_RECORD_FIELDS_H
#define ORVANE_PYTHON_RECORD_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Orvane.h"

namespace orvane_python {

struct Member {
    const char* name;  /* the structure member's name */
    const char* brief; /* the keyword a writer also takes ("word" for eventWord) */
    bool number;       /* an unsigned integer in the host's order, else bytes */
    size_t width;
    size_t offset;
};

struct MemberTable {
    const char* record; /* the library's record name, "Power_EventsR" */
    const Member* members;
    size_t count;
};

#define ORVANE_NUMBER(Rec, m, brief) {#m, brief, true, sizeof(Rec::m), offsetof(Rec, m)}
#define ORVANE_BLOCK(Rec, m, brief) {#m, brief, false, sizeof(Rec::m), offsetof(Rec, m)}

inline constexpr Member kManMembers[] = {
    ORVANE_NUMBER(man_rec, manWord, "word"),     ORVANE_BLOCK(man_rec, manBlock1, "block1"),
    ORVANE_BLOCK(man_rec, manBlock2, "block2"),  ORVANE_BLOCK(man_rec, manBlock3, "block3"),
    ORVANE_BLOCK(man_rec, manBlock4, "block4"),  ORVANE_NUMBER(man_rec, manShort1, "short1"),
    ORVANE_NUMBER(man_rec, manShort2, "short2"), ORVANE_NUMBER(man_rec, manShort3, "short3"),
    ORVANE_BLOCK(man_rec, manBlock5, "block5"),
};
inline constexpr Member kInstallMembers[] = {
    ORVANE_NUMBER(FruInstallRec, installWord1, "word1"),   ORVANE_BLOCK(FruInstallRec, installBlock1, "block1"),
    ORVANE_BLOCK(FruInstallRec, installBlock2, "block2"),  ORVANE_BLOCK(FruInstallRec, installBlock3, "block3"),
    ORVANE_BLOCK(FruInstallRec, installBlock4, "block4"),  ORVANE_BLOCK(FruInstallRec, installBlock5, "block5"),
    ORVANE_NUMBER(FruInstallRec, installShort1, "short1"), ORVANE_NUMBER(FruInstallRec, installWord2, "word2"),
    ORVANE_NUMBER(FruInstallRec, installWord3, "word3"),   ORVANE_NUMBER(FruInstallRec, installShort2, "short2"),
    ORVANE_BLOCK(FruInstallRec, installBlock6, "block6"),
};
inline constexpr Member kPowerEventMembers[] = {
    ORVANE_NUMBER(FruPowerEventRec, eventWord, "word"),
    ORVANE_NUMBER(FruPowerEventRec, eventByte, "byte"),
};
inline constexpr Member kSoftErrorMembers[] = {
    ORVANE_NUMBER(FruSoftErrRec, softErrWord, "word"),   ORVANE_NUMBER(FruSoftErrRec, softErrByte1, "byte1"),
    ORVANE_NUMBER(FruSoftErrRec, softErrByte2, "byte2"), ORVANE_BLOCK(FruSoftErrRec, softErrBlock, "block"),
};
inline constexpr Member kPowerSummaryMembers[] = {
    ORVANE_NUMBER(FruPowerSummaryRec, summaryWord1, "word1"),
    ORVANE_NUMBER(FruPowerSummaryRec, summaryWord2, "word2"),
    ORVANE_NUMBER(FruPowerSummaryRec, summaryWord3, "word3"),
    ORVANE_NUMBER(FruPowerSummaryRec, summaryWord4, "word4"),
};
inline constexpr Member kTemperatureMembers[] = {
    ORVANE_NUMBER(FruTemperatureRec, historyWord, "word"),   ORVANE_NUMBER(FruTemperatureRec, instance, "instance"),
    ORVANE_NUMBER(FruTemperatureRec, historyByte1, "byte1"), ORVANE_NUMBER(FruTemperatureRec, historyByte2, "byte2"),
    ORVANE_NUMBER(FruTemperatureRec, historyByte3, "byte3"), ORVANE_BLOCK(FruTemperatureRec, historyBlock, "block"),
};
inline constexpr Member kEcoMembers[] = {
    ORVANE_NUMBER(FruECOCurRec, ecoWord, "word"),
    ORVANE_BLOCK(FruECOCurRec, ecoBlock, "block"),
    ORVANE_NUMBER(FruECOCurRec, ecoShort1, "short1"),
    ORVANE_NUMBER(FruECOCurRec, ecoShort2, "short2"),
};

#undef ORVANE_NUMBER
#undef ORVANE_BLOCK

template <size_t N>
constexpr MemberTable tableOf(const char* record, const Member (&members)[N]) {
    return MemberTable{record, members, N};
}

/* The table of each structure, by type. */
template <class Record> struct MembersOf;
template <> struct MembersOf<man_rec> { static constexpr MemberTable table = tableOf("ManR", kManMembers); };
template <> struct MembersOf<FruInstallRec> {
    static constexpr MemberTable table = tableOf("InstallationR", kInstallMembers);
};
template <> struct MembersOf<FruPowerEventRec> {
    static constexpr MemberTable table = tableOf("Power_EventsR", kPowerEventMembers);
};
template <> struct MembersOf<FruSoftErrRec> {
    static constexpr MemberTable table = tableOf("Soft_ErrorsR", kSoftErrorMembers);
};
template <> struct MembersOf<FruPowerSummaryRec> {
    static constexpr MemberTable table = tableOf("Power_SummaryR", kPowerSummaryMembers);
};
template <> struct MembersOf<FruTemperatureRec> {
    static constexpr MemberTable table = tableOf("Temperature_HistoryR", kTemperatureMembers);
};
template <> struct MembersOf<FruECOCurRec> { static constexpr MemberTable table = tableOf("ECO_CurrentR", kEcoMembers); };

/* A number member's value; members are at most 4 bytes wide. */
inline unsigned long numberAt(const void* record, const Member& m) {
    const unsigned char* at = static_cast<const unsigned char*>(record) + m.offset;
    switch (m.width) {
    case 1: return *at;
    case 2: { uint16_t v; std::memcpy(&v, at, 2); return v; }
    default: { uint32_t v; std::memcpy(&v, at, 4); return v; }
    }
}

inline void setNumberAt(void* record, const Member& m, unsigned long value) {
    unsigned char* at = static_cast<unsigned char*>(record) + m.offset;
    switch (m.width) {
    case 1: *at = uint8_t(value); break;
    case 2: { uint16_t v = uint16_t(value); std::memcpy(at, &v, 2); break; }
    default: { uint32_t v = uint32_t(value); std::memcpy(at, &v, 4); break; }
    }
}

} // namespace orvane_python

#endif
