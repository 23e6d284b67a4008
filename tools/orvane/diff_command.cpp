/*
 * Compares two chassis snapshots, FRU by FRU and record by record, and reports the differences as
 * text or JSON. runDiff loads both sides; differences goes over the union of their addresses and,
 * for each FRU, sets the packets found by recordsOf against each other and compares the layouts
 * separately. The JSON array it builds serves three ends: it is printed as it is, read by
 * printDifferences for the text, and its emptiness decides the exit status.
 */
#include "commands.h"

#include <map>
#include <tuple>
#include <set>

#include "argument_values.h"
#include "chassis_snapshot.h"
#include "fru_name.h"
#include "orvane_cli.h"
#include "record_format.h"
#include "record_tags.h"

using nlohmann::json;

namespace {

// An index into the payload, so a payload needs at least five bytes before the instance can be
// read.
constexpr size_t kInstanceByte = 4;

/* A record's key: its name and, for a temperature history, the instance;
 * a packet of no record is keyed by its tag. The ordinal tells apart
 * several packets of one key. */
struct RecordKey {
    std::string record;
    int instance = -1;
    int ordinal = 0;
    bool operator<(const RecordKey& other) const {
        return std::tie(record, instance, ordinal) < std::tie(other.record, other.instance, other.ordinal);
    }
};

// Ordinals follow container order, so packets of one key are paired by position. With distinct
// payloads p, q in a and n, p, q in b, ordinals 0 and 1 both come out as changed and ordinal 2 as
// only in b.
std::map<RecordKey, std::vector<uint8_t>> recordsOf(const qeld::Container& container) {
    std::map<RecordKey, std::vector<uint8_t>> records;
    for (const qeld::Section& section : container.sections)
        for (const qeld::Segment& segment : section.segments)
            for (const qeld::Packet& packet : segment.packets) {
                const char* name = recordNamedBy(packet.tag);
                std::vector<uint8_t> tag = storedTagBytes(packet.tag);
                RecordKey key{name ? name : "packet " + hexBytes(tag.data(), tag.size(), ""), -1, 0};
                if (isTemperatureTag(packet.tag) && packet.payload.size() > kInstanceByte)
                    key.instance = packet.payload[kInstanceByte];
                while (records.count(key)) ++key.ordinal;
                records[key] = packet.payload;
            }
    return records;
}

/* Sections and segments with their packets' tags: the layout without the data. */
json layoutOf(const qeld::Container& container) {
    json layout = containerJson(container);
    for (json& section : layout["sections"])
        for (json& segment : section["segments"])
            for (json& packet : segment["packets"]) packet.erase("payload");
    return layout;
}

// Walks the union of both key sets, so a record missing on either side is still met; the set also
// fixes the order of the output.
json recordChanges(const qeld::Container& a, const qeld::Container& b) {
    std::map<RecordKey, std::vector<uint8_t>> inA = recordsOf(a), inB = recordsOf(b);
    std::set<RecordKey> keys;
    for (const auto& r : inA) keys.insert(r.first);
    for (const auto& r : inB) keys.insert(r.first);
    json changes = json::array();
    for (const RecordKey& key : keys) {
        auto x = inA.find(key), y = inB.find(key);
        // Null means that both maps hold the key; only then may x and y both be dereferenced, as
        // the next line does.
        const char* change = x == inA.end() ? "only in b" : y == inB.end() ? "only in a" : nullptr;
        if (!change && x->second == y->second) continue;
        json record{{"record", key.record}, {"change", change ? change : "changed"}};
        if (key.instance >= 0) record["instance"] = key.instance;
        changes.push_back(record);
    }
    return changes;
}

json differences(const ChassisSnapshot& a, const ChassisSnapshot& b) {
    // A null library is tolerated: the FRUs are then listed with an empty path.
    Orvane* lib = Orvane::createOrvane();
    std::set<unsigned> addresses;
    for (const auto& fru : a) addresses.insert(fru.first);
    for (const auto& fru : b) addresses.insert(fru.first);
    json all = json::array();
    for (unsigned address : addresses) {
        ContainerInfo_t ci = containerInfoOf(address);
        auto x = a.find(address), y = b.find(address);
        // Stands in for a side without this FRU, so each record of the other side comes out as
        // only in a or only in b.
        const qeld::Container none;
        const qeld::Container& left = x == a.end() ? none : x->second;
        const qeld::Container& right = y == b.end() ? none : y->second;
        json records = recordChanges(left, right);
        bool layoutChanged = layoutOf(left) != layoutOf(right);
        if (records.empty() && !layoutChanged) continue;
        const char* change = x == a.end() ? "only in b" : y == b.end() ? "only in a" : "changed";
        all.push_back(json{{"fru", fruJson(lib ? locationPath(*lib, ci) : std::string(), ci)},
                           {"change", change},
                           {"layoutChanged", layoutChanged},
                           {"records", records}});
    }
    return all;
}

void printDifferences(std::ostream& out, const json& all) {
    if (all.empty()) {
        out << "no differences\n";
        return;
    }
    for (const json& fru : all) {
        out << fru["fru"]["name"].get<std::string>() << "  " << fru["fru"]["path"].get<std::string>() << "  "
            << fru["change"].get<std::string>() << "\n";
        for (const json& record : fru["records"]) {
            out << "  " << record["record"].get<std::string>();
            if (record.contains("instance")) out << " instance " << record["instance"].get<int>();
            out << "  " << record["change"].get<std::string>() << "\n";
        }
        // Said just for a FRU present on both sides; where one side lacks it, the FRU's own line
        // already tells that.
        if (fru["layoutChanged"].get<bool>() && fru["change"] == "changed") out << "  layout changed\n";
    }
}

} // namespace

int runDiff(const std::string& a, const std::string& b, Output& io) {
    ChassisSnapshot left, right;
    if (!snapshotOf(a, left, io.err) || !snapshotOf(b, right, io.err)) return EXIT_FAILED;
    json all = differences(left, right);
    if (io.json)
        printJson(io.out, json{{"a", a}, {"b", b}, {"same", all.empty()}, {"differences", all}});
    else
        printDifferences(io.out, all);
    // Differences have an exit status of their own, so a script can tell them from a failed read.
    return all.empty() ? EXIT_DONE : EXIT_DIFFERENT;
}
