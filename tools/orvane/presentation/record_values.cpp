/*
 * Turns the packets of a FRU copy into decoded record values that can be printed and compared.
 * recordValuesOf goes through the record names; valueOf finds the packet for each, or makes up a
 * fresh payload where there is none, and decodeValue has the library decode the bytes.
 * decodeStoredRecord enters at that last step with bytes from elsewhere, and sameValues compares
 * two results.
 */
#include "record_values.h"

#include <cstring>

#include "record_catalogue.h" /* the library's */
#include "record_format.h"
#include "record_payloads.h"
#include "record_tags.h"
#include "shown_records.h"

namespace {

/* One structure's members as `show` prints them. */
Members membersOf(const unsigned char* record, const RecordFields& fields) {
    Members members;
    // The record is converted once and its members are looked up by key. all is const, so a lookup
    // does not create a missing key: each name used here must be one that recordJson writes,
    // including the Utc name for a time.
    const nlohmann::json all = recordJson(record, fields);
    for (const RecordField& field : fields)
        members.push_back({field.member, fieldText(record, field), all[field.member],
                           field.time ? all[std::string(field.member) + "Utc"].get<std::string>() : std::string()});
    return members;
}

/* The stored payload decoded as the library reads it (a ring's entries
 * oldest first). A ring the library would refuse reads as a broken block. */
RecordValue decodeValue(orvane::RecordName record, const RecordFields& fields, const std::vector<uint8_t>& payload) {
    RecordValue value;
    value.ring = orvane::kRecords[record].ringKind != orvane::kNoRing;
    OrvaneRecordShape shape{};
    orvaneRecordShape(record, &shape);
    // count goes in as the room in recs, in structures, and is read back after the call as the
    // number of entries decoded. A ring with capacity 8 offers 8 slots; if 3 are in use, the loop
    // below takes 3.
    int count = value.ring ? int(shape.capacity) : 1;
    std::vector<unsigned char> recs(size_t(count) * shape.structSize, 0);
    const int rc = orvaneDecodeRecord(record, payload.data(), unsigned(payload.size()), recs.data(), shape.structSize, &count);
    if (rc != FRU_SUCCESS) {
        // Any failure of a ring is reported as the one code for a bad ring, whatever the decoder
        // returned; a plain record keeps the decoder's own code. entries stays empty either way.
        value.result = value.ring ? int(FRU_BAD_ITER_CTRL_INFO) : rc;
        return value;
    }
    for (int i = 0; i < count; ++i) value.entries.push_back(membersOf(recs.data() + size_t(i) * shape.structSize, fields));
    return value;
}

/* The payload the layout gives a record it creates fresh. */
std::vector<uint8_t> freshPayload(const orvane::RecordFacts& facts, int instance) {
    std::vector<uint8_t> payload(facts.tag.payloadLength, 0);
    // A ring needs its capacity byte even when it holds no entries; all other bytes stay zero. An
    // instance of -1 leaves the instance byte alone.
    if (facts.ringKind != orvane::kNoRing) payload[orvane::kRingCapacity] = uint8_t(facts.capacity);
    if (instance >= 0) payload[orvane::kInstanceByte] = uint8_t(instance);
    return payload;
}

// Returns the first match in section, segment and packet order, or null. A null segment searches
// them all, and a negative instance accepts any packet of the record. The pointer refers into copy
// and is good only as long as copy is unchanged.
const PacketCopy* findPacket(const FruCopy& copy, const char* record, int instance, const char* segment) {
    for (const SectionCopy& section : copy.sections)
        for (const SegmentCopy& seg : section.segments) {
            if (segment && seg.name != segment) continue;
            for (const PacketCopy& packet : seg.packets) {
                const char* name = recordNamedBy(packet.tag);
                if (!name || std::strcmp(name, record) != 0) continue;
                // The size is tested first so that a payload too short to hold the instance byte
                // is passed over and not read beyond its end.
                if (instance < 0 || (packet.payload.size() > size_t(orvane::kInstanceByte) &&
                                     packet.payload[orvane::kInstanceByte] == instance))
                    return &packet;
            }
        }
    return nullptr;
}

std::vector<int> instancesOf(ContainerInfo_t ci, const FruCopy& copy) {
    // Standard instances come first, then others the copy holds, each once. If the standard ones
    // were 0 and 1 and the copy held 1 and 7, the result would be 0, 1, 7.
    std::vector<int> instances = standardTemperatureInstances(ci);
    const char* temperature = orvane::kRecords[orvane::RECORD_TEMPERATURE].name;
    for (const SectionCopy& section : copy.sections)
        for (const SegmentCopy& segment : section.segments)
            for (const PacketCopy& packet : segment.packets) {
                const char* name = recordNamedBy(packet.tag);
                if (!name || std::strcmp(name, temperature) != 0 || packet.payload.size() <= size_t(orvane::kInstanceByte))
                    continue;
                const int instance = packet.payload[orvane::kInstanceByte];
                bool known = false;
                for (int seen : instances) known = known || seen == instance;
                if (!known) instances.push_back(instance);
            }
    return instances;
}

RecordValue valueOf(ContainerInfo_t ci, const FruCopy& copy, orvane::RecordName record, int instance) {
    const orvane::RecordFacts& facts = orvane::kRecords[record];
    const RecordFields& fields = *catalogueEntry(facts.name).fields;
    const int wanted = record == orvane::RECORD_TEMPERATURE ? instance : -1;
    const PacketCopy* packet = findPacket(copy, facts.name, wanted, orvane::recordSegment(ci, record, instance < 0 ? 0 : instance));
    // The segment the layout names is preferred; a record kept elsewhere is still found by this
    // wider search before it is taken as absent.
    if (!packet) packet = findPacket(copy, facts.name, wanted, nullptr);
    RecordValue value;
    if (!packet && record == orvane::RECORD_MAN) {
        value.result = FRU_PACKET_NOT_FOUND; /* no layout creates one */
        return value;
    }
    // An absent record is decoded from a fresh payload, so it compares equal to one that is stored
    // but has never been written.
    return decodeValue(record, fields, packet ? packet->payload : freshPayload(facts, wanted));
}

} // namespace

std::string recordLabel(const RecordKey& key) {
    return key.instance < 0 ? key.record : key.record + " instance " + std::to_string(key.instance);
}

std::map<RecordKey, RecordValue> recordValuesOf(Orvane& /* the values need no daemon call */, ContainerInfo_t ci, const FruCopy& copy) {
    std::map<RecordKey, RecordValue> values;
    for (int r = 0; r < orvane::RECORD_NAMES; ++r) {
        const orvane::RecordName record = orvane::RecordName(r);
        if (record != orvane::RECORD_TEMPERATURE) {
            // -1 marks a record without instances, and recordLabel then leaves the instance out of
            // the label.
            values[RecordKey{orvane::kRecords[r].name, -1}] = valueOf(ci, copy, record, -1);
            continue;
        }
        for (int instance : instancesOf(ci, copy))
            values[RecordKey{orvane::kRecords[r].name, instance}] = valueOf(ci, copy, record, instance);
    }
    return values;
}

bool sameValues(const RecordValue& a, const RecordValue& b) {
    if (a.result != b.result || a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].size() != b.entries[i].size()) return false;
        // Only the JSON values are compared, not member names or printed text, so both sides
        // should come from the same record. Entry order counts: the same entries in another order
        // are different.
        for (size_t j = 0; j < a.entries[i].size(); ++j)
            if (a.entries[i][j].value != b.entries[i][j].value) return false;
    }
    return true;
}

bool decodeStoredRecord(const std::string& record, const std::vector<uint8_t>& payload, RecordValue& value) {
    for (int r = 0; r < orvane::RECORD_NAMES; ++r) {
        const orvane::RecordName name = orvane::RecordName(r);
        // The name must match exactly. With no match the function returns false and leaves value
        // untouched; true means only that the name is known, so the caller still has to check
        // value.result.
        if (record != orvane::kRecords[r].name) continue;
        value = decodeValue(name, *catalogueEntry(name).fields, payload);
        return true;
    }
    return false;
}
