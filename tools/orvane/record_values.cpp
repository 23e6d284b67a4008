/*
 * recordValuesOf goes through the library's record names and has valueOf produce one value for
 * each, or one per instance for temperature histories. valueOf picks the payload, from a stored
 * packet or from freshPayload, and passes it to decodeRing or straight to decodeMembers.
 * decodeMembers fills a zeroed structure and renders it both as text and as JSON. sameValues then
 * compares two results by their JSON values.
 */
#include "record_values.h"

#include <cstring>

#include "record_catalogue.h" /* the library's */
#include "record_format.h"
#include "record_tags.h"
#include "shown_records.h"

namespace {

/* Room for the largest record structure the library fills. */
struct RecordStorage {
    // Aligned so that a record structure laid over these bytes has its members at their natural
    // alignment.
    alignas(8) unsigned char bytes[1024];
};
static_assert(sizeof(FruInstallRec) <= sizeof(RecordStorage), "a record structure fits its storage");

unsigned long long bigEndian(const uint8_t* bytes, size_t width) {
    unsigned long long value = 0;
    // The bytes 0x01 0x02 give 1 * 256 + 2 = 258.
    for (size_t i = 0; i < width; ++i) value = value << 8 | bytes[i];
    return value;
}

/* One structure's members from their stored form, as the library moves
 * them: in order, each after the one before, integers big-endian. A
 * temperature history skips its four constant bytes. */
Members decodeMembers(const RecordFields& fields, const uint8_t* payload, size_t size, bool temperature) {
    RecordStorage storage{};
    size_t offset = 0;
    for (const RecordField& field : fields) {
        // Tested before each member, so the skip happens exactly when the running offset reaches
        // the constant bytes.
        if (temperature && offset == size_t(orvane::kTemperatureConstantByte)) offset += sizeof orvane::kTemperatureConstant;
        // A payload that ends early stops the decoding; the members not reached keep their zeros
        // and are still listed below.
        if (offset + field.width > size) break;
        if (field.kind == FieldKind::Number)
            setFieldNumber(storage.bytes, field, bigEndian(payload + offset, field.width));
        else
            setFieldBytes(storage.bytes, field, std::vector<uint8_t>(payload + offset, payload + offset + field.width));
        offset += field.width;
    }
    Members members;
    const nlohmann::json all = recordJson(storage.bytes, fields);
    for (const RecordField& field : fields)
        members.push_back({field.member, fieldText(storage.bytes, field), all[field.member]});
    return members;
}

RecordValue decodeRing(Orvane& lib, const orvane::RecordFacts& facts, const RecordFields& fields,
                       std::vector<uint8_t> payload) {
    RecordValue value;
    value.ring = true;
    // The length is compared first, so the control block is verified, and slots are read, only in
    // a payload of the full size.
    if (payload.size() != facts.tag.payloadLength ||
        lib.verifyIterCtrlInfo(payload.data(), facts.ringKind) != FRU_SUCCESS) {
        value.result = FRU_BAD_ITER_CTRL_INFO;
        return value;
    }
    const unsigned first = payload[0], count = payload[2], capacity = payload[3];
    for (unsigned i = 0; i < count; ++i) {
        // With first 4, count 5 and capacity 5 the slots are read as 4, 0, 1, 2, 3, which is
        // oldest to newest.
        const size_t slot = (first + i) % capacity;
        value.entries.push_back(
            decodeMembers(fields, payload.data() + orvane::kRingHeader + slot * facts.entrySize, facts.entrySize, false));
    }
    return value;
}

/* The payload the layout gives a record it creates fresh. */
std::vector<uint8_t> freshPayload(const orvane::RecordFacts& facts, int instance) {
    std::vector<uint8_t> payload(facts.tag.payloadLength, 0);
    // First, last and count stay 0, so decodeRing finds a ring with room but no entries.
    if (facts.ringKind != orvane::kNoRing) payload[3] = uint8_t(facts.capacity);
    if (instance >= 0) payload[orvane::kInstanceByte] = uint8_t(instance);
    return payload;
}

// A null segment searches every segment, and a negative instance accepts any packet of the record.
// The first match in stored order wins; the pointer leads into copy and is valid only as long as
// copy is unchanged.
const PacketCopy* findPacket(const FruCopy& copy, const char* record, int instance, const char* segment) {
    for (const SectionCopy& section : copy.sections)
        for (const SegmentCopy& seg : section.segments) {
            if (segment && seg.name != segment) continue;
            for (const PacketCopy& packet : seg.packets) {
                const char* name = recordNamedBy(packet.tag);
                if (!name || std::strcmp(name, record) != 0) continue;
                if (instance < 0 || (packet.payload.size() > size_t(orvane::kInstanceByte) &&
                                     packet.payload[orvane::kInstanceByte] == instance))
                    return &packet;
            }
        }
    return nullptr;
}

// Starts from the standard instances and adds each further one found in the copy once. A FRU of
// kind 8 that also stores instance 7 gives 0, 1, 2, 3, 4, 7.
std::vector<int> instancesOf(ContainerInfo_t ci, const FruCopy& copy) {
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

RecordValue valueOf(Orvane& lib, ContainerInfo_t ci, const FruCopy& copy, orvane::RecordName record, int instance) {
    const orvane::RecordFacts& facts = orvane::kRecords[record];
    const RecordFields& fields = *catalogueEntry(facts.name).fields;
    // Stays -1 for other records, so that findPacket does not compare an instance byte and
    // freshPayload does not write one into their data.
    const int wanted = record == orvane::RECORD_TEMPERATURE ? instance : -1;
    const PacketCopy* packet = findPacket(copy, facts.name, wanted, orvane::recordSegment(ci, record, instance < 0 ? 0 : instance));
    // The second search runs only when the proper segment has no match, so a packet there takes
    // precedence over one left elsewhere.
    if (!packet) packet = findPacket(copy, facts.name, wanted, nullptr);
    RecordValue value;
    if (!packet && record == orvane::RECORD_MAN) {
        value.result = FRU_PACKET_NOT_FOUND; /* no layout creates one */
        return value;
    }
    std::vector<uint8_t> payload = packet ? packet->payload : freshPayload(facts, wanted);
    // Stored and fresh payloads take the same path from here, which is what makes an absent record
    // equal to an empty one.
    if (facts.ringKind != orvane::kNoRing) return decodeRing(lib, facts, fields, payload);
    value.entries.push_back(decodeMembers(fields, payload.data(), payload.size(), record == orvane::RECORD_TEMPERATURE));
    return value;
}

} // namespace

std::string recordLabel(const RecordKey& key) {
    return key.instance < 0 ? key.record : key.record + " instance " + std::to_string(key.instance);
}

std::map<RecordKey, RecordValue> recordValuesOf(Orvane& lib, ContainerInfo_t ci, const FruCopy& copy) {
    std::map<RecordKey, RecordValue> values;
    for (int r = 0; r < orvane::RECORD_NAMES; ++r) {
        const orvane::RecordName record = orvane::RecordName(r);
        if (record != orvane::RECORD_TEMPERATURE) {
            values[RecordKey{orvane::kRecords[r].name, -1}] = valueOf(lib, ci, copy, record, -1);
            continue;
        }
        for (int instance : instancesOf(ci, copy))
            values[RecordKey{orvane::kRecords[r].name, instance}] = valueOf(lib, ci, copy, record, instance);
    }
    return values;
}

bool sameValues(const RecordValue& a, const RecordValue& b) {
    // Results and entry counts must agree before entries are compared pairwise, so the order of
    // entries counts. Names and printed text are not compared.
    if (a.result != b.result || a.entries.size() != b.entries.size()) return false;
    for (size_t i = 0; i < a.entries.size(); ++i) {
        if (a.entries[i].size() != b.entries[i].size()) return false;
        for (size_t j = 0; j < a.entries[i].size(); ++j)
            if (a.entries[i][j].value != b.entries[i][j].value) return false;
    }
    return true;
}
