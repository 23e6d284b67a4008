#include "commands.h"

#include <cstring>
#include <sstream>

#include "backup_frus.h"
#include "command_definition.h"
#include "chassis_snapshot.h"
#include "fru_name.h"
#include "import_checks.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_format.h"
#include "record_values.h"
#include "result_codes.h"
#include "store.h"

using nlohmann::json;

namespace {

/* One FRU the import will restore: its address, what is stored, what the
 * export holds. */
struct Restore {
    unsigned address;
    FruCopy stored;
    const FruCopy* exported;
};

struct ImportPlan {
    std::vector<Restore> restore;
    size_t unchanged = 0;
    std::vector<std::string> problems;
};

bool sameRecords(Orvane& lib, ContainerInfo_t ci, const FruCopy& a, const FruCopy& b) {
    std::map<RecordKey, RecordValue> x = recordValuesOf(lib, ci, a), y = recordValuesOf(lib, ci, b);
    if (x.size() != y.size()) return false;
    for (const auto& record : x) {
        auto other = y.find(record.first);
        if (other == y.end() || !sameValues(record.second, other->second)) return false;
    }
    return true;
}

/* Checks every chosen FRU before anything is written. */
ImportPlan planImport(Orvane& lib, const ChassisSnapshot& exported, const std::vector<unsigned>& chosen,
                      bool replaceBoard) {
    ImportPlan plan;
    for (unsigned address : chosen) {
        const ContainerInfo_t ci = containerInfoOf(address);
        auto entry = exported.find(address);
        std::string problem;
        if (entry == exported.end()) problem = "the export holds no such FRU";
        if (problem.empty()) problem = containerProblem(entry->second);
        if (problem.empty() && !inChassis(ci)) problem = "it is not an address of this chassis (orvane kinds lists them)";
        if (problem.empty() && !storeHolds(ci)) problem = "the store holds no FRU there";
        FruCopy stored;
        if (problem.empty()) stored = readFruCopy(lib, ci);
        if (problem.empty()) problem = placementProblem(stored, entry->second, replaceBoard);
        if (!problem.empty()) {
            plan.problems.push_back(addressName(ci) + ": " + problem);
            continue;
        }
        if (sameRecords(lib, ci, stored, entry->second) && protectedSections(stored) == protectedSections(entry->second))
            ++plan.unchanged;
        else
            plan.restore.push_back(Restore{address, stored, &entry->second});
    }
    return plan;
}

/* Every write of one container happens here, in one piece. */
int importFru(Orvane& lib, const Restore& fru, std::string& failedCall) {
    const ContainerInfo_t ci = containerInfoOf(fru.address);
    /* Under ci's update and maintenance locks, its pending migration journal
     * superseded: neither a writer nor a later recovery may put other
     * records over the import, nor the import over a writer's. */
    int result = lib.beginRestore(ci);
    if (result != FRU_SUCCESS) {
        OrvaneLockFailure why{};
        why.size = sizeof why;
        failedCall = "taking the FRU's locks";
        if (Orvane::getLastLockFailure(why) == FRU_SUCCESS)
            failedCall += std::string(" (the ") + why.lock + " lock, " + why.path + ": " + std::strerror(why.error) + ")";
        return result;
    }
    /* What is stored now, under the locks: the plan's copy may be older. */
    const FruCopy stored = readFruCopy(lib, ci);
    const FruCopy& before = stored.whole() ? stored : fru.stored;
    result = writeWritableSections(lib, ci, before, *fru.exported, failedCall);
    if (result != FRU_SUCCESS) {
        /* Put back what was there, as far as the daemon lets it. */
        std::string ignored;
        FruCopy now = readFruCopy(lib, ci);
        if (now.whole()) writeWritableSections(lib, ci, now, before, ignored);
    }
    lib.endRestore(ci);
    lib.refreshContainerCache(ci);
    if (result == FRU_SUCCESS && !readOnly()) {
        /* The restored FRU is maintained as every writer's is. */
        bool present = false;
        lib.hasContainer(ci, present);
    }
    return result;
}

int reportPlanProblems(const ImportPlan& plan, const std::string& file, bool named, Output& io) {
    for (const std::string& problem : plan.problems) io.err << "orvane: not imported: " << problem << "\n";
    io.err << "orvane: " << fruCount(plan.problems.size()) << " of " << file
           << " cannot be imported; nothing written";
    if (!named && plan.restore.size() + plan.unchanged > 0)
        io.err << " (orvane import " << file << " FRU... restores the others)";
    io.err << "\n";
    return EXIT_FAILED;
}

void printImported(Orvane& lib, const ImportPlan& plan, const std::vector<unsigned>& restored, bool dryRun,
                   const std::string& store, Output& io) {
    if (io.json) {
        json names = json::array();
        for (unsigned address : restored) names.push_back(addressName(containerInfoOf(address)));
        printJson(io.out, json{{"store", store}, {"dryRun", dryRun}, {"unchanged", plan.unchanged},
                               {dryRun ? "wouldRestore" : "restored", names}});
        return;
    }
    for (unsigned address : restored)
        io.out << (dryRun ? "would restore " : "restored ") << addressLabel(lib, address) << "\n";
    io.out << (dryRun ? "dry run: " : "imported into ") << store << ": " << plan.unchanged << " unchanged, "
           << restored.size() << (dryRun ? " would be restored" : " restored") << "\n";
}

} // namespace

int runImport(const ImportRequest& request, Output& io) {
    ChassisSnapshot exported;
    if (!readExportFile(request.file, exported, io.err)) return EXIT_FAILED;
    Orvane* lib = openStore(request.store, false, io.err);
    if (!lib) return EXIT_FAILED;
    if (readOnly() && !request.dryRun) {
        io.err << "orvane: the store " << request.store << " cannot be written; nothing imported\n";
        return EXIT_FAILED;
    }
    std::vector<unsigned> chosen;
    if (!request.frus.empty()) {
        if (!chooseAddresses(*lib, request.frus, chosen, io.err)) return EXIT_FAILED;
    } else {
        for (const auto& fru : exported) chosen.push_back(fru.first);
    }
    ImportPlan plan = planImport(*lib, exported, chosen, request.force);
    if (!plan.problems.empty()) return reportPlanProblems(plan, request.file, !request.frus.empty(), io);
    std::vector<unsigned> restored;
    for (const Restore& fru : plan.restore) {
        std::string failedCall;
        const int result = request.dryRun ? FRU_SUCCESS : importFru(*lib, fru, failedCall);
        if (result != FRU_SUCCESS) {
            std::ostringstream context;
            context << failedCall << " while restoring " << addressLabel(*lib, fru.address) << "; "
                    << restored.size() << " restored before it";
            reportFailure(io.err, result, context.str());
            return EXIT_FAILED;
        }
        restored.push_back(fru.address);
    }
    printImported(*lib, plan, restored, request.dryRun, request.store, io);
    return EXIT_DONE;
}

namespace {

class ImportCommand : public SingleCommand {
public:
    explicit ImportCommand(CLI::App& app)
        : SingleCommand(app, "import", "restore FRUs of an export file into an existing store: every FRU "
                                       "checked first, only those whose records differ written") {
        command_->add_option("FILE", file_, "the export file")->required()->type_name("");
        command_->add_option("FRU", frus_, "FRUs to restore (default: all the file holds)")
            ->check(fruName())
            ->type_name("");
        command_->add_flag("--force", force_, "restore FRUs onto other boards (write-protected sections differ)");
        command_->add_flag("--dry-run", dryRun_, "check and say what would be restored; write nothing");
    }
    Writes writes() const override { return dryRun_ ? Writes{} : Writes{"import"}; }
    int run(const GlobalOptions& global, Output& io) override {
        return runImport(ImportRequest{global.store, file_, frus_, force_, dryRun_}, io);
    }

private:
    std::string file_;
    std::vector<std::string> frus_;
    bool force_ = false;
    bool dryRun_ = false;
};

} // namespace

void defineImport(CLI::App& app, CommandDefinitions& commands) {
    commands.push_back(std::make_unique<ImportCommand>(app));
}
