/*
 * Prints the FRU kinds the library describes, with their location paths, index values and records,
 * as a table or as JSON, and opens no store for it. chassisKinds asks the library for one kind
 * after another and copies each description into a KindView. keptRecords first reduces the
 * library's separate places to one item per catalogue record. runKinds then hands the same views
 * to the table or to kindJson.
 */
#include "commands.h"

#include <cstring>

#include "command_definition.h"
#include "exit_status.h"
#include "fru_kinds.h" /* the library's */
#include "record_catalogue.h"
#include "shown_records.h"
#include "record_format.h"
#include "text_table.h"

using nlohmann::json;

namespace {

struct KindView {
    unsigned kind = 0;
    std::string pattern; /* the location path with # for each number */
    std::vector<unsigned> index1, index2;
    std::vector<KeptRecord> records;
};

/* The library's places of a kind, one per record in the order `show`
 * prints them; the temperature history's instances and the segments of
 * its first and last instance gathered into one. */
std::vector<KeptRecord> keptRecords(const OrvaneKindDescription& d) {
    std::vector<KeptRecord> kept;
    for (const CatalogueEntry& entry : recordCatalogue()) {
        // The item keeps a pointer to the catalogue entry, so the catalogue must outlive the
        // views. An entry without a place in this kind is kept too, with an empty segment.
        KeptRecord record{&entry, std::string(), {}};
        std::string lastSegment;
        for (uint32_t i = 0; i < d.placeCount; ++i) {
            const OrvaneRecordPlace& place = d.places[i];
            // Places and catalogue entries are matched by record name, not by number.
            if (std::strcmp(orvane::kRecords[place.record].name, entry.name) != 0) continue;
            if (record.segment.empty()) record.segment = place.segment;
            lastSegment = place.segment;
            if (place.record == orvane::RECORD_TEMPERATURE) record.instances.push_back(place.instance);
        }
        // With several instances the first and last segments are joined: places in AA, BB and CC
        // give "AA, CC".
        if (record.instances.size() > 1) record.segment += ", " + lastSegment;
        kept.push_back(record);
    }
    return kept;
}

/* "0-12", "0, 1", "0-3, 8". */
std::string rangesText(const std::vector<unsigned>& values) {
    std::string text;
    for (size_t i = 0; i < values.size();) {
        // j runs to the end of a row of consecutive values, which needs them in ascending order.
        // For 0, 1, 2, 3, 8 the first pass stops at the 3 and adds "0-3", the second adds "8".
        size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(values[i]) + (j > i ? "-" + std::to_string(values[j]) : "");
        i = j + 1;
    }
    return text.empty() ? "none" : text;
}

std::vector<KindView> chassisKinds() {
    std::vector<KindView> kinds;
    for (unsigned kind = 0; kind < ORVANE_FRU_KINDS; ++kind) {
        OrvaneKindDescription d{};
        // The size goes in before the call, to tell the library which struct it is filling.
        d.size = sizeof d;
        // A kind the library does not describe is left out, so the numbers shown may have gaps.
        if (orvaneDescribeKind(kind, &d) != FRU_SUCCESS) continue;
        KindView view;
        view.kind = kind;
        view.pattern = d.pathPattern;
        view.index1.assign(d.index1, d.index1 + d.index1Count);
        view.index2.assign(d.index2, d.index2 + d.index2Count);
        view.records = keptRecords(d);
        kinds.push_back(view);
    }
    return kinds;
}

// A record of capacity 8 with 4 instances reads NAME(8)x4. A capacity of 0 and a single instance
// add nothing.
std::string recordsText(const std::vector<KeptRecord>& records) {
    std::string text;
    for (const KeptRecord& kept : records) {
        if (!text.empty()) text += " ";
        text += kept.record->name;
        if (kept.record->capacity) text += "(" + std::to_string(kept.record->capacity) + ")";
        if (kept.instances.size() > 1) text += "x" + std::to_string(kept.instances.size());
    }
    return text;
}

json kindJson(const KindView& view) {
    json records = json::array();
    for (const KeptRecord& kept : view.records) {
        json record{{"record", kept.record->name}, {"segment", kept.segment}};
        // "capacity" and "instances" are missing from the object when there is nothing to say.
        // Unlike the table, JSON lists a single instance as well.
        if (kept.record->capacity) record["capacity"] = kept.record->capacity;
        if (!kept.instances.empty()) record["instances"] = kept.instances;
        records.push_back(record);
    }
    return json{{"kind", view.kind},       {"pattern", view.pattern}, {"index1", view.index1},
                {"index2", view.index2},   {"records", records}};
}

} // namespace

int runKinds(Output& io) {
    std::vector<KindView> kinds = chassisKinds();
    if (io.context.json) {
        json all = json::array();
        for (const KindView& view : kinds) all.push_back(kindJson(view));
        printJson(io.out, json{{"kinds", all}});
        return EXIT_DONE;
    }
    TextTable table;
    table.addRow({"KIND", "PATH", "INDEX1", "INDEX2", "RECORDS"});
    for (const KindView& view : kinds)
        table.addRow({std::to_string(view.kind), view.pattern, rangesText(view.index1), rangesText(view.index2),
                      recordsText(view.records)});
    table.print(io.out);
    io.out << "# stands for a number; RECORDS(N) is a ring of N entries, xN N temperature instances.\n";
    return EXIT_DONE;
}

namespace {

class KindsCommand : public SingleCommand {
public:
    explicit KindsCommand(CLI::App* command) : SingleCommand(command) {}
    int run(Output& io) override { return runKinds(io); }
};

} // namespace

// Gives an empty pointer if the command object cannot be allocated.
std::unique_ptr<CommandDefinition> defineKinds(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) KindsCommand(command));
}
