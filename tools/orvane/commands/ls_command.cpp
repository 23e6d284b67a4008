/*
 * Lists the FRUs of a store and reports their health. listStore probes each address once and keeps
 * the result code; the table, the JSON and the exit status are all drawn from that one list, so
 * they cannot disagree. The listing goes to the output stream first, and the complaints about
 * single FRUs follow on the error stream.
 */
#include "commands.h"

#include <unistd.h>

#include <filesystem>

#include "command_definition.h"
#include "fru_health.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_format.h"
#include "store.h"
#include "text_table.h"

using nlohmann::json;

namespace {

struct Listed {
    ContainerInfo_t ci;
    std::string path;
    int probe;
};

std::vector<Listed> listStore(Orvane& lib) {
    std::vector<Listed> listed;
    for (unsigned word : storeAddresses()) {
        ContainerInfo_t ci = containerInfoOf(word);
        watchFru(lib, ci);
        // The cached view is dropped before the probe, so that the answer comes from the image as
        // it is stored now.
        forgetCachedView(lib, ci);
        bool present = false;
        // The result code is what the list keeps. The present flag is there because the call needs
        // it, and it is not read afterwards.
        int probe = diagnoseNotFound(lib, ci, lib.hasContainer(ci, present));
        listed.push_back({ci, locationPath(lib, ci), probe});
    }
    return listed;
}

void printListText(std::ostream& out, const std::vector<Listed>& listed) {
    TextTable table;
    table.addRow({"PATH", "KIND", "INDEX1", "INDEX2", "STATE", "HEALTH"});
    for (const Listed& fru : listed)
        table.addRow({fru.path, std::to_string(fru.ci.kind), std::to_string(fru.ci.index1),
                      std::to_string(fru.ci.index2), kPresentWord, healthWord(FruHealth{true, fru.probe})});
    table.print(out);
}

json listJson(const std::string& store, const std::vector<Listed>& listed) {
    json frus = json::array();
    for (const Listed& fru : listed) {
        json entry = fruJson(fru.path, fru.ci);
        entry.update(healthJson(FruHealth{true, fru.probe}));
        frus.push_back(entry);
    }
    // The path is made absolute and tidied as text alone: "../b" given in /x/a becomes /x/b.
    // Symbolic links are not resolved.
    json listing{{"store", std::filesystem::absolute(store).lexically_normal().string()}, {"frus", frus}};
    if (maintenanceOff()) listing["maintenance"] = pendingJson();
    return listing;
}

} // namespace

int runLs(const std::string& store, Output& io) {
    inspectOnly();
    Orvane* lib = openStore(store, false, io.err);
    if (!lib) return EXIT_FAILED;
    std::vector<Listed> listed = listStore(*lib);
    // An empty list can mean an empty store or a wrong directory. The wrong directory fails here,
    // before any output, so a script does not take it for a store without FRUs.
    if (listed.empty() && !looksLikeStore(store)) {
        io.err << "orvane: " << store << " holds no EEPROM images but other files: it is not a store\n";
        return EXIT_FAILED;
    }
    // JSON is chosen before the empty case, so an empty store still yields a full document with an
    // empty "frus" array.
    if (io.json) {
        printJson(io.out, listJson(store, listed));
    } else if (listed.empty()) {
        io.out << "the store holds no FRUs";
        if (access(store.c_str(), W_OK) == 0) io.out << "; orvane init --store " << store << " makes a sample chassis";
        io.out << "\n";
    } else {
        printListText(io.out, listed);
    }
    int status = EXIT_DONE;
    // One unreadable FRU makes the whole command fail, but the loop goes on so that each bad FRU
    // gets its line. The maintenance note comes before the health test because healthy FRUs can
    // need it too.
    for (const Listed& fru : listed) {
        noteMaintenanceElsewhere(*lib, fru.ci, fru.path, io.err);
        if (fru.probe == FRU_SUCCESS) continue;
        io.err << "orvane: " << fruLabel(fru.path, fru.ci) << " is " << healthSentence(FruHealth{true, fru.probe}) << "\n";
        status = EXIT_FAILED;
    }
    return status;
}

namespace {

class LsCommand : public SingleCommand {
public:
    explicit LsCommand(CLI::App& app)
        : SingleCommand(app, "ls", "list the store's FRUs: location path, kind, indices, present or absent, "
                                   "healthy or unreadable; writes nothing") {}
    int run(const GlobalOptions& global, Output& io) override { return runLs(global.store, io); }
};

} // namespace

void defineLs(CLI::App& app, CommandDefinitions& commands) {
    commands.push_back(std::make_unique<LsCommand>(app));
}
