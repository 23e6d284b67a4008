#include "commands.h"

#include <cctype>

#include "command_definition.h"
#include "fru_name.h"
#include "exit_status.h"
#include "shown_records.h"
#include "record_format.h"
#include "text_table.h"

using nlohmann::json;

namespace {

constexpr unsigned kLastKind = 23;

struct KindView {
    unsigned kind = 0;
    std::string pattern; /* the location path with # for each number */
    std::vector<unsigned> index1, index2;
    std::vector<KeptRecord> records;
};

/* The chassis' indices of a kind, as the daemon numbers its containers. */
std::vector<unsigned> indicesInChassis(unsigned kind, int which, unsigned other) {
    std::vector<unsigned> found;
    for (unsigned i = 0; i <= 255; ++i) {
        ContainerInfo_t ci = which == 1 ? ContainerInfo_t{uint8_t(kind), uint8_t(i), uint8_t(other), 0}
                                        : ContainerInfo_t{uint8_t(kind), uint8_t(other), uint8_t(i), 0};
        if (inChassis(ci)) found.push_back(i);
    }
    return found;
}

/* Text and number runs of a path. */
std::vector<std::string> runsOf(const std::string& path) {
    std::vector<std::string> runs;
    for (size_t i = 0; i < path.size(); ++i) {
        bool digit = std::isdigit(static_cast<unsigned char>(path[i])) != 0;
        bool sameRun = i > 0 && digit == (std::isdigit(static_cast<unsigned char>(path[i - 1])) != 0);
        if (sameRun)
            runs.back() += path[i];
        else
            runs.push_back(std::string(1, path[i]));
    }
    return runs;
}

/* The path with # for each number that follows the indices: the numbers
 * that differ between the first and the last indices of the kind. */
std::string patternOf(const std::vector<std::string>& paths) {
    std::vector<std::string> first = runsOf(paths.front());
    std::string pattern;
    for (size_t r = 0; r < first.size(); ++r) {
        bool varies = false;
        for (const std::string& path : paths) {
            std::vector<std::string> runs = runsOf(path);
            varies = varies || runs.size() != first.size() || runs[r] != first[r];
        }
        pattern += varies ? "#" : first[r];
    }
    return pattern;
}

/* "0-12", "0, 1", "0-3, 8". */
std::string rangesText(const std::vector<unsigned>& values) {
    std::string text;
    for (size_t i = 0; i < values.size();) {
        size_t j = i;
        while (j + 1 < values.size() && values[j + 1] == values[j] + 1) ++j;
        if (!text.empty()) text += ", ";
        text += std::to_string(values[i]) + (j > i ? "-" + std::to_string(values[j]) : "");
        i = j + 1;
    }
    return text.empty() ? "none" : text;
}

std::vector<KindView> chassisKinds(Orvane& lib) {
    std::vector<KindView> kinds;
    for (unsigned kind = 0; kind <= kLastKind; ++kind) {
        KindView view;
        view.kind = kind;
        view.index1 = indicesInChassis(kind, 1, 0);
        unsigned first = view.index1.empty() ? 0 : view.index1.front();
        view.index2 = indicesInChassis(kind, 2, first);
        ContainerInfo_t sample{uint8_t(kind), uint8_t(first), 0, 0};
        unsigned last1 = view.index1.empty() ? 0 : view.index1.back();
        unsigned last2 = view.index2.empty() ? 0 : view.index2.back();
        view.pattern = patternOf({locationPath(lib, sample),
                                  locationPath(lib, ContainerInfo_t{uint8_t(kind), uint8_t(last1), 0, 0}),
                                  locationPath(lib, ContainerInfo_t{uint8_t(kind), uint8_t(first), uint8_t(last2), 0}),
                                  locationPath(lib, ContainerInfo_t{uint8_t(kind), uint8_t(first), 1, 0})});
        view.records = recordsKeptFor(sample);
        kinds.push_back(view);
    }
    return kinds;
}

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
        if (kept.record->capacity) record["capacity"] = kept.record->capacity;
        if (!kept.instances.empty()) record["instances"] = kept.instances;
        records.push_back(record);
    }
    return json{{"kind", view.kind},       {"pattern", view.pattern}, {"index1", view.index1},
                {"index2", view.index2},   {"records", records}};
}

} // namespace

int runKinds(Output& io) {
    Orvane* lib = Orvane::createOrvane();
    if (!lib) {
        io.err << "orvane: the library could not be created (out of memory)\n";
        return EXIT_FAILED;
    }
    std::vector<KindView> kinds = chassisKinds(*lib);
    if (io.json) {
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
    explicit KindsCommand(CLI::App& app)
        : SingleCommand(app, "kinds", "each FRU kind: its location path, index ranges and the records it holds") {}
    int run(const GlobalOptions&, Output& io) override { return runKinds(io); }
};

} // namespace

void defineKinds(CLI::App& app, CommandDefinitions& commands) {
    commands.push_back(std::make_unique<KindsCommand>(app));
}
