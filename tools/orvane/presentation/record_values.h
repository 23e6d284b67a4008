/*
 * record_values.h - the records of a FRU copy (fru_copy.h) as the library
 * reads them once it has maintained the FRU: each record found by its tag
 * (and a temperature history by its instance) in the segment where the
 * layout keeps it, else where an outdated layout left it (a migration
 * carries it over unchanged), else as the layout creates it fresh (an empty
 * ring, zero members). So a FRU's records compare equal before and after
 * the library laid it out or migrated it.
 *
 * Payloads are decoded in the stored format the library reads (members in
 * order, big-endian; a ring's control block checked with
 * verifyIterCtrlInfo and its entries oldest first). Single-threaded.
 */
#ifndef ORVANE_TOOL_RECORD_VALUES_H
#define ORVANE_TOOL_RECORD_VALUES_H

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include <nlohmann/json.hpp>

#include "Orvane.h"
#include "fru_copy.h"

struct RecordKey {
    std::string record; /* "Power_EventsR" */
    int instance = -1;  /* a temperature history's; -1 for the others */
    bool operator<(const RecordKey& other) const {
        return std::tie(record, instance) < std::tie(other.record, other.instance);
    }
};

struct MemberValue {
    std::string member;
    std::string text; /* as `show` prints it */
    nlohmann::json value;
    std::string utc; /* a time's UTC date and time (record_fields.h); else empty */
};

using Members = std::vector<MemberValue>;

struct RecordValue {
    int result = FRU_SUCCESS;     /* FRU_PACKET_NOT_FOUND: the FRU has no such record */
    bool ring = false;
    std::vector<Members> entries; /* one entry for a record that is no ring */
};

/* "Temperature_HistoryR instance 1", or the record's name. */
std::string recordLabel(const RecordKey& key);

std::map<RecordKey, RecordValue> recordValuesOf(Orvane& lib, ContainerInfo_t ci, const FruCopy& copy);

bool sameValues(const RecordValue& a, const RecordValue& b);

/* A stored payload of the record named ("Power_EventsR") decoded as the
 * library reads it; false for a name that is no record. */
bool decodeStoredRecord(const std::string& record, const std::vector<uint8_t>& payload, RecordValue& value);

#endif
