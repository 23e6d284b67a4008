/*
 * Shows what a store holds: its FRUs with their health, the records of one FRU, or its layout.
 * runLs, runShow and runLayout each call inspectOnly before opening the store, gather their data
 * first and then print it to out as JSON or text. Notes and failures go to err, so out stays
 * parseable. runLs and runShow can print a full result and still return EXIT_FAILED when part of
 * it was unreadable.
 */
#include "commands.h"

#include <unistd.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "command_definition.h"
#include "fru_health.h"
#include "fru_name.h"
#include "layout_print.h"
#include "layout_walk.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_catalogue.h" /* the library's */
#include "record_format.h"
#include "record_read.h"
#include "result_codes.h"
#include "store.h"
#include "text_table.h"

using nlohmann::json;

namespace {

// One row of the listing. probe is a library result code: FRU_SUCCESS means the FRU could be read,
// and any other value is turned into words by the health functions.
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
        // Must precede hasContainer, so that the probe does not answer from a view cached earlier.
        forgetCachedView(lib, ci);
        bool present = false;
        // The result code is what counts here, not present; diagnoseNotFound takes that code and
        // returns the one the listing keeps.
        int probe = diagnoseNotFound(lib, ci, lib.hasContainer(ci, present));
        listed.push_back({ci, locationPath(lib, ci), probe});
    }
    return listed;
}

// STATE is the same word in each row because the rows come from the addresses the store holds;
// HEALTH is the column that varies.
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
        // Merges the health keys into the FRU's own object, so each FRU is one flat entry.
        entry.update(healthJson(FruHealth{true, fru.probe}));
        frus.push_back(entry);
    }
    json listing{{"store", std::filesystem::absolute(store).lexically_normal().string()}, {"frus", frus}};
    // The key is there only while maintenance is off; readers of the JSON must treat it as
    // optional.
    if (maintenanceOff()) listing["maintenance"] = pendingJson();
    return listing;
}

/* Results of every record read, temperature instances included. */
std::vector<std::pair<std::string, int>> recordResults(const FruRecords& records) {
    using namespace orvane;
    // runShow takes both its "anything readable" test and its exit status from this list, so a
    // record left out here could fail without being reported.
    std::vector<std::pair<std::string, int>> results = {
        {kRecords[RECORD_MAN].name, records.man.result},
        {kRecords[RECORD_INSTALLATION].name, records.installs.result},
        {kRecords[RECORD_POWER_EVENTS].name, records.powerEvents.result},
        {kRecords[RECORD_SOFT_ERRORS].name, records.softErrors.result},
        {kRecords[RECORD_POWER_SUMMARY].name, records.powerSummary.result},
        {kRecords[RECORD_ECO_CURRENT].name, records.eco.result},
    };
    // Each instance gets its own line, named like "<record> instance 2", so a failure points to
    // the instance it belongs to.
    for (const TemperatureRead& temperature : records.temperatures)
        results.push_back({std::string(kRecords[RECORD_TEMPERATURE].name) + " instance " +
                               std::to_string(temperature.instance),
                           temperature.read.result});
    return results;
}

std::string fruLabel(const std::string& path, ContainerInfo_t ci) {
    return path + " (" + addressName(ci) + ")";
}

/* A FRU read while another process held its maintenance lock. */
void noteMaintenanceElsewhere(Orvane& lib, ContainerInfo_t ci, const std::string& path, std::ostream& err) {
    bool inProgress = false;
    // A failed query prints no note: the note is extra information and must not change the outcome
    // of the command.
    if (lib.getMaintenanceInProgress(ci, inProgress) == FRU_SUCCESS && inProgress)
        err << "note: maintenance in progress in another process: " << fruLabel(path, ci) << " read as it stands\n";
}

} // namespace

int runLs(const std::string& store, Output& io) {
    inspectOnly();
    Orvane* lib = openStore(store, false, io.err);
    if (!lib) return EXIT_FAILED;
    std::vector<Listed> listed = listStore(*lib);
    // An empty list has two meanings. A folder that passes looksLikeStore is reported as a store
    // without FRUs and succeeds; one with other files in it is an error.
    if (listed.empty() && !looksLikeStore(store)) {
        io.err << "orvane: " << store << " holds no EEPROM images but other files: it is not a store\n";
        return EXIT_FAILED;
    }
    if (io.json) {
        printJson(io.out, listJson(store, listed));
    } else if (listed.empty()) {
        io.out << "the store holds no FRUs";
        // The advice to run init is given only when the folder can be written, as init would fail
        // otherwise.
        if (access(store.c_str(), W_OK) == 0) io.out << "; orvane init --store " << store << " makes a sample chassis";
        io.out << "\n";
    } else {
        printListText(io.out, listed);
    }
    // The listing is already out at this point. The loop goes through every FRU instead of
    // stopping at the first bad one: with 1 of 3 unreadable, all 3 are listed, 1 is explained on
    // err and the status is EXIT_FAILED.
    int status = EXIT_DONE;
    for (const Listed& fru : listed) {
        noteMaintenanceElsewhere(*lib, fru.ci, fru.path, io.err);
        if (fru.probe == FRU_SUCCESS) continue;
        io.err << "orvane: " << fruLabel(fru.path, fru.ci) << " is " << healthSentence(FruHealth{true, fru.probe}) << "\n";
        status = EXIT_FAILED;
    }
    return status;
}

int runShow(const std::string& store, const std::string& fru, Output& io) {
    inspectOnly();
    ContainerInfo_t ci{};
    Orvane* lib = openStoreFru(store, fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    FruRecords records = readFruRecords(*lib, ci);
    std::vector<std::pair<std::string, int>> results = recordResults(records);
    // One readable record is enough to show the FRU. If there is none, nothing goes to out and a
    // single sentence about the FRU's health replaces a failure line per record.
    bool anyRead = false;
    for (const auto& record : results) anyRead = anyRead || record.second == FRU_SUCCESS;
    if (!anyRead) {
        io.err << "orvane: no record of " << fruLabel(records.path, ci) << " can be read: it is "
               << healthSentence(FruHealth{true, diagnoseNotFound(*lib, ci, records.probe)}) << "\n";
        return EXIT_FAILED;
    }
    if (io.json) {
        json shown = showJson(records);
        if (maintenanceOff()) shown["maintenance"] = pendingJson();
        printJson(io.out, shown);
    } else {
        printShowText(io.out, records);
    }
    noteMaintenanceElsewhere(*lib, ci, records.path, io.err);
    int status = EXIT_DONE;
    for (const auto& record : results) {
        // Not the same test as the one for FRU_SUCCESS above: isRecordFailure decides which codes
        // deserve a message and a failing status, so a record can be unread without failing the
        // command.
        if (!isRecordFailure(record.second)) continue;
        reportFailure(io.err, record.second, record.first + " of " + fruLabel(records.path, ci));
        status = EXIT_FAILED;
    }
    return status;
}

int runLayout(const std::string& store, const std::string& fru, Output& io) {
    inspectOnly();
    ContainerInfo_t ci{};
    Orvane* lib = openStoreFru(store, fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    std::string path = locationPath(*lib, ci);
    LayoutView layout;
    std::string failedCall;
    // On failure walkLayout names the call that failed, and the partly filled layout is not
    // printed.
    int result = walkLayout(*lib, ci, layout, failedCall);
    if (result != FRU_SUCCESS) {
        reportFailure(io.err, result, failedCall + " on " + fruLabel(path, ci));
        return EXIT_FAILED;
    }
    if (io.json)
        printJson(io.out, layoutJson(path, ci, layout));
    else
        printLayoutText(io.out, path, ci, layout);
    return EXIT_DONE;
}

int runListFruNames(const std::string& store, Output& io) {
    inspectOnly();
    std::ostringstream ignored; /* a missing store completes to nothing */
    Orvane* lib = openStore(store, false, ignored);
    if (!lib) return EXIT_FAILED;
    std::set<std::string> names;
    for (unsigned word : storeAddresses()) {
        ContainerInfo_t ci = containerInfoOf(word);
        names.insert(addressName(ci));
        names.insert(locationPath(*lib, ci));
    }
    for (const std::string& name : names) io.out << name << "\n";
    return EXIT_DONE;
}

namespace {

// Takes no arguments of its own; the store comes from the global options.
class LsCommand : public SingleCommand {
public:
    explicit LsCommand(CLI::App& app)
        : SingleCommand(app, "ls", "list the store's FRUs: location path, kind, indices, present or absent, "
                                   "healthy or unreadable; writes nothing") {}
    int run(const GlobalOptions& global, Output& io) override { return runLs(global.store, io); }
};

/* show and layout: a FRU's records, or its layout. */
class FruViewCommand : public SingleCommand {
public:
    using Run = int (*)(const std::string& store, const std::string& fru, Output& io);
    // name and run must belong together, since nothing here checks that the function fits the
    // subcommand's name.
    FruViewCommand(CLI::App& app, const char* name, const char* help, Run run) : SingleCommand(app, name, help), run_(run) {
        addFruArgument(command_, fru_);
    }
    int run(const GlobalOptions& global, Output& io) override { return run_(global.store, fru_, io); }

private:
    // The only difference between show and layout at run time. It is set once, in the constructor.
    Run run_;
    // Empty until the command line is parsed, so it may be used in run but not in the constructor.
    std::string fru_;
};

} // namespace

// A further view of a single FRU needs only a function with Run's signature and one more
// FruViewCommand here.
void defineInspection(CLI::App& app, CommandDefinitions& commands) {
    commands.push_back(std::make_unique<LsCommand>(app));
    commands.push_back(std::make_unique<FruViewCommand>(
        app, "show", "show every record of a FRU, decoded, as the EEPROM holds it; a missing record is shown as "
                     "missing; writes nothing", runShow));
    commands.push_back(std::make_unique<FruViewCommand>(
        app, "layout", "show a FRU's sections, segments and packets as stored, tags decoded", runLayout));
}
