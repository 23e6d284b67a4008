#include "commands.h"

#include "backup_frus.h"
#include "command_definition.h"
#include "chassis_snapshot.h"
#include "fru_health.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_format.h"
#include "store.h"

using nlohmann::json;

namespace {

/* The FRUs the export holds that are unreadable, each named on err. */
size_t reportUnreadable(Orvane& lib, const ChassisSnapshot& snapshot, std::ostream& err) {
    size_t unreadable = 0;
    for (const auto& fru : snapshot) {
        if (fru.second.whole()) continue;
        ++unreadable;
        err << "orvane: " << addressLabel(lib, fru.first) << " is "
            << healthSentence(probedHealth(lib, containerInfoOf(fru.first), fru.second.failure)) << " (" << fru.second.failedCall
            << "); exported as far as it could be read, flagged unreadable\n";
    }
    return unreadable;
}

} // namespace

int runExport(const ExportRequest& request, Output& io) {
    inspectOnly();
    Orvane* lib = openStore(request.store, false, io.err);
    std::vector<unsigned> chosen;
    if (!lib || !chooseAddresses(*lib, request.frus, chosen, io.err)) return EXIT_FAILED;
    ChassisSnapshot snapshot;
    for (unsigned address : chosen) snapshot[address] = readFruCopy(*lib, containerInfoOf(address));
    if (!writeExportFile(request.file, snapshot, request.force, io.err)) return EXIT_FAILED;
    const size_t unreadable = reportUnreadable(*lib, snapshot, io.err);
    if (io.json) {
        json flagged = json::array();
        for (const auto& fru : snapshot)
            if (!fru.second.whole()) flagged.push_back(addressName(containerInfoOf(fru.first)));
        printJson(io.out, json{{"file", request.file}, {"exported", snapshot.size()}, {"unreadable", flagged}});
    } else {
        io.out << "exported " << fruCount(snapshot.size()) << " of " << request.store << " to " << request.file;
        if (unreadable) io.out << " (" << unreadable << " unreadable, flagged)";
        io.out << "\n";
    }
    return unreadable ? EXIT_FAILED : EXIT_DONE;
}

namespace {

class ExportCommand : public SingleCommand {
public:
    explicit ExportCommand(CLI::App& app)
        : SingleCommand(app, "export", "write the store's FRUs (or those named) to one checksummed file; "
                                       "an unreadable FRU is written as far as it reads, flagged") {
        command_->add_option("FRU", frus_, "FRUs to export (default: all)")->check(fruName())->type_name("");
        command_->add_option("-o,--output", file_, "the export file (a new one unless --force)")
            ->required()
            ->type_name("FILE");
        command_->add_flag("--force", force_, "replace the export file if it exists");
    }
    int run(const GlobalOptions& global, Output& io) override {
        return runExport(ExportRequest{global.store, frus_, file_, force_}, io);
    }

private:
    std::vector<std::string> frus_;
    std::string file_;
    bool force_ = false;
};

} // namespace

void defineExport(CLI::App& app, CommandDefinitions& commands) {
    commands.push_back(std::make_unique<ExportCommand>(app));
}
