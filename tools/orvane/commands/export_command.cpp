#include "commands.h"

#include <ctime>
#include <filesystem>

#include "command_failure.h"
#include "backup_frus.h"
#include "command_definition.h"
#include "chassis_snapshot.h"
#include "fru_health.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "argument_values.h"
#include "exit_status.h"
#include "version.h"
#include "record_format.h"
#include "store.h"

using nlohmann::json;

namespace {

/* The FRUs the export holds that are unreadable, each named on err. */
size_t reportUnreadable(Orvane& lib, const ChassisSnapshot& snapshot, Output& io) {
    size_t unreadable = 0;
    for (const auto& fru : snapshot) {
        if (fru.second.whole()) continue;
        ++unreadable;
        Failure failure = unhealthyFailure(addressLabel(lib, fru.first),
                                           probedHealth(lib, containerInfoOf(fru.first), fru.second.failure),
                                           " (" + fru.second.failedCall + "); exported as far as it could be read, flagged unreadable");
        failure.call = fru.second.failedCall;
        commandFailed(io, failure);
    }
    return unreadable;
}

ExportSource sourceOf(const std::string& store) {
    const std::time_t now = std::time(nullptr);
    const std::string version = versionText();
    const size_t split = version.find('\n');
    std::error_code ec;
    return ExportSource{utcText(static_cast<unsigned long long>(now)),
                        std::filesystem::absolute(store, ec).lexically_normal().string(),
                        QELD_DOOR ? QELD_DOOR : "", version.substr(0, split),
                        split == std::string::npos ? std::string() : version.substr(split + 1)};
}

/* "-" is standard output, where the file itself then goes. */
bool toStandardOutput(const ExportRequest& request) {
    return request.file == "-";
}

} // namespace

int runExport(const ExportRequest& request, Output& io) {
    if (toStandardOutput(request) && io.context.json) {
        return usageFailure(io, "export -o - writes the export file on standard output, where --json would go too; give one");
    }
    Orvane* lib = openStore(io.context, request.store, false, io.err);
    std::vector<unsigned> chosen;
    if (!lib || !chooseAddresses(io.context, *lib, request.frus, chosen, io.err)) return EXIT_FAILED;
    ChassisSnapshot snapshot;
    for (unsigned address : chosen) snapshot[address] = readFruCopy(*lib, containerInfoOf(address));
    const std::string text = exportText(snapshot, sourceOf(request.store));
    if (toStandardOutput(request)) {
        /* Output that did not arrive is no export: the tool says why. */
        if (!(io.out << text << std::flush)) return EXIT_FAILED;
    } else if (!writeExportFile(io.context, request.file, text, request.force, io.err)) {
        return EXIT_FAILED;
    }
    const size_t unreadable = reportUnreadable(*lib, snapshot, io);
    if (toStandardOutput(request)) {
        /* Standard output holds the file alone. */
        io.err << "exported " << fruCount(snapshot.size()) << " of " << request.store << " to standard output";
        if (unreadable) io.err << " (" << unreadable << " unreadable, flagged)";
        io.err << "\n";
    } else if (io.context.json) {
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
    explicit ExportCommand(CLI::App* command) : SingleCommand(command) {
        command_->add_option("FRU", frus_, "FRUs to export (default: all)")->check(fruName())->type_name("");
        command_->add_option("-o,--output", file_,
                             "the export file: a new regular file, with --force a regular file replaced (by a "
                             "rename; a device, FIFO or folder is refused), or - for standard output")
            ->required()
            ->type_name("FILE");
        command_->add_flag("--force", force_, "replace the export file if it exists");
    }
    int run(Output& io) override {
        return runExport(ExportRequest{io.context.store, frus_, file_, force_}, io);
    }

private:
    std::vector<std::string> frus_;
    std::string file_;
    bool force_ = false;
};

} // namespace

std::unique_ptr<CommandDefinition> defineExport(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) ExportCommand(command));
}
