/*
 * record_fields.h - the members of libOrvane's record structures, as tables
 * that both the record printers and the record writers walk, so that a
 * member is shown and set under one name.
 *
 * The rows come from the library's member table (record_payloads.h), so a
 * member is named, sized and placed in one place; a writer's option is the
 * member name's last word.
 *
 * A ring entry's word (its first member) is its time: the writers' --now
 * puts the current time there, and the tool shows it as a UTC date and
 * time beside the number and takes it as ISO 8601. The library gives it no
 * meaning; the tool's field guide (docs/records.md) does.
 *
 * The structures hold integers in the host's order (the library converts the
 * stored big-endian form); these accessors move members by their width.
 * Constant data and pure functions.
 */
#ifndef ORVANE_TOOL_RECORD_FIELDS_H
#define ORVANE_TOOL_RECORD_FIELDS_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "record_catalogue.h" /* the library's */

enum class FieldKind { Number, Block };

struct RecordField {
    const char* member; /* the structure member's name */
    const char* option; /* the option that sets it, where the record has a writer (add, set) */
    FieldKind kind;
    size_t width;  /* bytes */
    size_t offset; /* within the structure */
    bool time = false; /* a ring entry's word: seconds since 1970, UTC (what `add --now` puts there) */
};

struct RecordFields {
    const RecordField* first;
    size_t count;
    const RecordField* begin() const { return first; }
    const RecordField* end() const { return first + count; }
};

/* A record's members, in payload order, from the library's member table
 * (orvaneRecordShape); kept for the program's life. */
const RecordFields& recordFields(orvane::RecordName record);

/* The largest value a number member holds. */
unsigned long long fieldMax(const RecordField& field);
unsigned long long fieldNumber(const void* record, const RecordField& field);
void setFieldNumber(void* record, const RecordField& field, unsigned long long value);
const uint8_t* fieldBytes(const void* record, const RecordField& field);
/* bytes holds exactly field.width bytes. */
void setFieldBytes(void* record, const RecordField& field, const std::vector<uint8_t>& bytes);

#endif
