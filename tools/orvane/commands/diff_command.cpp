#include "commands.h"

#include <set>

#include "command_definition.h"
#include "argument_values.h"
#include "chassis_snapshot.h"
#include "maintenance_watch.h"
#include "fru_name.h"
#include "exit_status.h"
#include "record_format.h"
#include "record_values.h"
#include "result_codes.h"

using nlohmann::json;

namespace {

using RecordValues = std::map<RecordKey, RecordValue>;

// A null side means that it has no such entry: its value becomes JSON null and its text empty. A
// negative entry means the record is not a ring, and the key is left out.
json memberChange(const std::string& member, const MemberValue* a, const MemberValue* b, int entry) {
    json change{{"member", member}, {"a", a ? a->value : json(nullptr)}, {"b", b ? b->value : json(nullptr)},
                {"aText", a ? a->text : std::string()}, {"bText", b ? b->text : std::string()}};
    if (entry >= 0) change["entry"] = entry;
    return change;
}

/* Member by member; an entry only one side holds shows all its members. */
json memberChanges(const RecordValue& a, const RecordValue& b) {
    json changes = json::array();
    // The longer side sets the count. With 2 entries in a and 3 in b, index 2 has no x, so each
    // member of b's third entry is listed against null.
    const size_t entries = std::max(a.entries.size(), b.entries.size());
    for (size_t i = 0; i < entries; ++i) {
        const Members* x = i < a.entries.size() ? &a.entries[i] : nullptr;
        const Members* y = i < b.entries.size() ? &b.entries[i] : nullptr;
        // i is below the longer length, so at least one of x and y is set.
        const Members& names = x ? *x : *y;
        for (size_t m = 0; m < names.size(); ++m) {
            // Members are paired by position, not by name, so both sides must list a record's
            // members in the same order and number.
            const MemberValue* left = x ? &(*x)[m] : nullptr;
            const MemberValue* right = y ? &(*y)[m] : nullptr;
            // Values decide, not their texts. A missing side never counts as equal, even to a null
            // value.
            if (left && right && left->value == right->value) continue;
            changes.push_back(memberChange(names[m].member, left, right, a.ring || b.ring ? int(i) : -1));
        }
    }
    return changes;
}

// Expects two records already found to differ. Absence is tested before other failures, since a
// missing record also has a result other than FRU_SUCCESS and would otherwise be called
// unreadable.
json recordChange(const RecordKey& key, const RecordValue& a, const RecordValue& b) {
    json record{{"record", key.record}};
    if (key.instance >= 0) record["instance"] = key.instance;
    if (a.result == FRU_PACKET_NOT_FOUND || b.result == FRU_PACKET_NOT_FOUND) {
        record["change"] = a.result == FRU_PACKET_NOT_FOUND ? "only in b" : "only in a";
    } else if (a.result != FRU_SUCCESS || b.result != FRU_SUCCESS) {
        // One failed side is enough; the other may then show the name of FRU_SUCCESS. Members are
        // not compared.
        record["change"] = "unreadable";
        record["a"] = resultName(a.result);
        record["b"] = resultName(b.result);
    } else {
        record["change"] = "changed";
        record["members"] = memberChanges(a, b);
    }
    return record;
}

json recordChanges(const RecordValues& a, const RecordValues& b) {
    // The union of both sides' keys: a record both hold is visited once, and the output follows
    // the key order.
    std::set<RecordKey> keys;
    for (const auto& r : a) keys.insert(r.first);
    for (const auto& r : b) keys.insert(r.first);
    // Stands for a record a side has no key for, so that it takes the same path as one whose read
    // gave FRU_PACKET_NOT_FOUND. It must outlive left and right, which may refer to it.
    const RecordValue none{FRU_PACKET_NOT_FOUND, false, {}};
    json changes = json::array();
    for (const RecordKey& key : keys) {
        auto x = a.find(key), y = b.find(key);
        const RecordValue& left = x == a.end() ? none : x->second;
        const RecordValue& right = y == b.end() ? none : y->second;
        if (!sameValues(left, right)) changes.push_back(recordChange(key, left, right));
    }
    return changes;
}

// Meant for a copy that is not whole; the failure fields describe why its read stopped.
json unreadableJson(const FruCopy& copy) {
    return json{{"result", resultName(copy.failure)}, {"meaning", resultMeaning(copy.failure)}, {"call", copy.failedCall}};
}

/* Sections, segments and tags, without the payloads. */
json layoutOf(const FruCopy& copy) {
    // Built only to be compared, never printed. The arrays are positional, so a changed order of
    // sections, segments or packets counts as a changed layout.
    json layout = json::array();
    for (const SectionCopy& section : copy.sections) {
        json segments = json::array();
        for (const SegmentCopy& segment : section.segments) {
            json tags = json::array();
            for (const PacketCopy& packet : segment.packets)
                tags.push_back(hexBytes(packet.tag.bytes, sizeof packet.tag.bytes, ""));
            segments.push_back(json{segment.name, segment.length, tags});
        }
        layout.push_back(json{section.writeProtected, segments});
    }
    return layout;
}

/* A FRU's difference; null when its records are the same, however the
 * layout that holds them differs. */
json fruDifference(Orvane& lib, unsigned address, const FruCopy* a, const FruCopy* b) {
    ContainerInfo_t ci = containerInfoOf(address);
    // records is present from the start, even when empty, because printFru loops over it for every
    // kind of change.
    json fru{{"fru", fruJson(locationPath(lib, ci), ci)}, {"layoutChanged", false}, {"records", json::array()}};
    // The tests go from outside in: presence first, as a null pointer cannot be asked whether it
    // is whole, then readability, as records are compared only between two whole copies.
    if (!a || !b) {
        fru["change"] = a ? "only in a" : "only in b";
        return fru;
    }
    if (!a->whole() || !b->whole()) {
        fru["change"] = "unreadable";
        if (!a->whole()) fru["unreadableInA"] = unreadableJson(*a);
        if (!b->whole()) fru["unreadableInB"] = unreadableJson(*b);
        return fru;
    }
    fru["records"] = recordChanges(recordValuesOf(lib, ci, *a), recordValuesOf(lib, ci, *b));
    // Returned before the layouts are looked at, so layoutChanged can be true only for a FRU that
    // also has a changed record.
    if (fru["records"].empty()) return json();
    fru["change"] = "changed";
    fru["layoutChanged"] = layoutOf(*a) != layoutOf(*b);
    return fru;
}

json differences(Orvane& lib, const ChassisSnapshot& a, const ChassisSnapshot& b) {
    // Sorted and free of duplicates, so FRUs come out in address order whichever side holds them.
    std::set<unsigned> addresses;
    for (const auto& fru : a) addresses.insert(fru.first);
    for (const auto& fru : b) addresses.insert(fru.first);
    json all = json::array();
    for (unsigned address : addresses) {
        auto x = a.find(address), y = b.find(address);
        // The pointers refer into the two snapshots, which outlive the call; null says that the
        // side lacks this address.
        json fru = fruDifference(lib, address, x == a.end() ? nullptr : &x->second, y == b.end() ? nullptr : &y->second);
        // A null marks equal records. Keeping it would make the array non-empty and turn "same"
        // into a difference.
        if (!fru.is_null()) all.push_back(fru);
    }
    return all;
}

void printMember(std::ostream& out, const json& change) {
    out << "    ";
    if (change.contains("entry")) out << "entry " << change["entry"].get<int>() << " ";
    out << change["member"].get<std::string>() << ": ";
    const std::string a = change["aText"], b = change["bText"];
    if (a.empty())
        out << "(only in b) " << b;
    else if (b.empty())
        out << a << " (only in a)";
    else
        out << a << " -> " << b;
    out << "\n";
}

void printUnreadable(std::ostream& out, const char* side, const json& unreadable) {
    out << "  unreadable in " << side << ": " << unreadable["result"].get<std::string>() << ": "
        << unreadable["meaning"].get<std::string>() << " (" << unreadable["call"].get<std::string>() << ")\n";
}

// Reads what fruDifference built. A FRU that is on one side only, or unreadable, has no records
// and prints no record lines.
void printFru(std::ostream& out, const json& fru) {
    out << fru["fru"]["name"].get<std::string>() << "  " << fru["fru"]["path"].get<std::string>() << "  "
        << fru["change"].get<std::string>() << "\n";
    if (fru.contains("unreadableInA")) printUnreadable(out, "a", fru["unreadableInA"]);
    if (fru.contains("unreadableInB")) printUnreadable(out, "b", fru["unreadableInB"]);
    for (const json& record : fru["records"]) {
        out << "  " << record["record"].get<std::string>();
        if (record.contains("instance")) out << " instance " << record["instance"].get<int>();
        out << "  " << record["change"].get<std::string>();
        // Only the "unreadable" branch of recordChange sets a and b, and it sets both.
        if (record.contains("a")) out << " (a: " << record["a"].get<std::string>() << ", b: " << record["b"].get<std::string>() << ")";
        out << "\n";
        if (record.contains("members"))
            for (const json& change : record["members"]) printMember(out, change);
    }
}

void printDifferences(std::ostream& out, const json& all) {
    if (all.empty()) out << "no differences\n";
    for (const json& fru : all) printFru(out, fru);
}

} // namespace

int runDiff(const std::string& a, const std::string& b, Output& io) {
    ChassisSnapshot left, right;
    if (!snapshotOf(io.context, a, left, io.err) || !snapshotOf(io.context, b, right, io.err)) return EXIT_FAILED;
    Orvane* lib = Orvane::createOrvane();
    if (!lib) return EXIT_FAILED;
    json all = differences(*lib, left, right);
    if (io.context.json)
        printJson(io.out, json{{"a", a}, {"b", b}, {"same", all.empty()}, {"differences", all}});
    else
        printDifferences(io.out, all);
    return all.empty() ? EXIT_DONE : EXIT_DIFFERENT;
}

namespace {

class DiffCommand : public SingleCommand {
public:
    explicit DiffCommand(CLI::App* command) : SingleCommand(command) {
        command_->add_option("A", a_, "a store directory or an export file")->required()->type_name("");
        command_->add_option("B", b_, "a store directory or an export file")->required()->type_name("");
    }
    int run(Output& io) override { return runDiff(a_, b_, io); }

private:
    std::string a_, b_;
};

} // namespace

std::unique_ptr<CommandDefinition> defineDiff(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) DiffCommand(command));
}
