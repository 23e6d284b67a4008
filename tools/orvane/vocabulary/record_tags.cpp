/*
 * Matches packet tags against the library's record catalogue and converts a tag between its cell
 * and its stored bytes. Matching builds the tag each catalogue entry would have and compares
 * cells. The two conversions must agree on the layout of the six-byte type, whose stored bytes are
 * not contiguous in the cell.
 */
#include "record_tags.h"

#include <cstddef>

#include "record_catalogue.h" /* the library's */

namespace {

bool tagIs(const tag_cell_t& tag, const orvane::RecordFacts& record) {
    tag_cell_t wanted{};
    if (mk_tag(record.tag.type, record.tag.dense, record.tag.payloadLength, &wanted) < 0) return false;
    return tags_equal(tag, wanted) == 1;
}

constexpr int kSixByteType = 252;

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
    // Comparing pointers is enough, since recordNamedBy returns the catalogue's own name pointer.
    return record && record == orvane::kRecords[orvane::RECORD_TEMPERATURE].name;
}

std::vector<uint8_t> storedTagBytes(const tag_cell_t& tag) {
    tag_cell_t copy = tag;
    int type = get_tag_type(&copy);
    if (type < 0) return std::vector<uint8_t>(tag.bytes, tag.bytes + sizeof tag.bytes);
    // Cell bytes 2 and 3 are left out here; tagFromStoredBytes sets them to zero again.
    if (type == kSixByteType) return {tag.bytes[0], tag.bytes[1], tag.bytes[4], tag.bytes[5], tag.bytes[6], tag.bytes[7]};
    return std::vector<uint8_t>(tag.bytes, tag.bytes + get_tag_size(type));
}

bool tagFromStoredBytes(const std::vector<uint8_t>& bytes, tag_cell_t& tag) {
    tag_cell_t cell{};
    if (bytes.empty() || bytes.size() > sizeof cell.bytes) return false;
    for (size_t i = 0; i < bytes.size(); ++i) cell.bytes[i] = bytes[i];
    // The type is decoded while the bytes are still packed, because the expected size and the
    // layout both depend on it. The caller's tag is assigned only after the checks pass.
    int type = get_tag_type(&cell);
    if (type < 0) return false;
    size_t size = size_t(get_tag_size(type));
    if (bytes.size() != size) return false;
    if (type == kSixByteType) {
        /* Stored as prefix and dense, then the length word. */
        tag_cell_t six{};
        six.bytes[0] = bytes[0];
        six.bytes[1] = bytes[1];
        for (int i = 0; i < 4; ++i) six.bytes[4 + i] = bytes[2 + i];
        cell = six;
    }
    tag = cell;
    return true;
}
