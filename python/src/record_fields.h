/*
 * record_fields.h - the members of the library's record structures as the
 * Python module sees them: the library's own member table
 * (orvaneRecordShape, in declaration order: name, width, place, number or
 * byte block), plus the one thing the Python layer adds, the short keyword
 * a writer takes beside the member's name. The structures are converted to
 * Python tuples in this order and back, and the Python record classes are
 * built from these tables, so a record the library gains needs nothing here.
 *
 * membersOf builds a record's table once, on first use (the C++ runtime
 * serialises that); afterwards the tables are constant and any thread may
 * read them. Nothing here touches Python objects.
 */
#ifndef ORVANE_PYTHON_RECORD_FIELDS_H
#define ORVANE_PYTHON_RECORD_FIELDS_H

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Orvane.h"
#include "record_catalogue.h"
#include "record_payloads.h"

namespace orvane_python {

struct Member {
    const char* name;    /* the structure member's name, the library's */
    std::string keyword; /* the keyword a writer also takes ("word" for eventWord) */
    bool number;         /* an unsigned integer in the host's order, else bytes */
    size_t width;
    size_t offset;
};

struct MemberTable {
    const char* record;    /* the library's record name, "Power_EventsR" */
    size_t structSize = 0; /* sizeof the record structure */
    std::vector<Member> members;
};

/* A member's keyword is the last word of its name, lower-cased:
 * "installWord1" is also set as word1, "softErrBlock" as block, "instance"
 * as instance. Within a record these are unique, which the package's tests
 * hold the library's tables to. */
inline std::string keywordOf(const char* member) {
    const char* word = member;
    for (const char* c = member; *c; ++c)
        if (std::isupper(static_cast<unsigned char>(*c))) word = c;
    std::string keyword;
    for (const char* c = word; *c; ++c) keyword += char(std::tolower(static_cast<unsigned char>(*c)));
    return keyword;
}

inline MemberTable tableFromLibrary(orvane::RecordName record) {
    MemberTable table;
    table.record = orvane::kRecords[record].name;
    OrvaneRecordShape shape{};
    if (orvaneRecordShape(record, &shape) != FRU_SUCCESS) return table;
    table.structSize = shape.structSize;
    for (uint32_t i = 0; i < shape.memberCount; ++i) {
        const OrvaneRecordMember& m = shape.members[i];
        table.members.push_back(
            {m.name, keywordOf(m.name), m.kind == ORVANE_MEMBER_NUMBER, size_t(m.width), size_t(m.structOffset)});
    }
    return table;
}

/* The table of a record, built on first use and kept for the process' life. */
inline const MemberTable& membersOf(orvane::RecordName record) {
    static const struct Tables {
        MemberTable byRecord[orvane::RECORD_NAMES];
        Tables() {
            for (int r = 0; r < orvane::RECORD_NAMES; ++r) byRecord[r] = tableFromLibrary(orvane::RecordName(r));
        }
    } tables;
    return tables.byRecord[record];
}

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
