/*
 * Prints the records of one FRU as text or JSON, then reports the reads that failed. runShow reads
 * everything once into a FruRecords, and the output, the failures and the exit status are all
 * drawn from that one reading. If no record at all could be read, it prints none and gives the
 * health of the FRU as the reason.
 */
#include "commands.h"

#include "command_failure.h"
#include "command_definition.h"
#include "fru_health.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_catalogue.h" /* the library's */
#include "record_format.h"
#include "record_read.h"
#include "result_codes.h"
#include "site_names.h"
#include "store.h"

using nlohmann::json;

namespace {

using RecordResults = std::vector<std::pair<std::string, int>>;

/* The result of each read under the record's name: a temperature
 * instance's among the instances, which show has always reported last. */
struct ResultOf {
    // Both refer to vectors owned by recordResults, so a ResultOf must not outlive that call.
    RecordResults& results;
    RecordResults& instances;
    template <class Read>
    void operator()(orvane::RecordName name, const Read& read) const {
        results.push_back({orvane::kRecords[name].name, read.result});
    }
    // Being no template, this overload is preferred for the vector of temperatures. It adds one
    // entry per instance, named like the record with " instance 2" behind it, and none when the
    // vector is empty.
    void operator()(orvane::RecordName name, const std::vector<TemperatureRead>& temperatures) const {
        for (const TemperatureRead& temperature : temperatures)
            instances.push_back({std::string(orvane::kRecords[name].name) + " instance " + std::to_string(temperature.instance),
                                 temperature.read.result});
    }
};

/* Results of every record read, temperature instances included. */
RecordResults recordResults(const FruRecords& records) {
    RecordResults results, instances;
    forEachRecord(records, ResultOf{results, instances});
    // Appending the instances after the walk puts them last, wherever the catalogue lists the
    // temperature record.
    results.insert(results.end(), instances.begin(), instances.end());
    return results;
}

} // namespace

int runShow(const std::string& store, const std::string& fru, Output& io) {
    const SiteNames names = readSiteNames(io.err);
    ContainerInfo_t ci{};
    Orvane* lib = openStoreFru(io.context, store, fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    FruRecords records = readFruRecords(*lib, ci);
    std::vector<std::pair<std::string, int>> results = recordResults(records);
    bool anyRead = false;
    // A single success is enough to show the FRU; the other results are dealt with after the
    // output.
    for (const auto& record : results) anyRead = anyRead || record.second == FRU_SUCCESS;
    if (!anyRead) {
        // The result of the probe read is diagnosed first, and the health found from it supplies
        // both the code and the sentence reported.
        const FruHealth health = probedHealth(*lib, ci, diagnoseNotFound(*lib, ci, records.probe));
        return commandFailed(io, libraryFailure(health.result,
                                                "no record of " + fruLabel(records.path, ci) + " can be read: it is " +
                                                    healthSentence(health),
                                                fruLabel(records.path, ci)));
    }
    if (io.context.json) {
        json shown = showJson(records, names);
        if (maintenanceOff(io.context)) shown["maintenance"] = pendingJson(io.context);
        printJson(io.out, shown);
    } else {
        printShowText(io.out, records, names);
    }
    noteMaintenanceElsewhere(*lib, ci, records.path, io.err);
    int status = EXIT_DONE;
    for (const auto& record : results) {
        // isRecordFailure decides here, not a comparison with FRU_SUCCESS, so a result it does not
        // count is passed over silently.
        if (!isRecordFailure(record.second)) continue;
        Failure failure = resultLineFailure(record.second, record.first + " of " + fruLabel(records.path, ci));
        failure.subject = fruLabel(records.path, ci);
        failure.call = record.first;
        // Each failure gets its own report, and the status of the last one becomes the exit
        // status.
        status = commandFailed(io, failure);
    }
    return status;
}

std::unique_ptr<CommandDefinition> defineShow(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) FruCommand(command, runShow));
}
