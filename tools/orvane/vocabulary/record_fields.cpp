/*
 * Builds, on first use, a table of rows for each record from the library's member descriptions,
 * then reads and writes members of a record structure through a row's offset and width.
 * recordFields hands out views into those tables, so the rows and option strings must stay where
 * they are once built. The accessors take an untyped pointer, so the caller must pass a row of
 * that same record.
 */
#include "record_fields.h"

#include <cctype>
#include <cstring>
#include <string>

#include "Orvane.h"
#include "record_catalogue.h" /* the library's */
#include "record_payloads.h"

namespace {

/* A writer's option is its member's last word: "installWord1" is set by
 * "--word1", "softErrBlock" by "--block", "instance" by "--instance". */
std::string optionOf(const char* member) {
    // Ends at the last capital letter, or stays at the start when there is none, which is how
    // "instance" keeps its whole name.
    const char* word = member;
    for (const char* c = member; *c; ++c)
        if (std::isupper(static_cast<unsigned char>(*c))) word = c;
    std::string option = "--";
    for (const char* c = word; *c; ++c) option += char(std::tolower(static_cast<unsigned char>(*c)));
    return option;
}

/* One record's rows, from the library's member table; kept for the program's life. */
struct FieldTable {
    std::vector<std::string> options;
    std::vector<RecordField> fields;
};

bool isRing(orvane::RecordName record) {
    return orvane::kRecords[record].ringKind != orvane::kNoRing;
}

FieldTable tableOf(orvane::RecordName record) {
    FieldTable table;
    OrvaneRecordShape shape{};
    // A record whose shape cannot be had gets no rows, so walking its fields does nothing.
    if (orvaneRecordShape(record, &shape) != FRU_SUCCESS) return table;
    // All options are in place before a field takes a c_str() pointer; a push_back that moved the
    // strings afterwards could leave such pointers dangling.
    for (uint32_t m = 0; m < shape.memberCount; ++m) table.options.push_back(optionOf(shape.members[m].name));
    for (uint32_t m = 0; m < shape.memberCount; ++m) {
        const OrvaneRecordMember& member = shape.members[m];
        table.fields.push_back({member.name, table.options[m].c_str(),
                                member.kind == ORVANE_MEMBER_NUMBER ? FieldKind::Number : FieldKind::Block,
                                member.width, member.structOffset, isRing(record) && m == 0});
    }
    return table;
}

} // namespace

const RecordFields& recordFields(orvane::RecordName record) {
    struct AllTables {
        FieldTable tables[orvane::RECORD_NAMES];
        RecordFields fields[orvane::RECORD_NAMES];
        AllTables() {
            for (int r = 0; r < orvane::RECORD_NAMES; ++r) {
                tables[r] = tableOf(orvane::RecordName(r));
                fields[r] = RecordFields{tables[r].fields.data(), tables[r].fields.size()};
            }
        }
    };
    static const AllTables all;
    return all.fields[record];
}

unsigned long long fieldMax(const RecordField& field) {
    // Shifting by 64 bits would be undefined, so eight bytes and wider take all ones; a width of 2
    // gives 65535.
    return field.width >= sizeof(unsigned long long) ? ~0ULL : (1ULL << (8 * field.width)) - 1;
}

unsigned long long fieldNumber(const void* record, const RecordField& field) {
    const unsigned char* at = static_cast<const unsigned char*>(record) + field.offset;
    switch (field.width) {
    case 1: return *at;
    case 2: { uint16_t v; std::memcpy(&v, at, 2); return v; }
    case 4: { uint32_t v; std::memcpy(&v, at, 4); return v; }
    default: return 0;
    }
}

void setFieldNumber(void* record, const RecordField& field, unsigned long long value) {
    unsigned char* at = static_cast<unsigned char*>(record) + field.offset;
    switch (field.width) {
    // The cast keeps only the low bytes: 256 in a one-byte member would store 0, so callers need
    // to hold the value to fieldMax.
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
    std::memcpy(static_cast<unsigned char*>(record) + field.offset, bytes.data(), field.width);
}
