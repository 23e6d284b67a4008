/*
 * Matches tags against the library's record table and converts them to and from their stored
 * bytes. A record is found by building the tag its table entry describes and comparing the two; a
 * tag whose type cannot be read, or that matches no entry, yields null.
 */
#include "record_tags.h"

#include <cstddef>

#include "record_catalogue.h" /* the library's */
#include "stored_tag.h"

namespace {

bool tagIs(const tag_cell_t& tag, const orvane::RecordFacts& record) {
    tag_cell_t wanted{};
    if (mk_tag(record.tag.type, record.tag.dense, record.tag.payloadLength, &wanted) < 0) return false;
    return tags_equal(tag, wanted) == 1;
}

} // namespace

const char* recordNamedBy(const tag_cell_t& tag) {
    tag_cell_t copy = tag;
    if (get_tag_type(&copy) < 0) return nullptr;
    for (const orvane::RecordFacts& record : orvane::kRecords)
        if (tagIs(tag, record)) return record.name;
    return nullptr;
}

bool isTemperatureTag(const tag_cell_t& tag) {
    const char* record = recordNamedBy(tag);
    // Comparing pointers is enough, because recordNamedBy returns the name pointer held in this
    // same table.
    return record && record == orvane::kRecords[orvane::RECORD_TEMPERATURE].name;
}

std::vector<uint8_t> storedTagBytes(const tag_cell_t& tag) {
    unsigned char stored[orvane::kStoredTagMaxBytes];
    const int size = orvane::storedTagBytes(tag, stored);
    if (size < 0) return std::vector<uint8_t>(tag.bytes, tag.bytes + sizeof tag.bytes);
    return std::vector<uint8_t>(stored, stored + size);
}

bool tagFromStoredBytes(const std::vector<uint8_t>& bytes, tag_cell_t& tag) {
    if (bytes.empty() || bytes.size() > sizeof tag.bytes) return false;
    tag_cell_t cell = orvane::tagCellOfStored(bytes.data(), bytes.size());
    const int type = get_tag_type(&cell);
    // The type found in the bytes fixes their length, so a cut-off tag or trailing bytes are
    // refused.
    if (type < 0 || bytes.size() != size_t(get_tag_size(type))) return false;
    tag = cell;
    return true;
}
