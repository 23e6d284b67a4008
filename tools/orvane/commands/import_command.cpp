#include "commands.h"

#include <signal.h>

#include <csignal>
#include <cstring>
#include <sstream>

#include "command_failure.h"
#include "backup_frus.h"
#include "command_definition.h"
#include "chassis_snapshot.h"
#include "fru_journals.h"
#include "fru_name.h"
#include "import_checks.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "fru_health.h"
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
    // Read while planning, without the locks; importFru falls back on it only when its own read
    // under the locks is not whole.
    FruCopy stored;
    // Points into the ChassisSnapshot given to planImport, which must outlive the plan and stay
    // unmodified.
    const FruCopy* exported;
};

/* A FRU the import leaves as it stands, and why. */
struct Left {
    unsigned address;
    std::string reason;
    int result = FRU_SUCCESS; /* the daemon's refusal, as the library's code; FRU_SUCCESS for a FRU the checks left */
    std::string failedCall = std::string();
};

struct ImportPlan {
    std::vector<Restore> restore;
    size_t unchanged = 0;
    std::vector<Left> left;
};

// Compares record values by key rather than raw bytes. Equal sizes plus every key of x found in y
// mean that both hold the same keys, so y needs no loop of its own.
bool sameRecords(Orvane& lib, ContainerInfo_t ci, const FruCopy& a, const FruCopy& b) {
    std::map<RecordKey, RecordValue> x = recordValuesOf(lib, ci, a), y = recordValuesOf(lib, ci, b);
    if (x.size() != y.size()) return false;
    for (const auto& record : x) {
        auto other = y.find(record.first);
        if (other == y.end() || !sameValues(record.second, other->second)) return false;
    }
    return true;
}

/* Why the exported FRU cannot go to ci, or empty; a FRU in place that the
 * client library cannot read is named with what brings it back. */
std::string leftBecause(Orvane& lib, ContainerInfo_t ci, const ChassisSnapshot& exported,
                        ChassisSnapshot::const_iterator entry, bool replaceBoard, FruCopy& stored) {
    if (entry == exported.end()) return "the export holds no such FRU";
    std::string problem = containerProblem(entry->second);
    if (problem.empty() && !inChassis(ci)) problem = "it is not an address of this chassis (orvane kinds lists them)";
    if (problem.empty() && !storeHolds(ci)) problem = "the store holds no FRU there";
    if (!problem.empty()) return problem;
    stored = readFruCopy(lib, ci);
    problem = placementProblem(stored, entry->second, replaceBoard);
    if (!problem.empty() && !stored.whole()) problem += "; " + nextStep(probedHealth(lib, ci, stored.failure).remedy);
    return problem;
}

/* Checks every chosen FRU before anything is written; a FRU that cannot be
 * restored is left, and does not keep the others from being restored. */
ImportPlan planImport(Orvane& lib, const ChassisSnapshot& exported, const std::vector<unsigned>& chosen,
                      bool replaceBoard) {
    ImportPlan plan;
    for (unsigned address : chosen) {
        const ContainerInfo_t ci = containerInfoOf(address);
        auto entry = exported.find(address);
        FruCopy stored;
        const std::string problem = leftBecause(lib, ci, exported, entry, replaceBoard, stored);
        if (!problem.empty())
            plan.left.push_back(Left{address, problem});
        else if (sameRecords(lib, ci, stored, entry->second) &&
                 protectedSections(stored) == protectedSections(entry->second))
            ++plan.unchanged;
        else
            plan.restore.push_back(Restore{address, stored, &entry->second});
    }
    return plan;
}

/* Every write of one container happens here, in one piece. */
int importFru(const CommandContext& context, Orvane& lib, const Restore& fru, std::string& failedCall) {
    const ContainerInfo_t ci = containerInfoOf(fru.address);
    /* Journaled under ci's update and maintenance locks: a failure, or a
     * kill, leaves the FRU's old sections or the export's. */
    const int result = restoreWritableSections(lib, ci, *fru.exported, failedCall);
    OrvaneLockFailure why{};
    why.size = sizeof why;
    if (failedCall.rfind("taking the FRU's", 0) == 0 && Orvane::getLastLockFailure(why) == FRU_SUCCESS)
        failedCall += std::string(" (the ") + why.lock + " lock, " + why.path + ": " + std::strerror(why.error) + ")";
    lib.refreshContainerCache(ci);
    if (result == FRU_SUCCESS && !context.readOnly) {
        /* The restored FRU is maintained as every writer's is. */
        bool present = false;
        lib.hasContainer(ci, present);
    }
    return result;
}

/* SIGINT and SIGTERM, while FRUs are restored, end the import between two
 * FRUs: the one being written is finished (a FRU is never left half
 * restored), and the summary says which are done. */
volatile std::sig_atomic_t interruptedBy = 0;

void noteInterrupt(int signal) {
    interruptedBy = signal;
}

class InterruptWatch {
public:
    InterruptWatch() {
        interruptedBy = 0;
        struct sigaction note {};
        note.sa_handler = noteInterrupt;
        sigemptyset(&note.sa_mask);
        /* No SA_RESTART: a call the signal interrupts may end early rather
         * than wait on; a FRU it leaves unwritten is reported as left, as it
         * was. Before the first write (the checks) a signal ends the import
         * as usual: nothing is written then. */
        sigaction(SIGINT, &note, &oldInt_);
        sigaction(SIGTERM, &note, &oldTerm_);
    }
    ~InterruptWatch() {
        sigaction(SIGINT, &oldInt_, nullptr);
        sigaction(SIGTERM, &oldTerm_, nullptr);
    }
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;
    int signal() const { return interruptedBy; }

private:
    struct sigaction oldInt_ {}, oldTerm_ {};
};

std::string joinNames(const std::vector<unsigned>& addresses) {
    std::string names;
    for (unsigned address : addresses) names += (names.empty() ? "" : ", ") + addressName(containerInfoOf(address));
    return names.empty() ? "none" : names;
}

/* What the import did, as it went. */
struct ImportOutcome {
    std::vector<unsigned> restored;
    std::vector<Left> failed;         /* a restore the daemon refused */
    std::vector<unsigned> notReached; /* after an interrupt */
    int signal = 0;
};

void reportLeft(Orvane& lib, const std::vector<Left>& left, Output& io) {
    for (const Left& fru : left)
    {
        const std::string label = addressLabel(lib, fru.address);
        Failure failure = fru.result == FRU_SUCCESS ? toolFailure(ToolFailure::Other, "", label)
                                                    : libraryFailure(fru.result, "", label, fru.failedCall);
        failure.message = "not restored: " + label + ": " + fru.reason;
        commandFailed(io, failure);
    }
}

/* One line a FRU, on out as it is restored, so that a long import shows its
 * progress and an interrupted one what it did. */
ImportOutcome restorePlanned(Orvane& lib, const ImportPlan& plan, bool dryRun, Output& io) {
    ImportOutcome outcome;
    InterruptWatch watch;
    for (const Restore& fru : plan.restore) {
        if (watch.signal()) {
            outcome.notReached.push_back(fru.address);
            continue;
        }
        std::string failedCall;
        const int result = dryRun ? FRU_SUCCESS : importFru(io.context, lib, fru, failedCall);
        if (result != FRU_SUCCESS) {
            std::string reason = resultLine(result) + " (" + failedCall + "); this FRU is as it was";
            if (result == FRU_JOURNAL_PENDING) reason += "; " + pendingJournalCause(containerInfoOf(fru.address));
            const Left failed{fru.address, reason, result, failedCall};
            outcome.failed.push_back(failed);
            reportLeft(lib, {failed}, io);
            continue;
        }
        outcome.restored.push_back(fru.address);
        if (!io.context.json) io.out << (dryRun ? "would restore " : "restored ") << addressLabel(lib, fru.address) << "\n" << std::flush;
    }
    outcome.signal = watch.signal();
    return outcome;
}

nlohmann::json leftJson(const std::vector<Left>& left) {
    json listed = json::array();
    for (const Left& fru : left) listed.push_back(json{{"name", addressName(containerInfoOf(fru.address))}, {"reason", fru.reason}});
    return listed;
}

void printImported(const ImportPlan& plan, const ImportOutcome& outcome, bool dryRun, const std::string& store,
                   Output& io) {
    const size_t left = plan.left.size() + outcome.failed.size();
    if (io.context.json) {
        json names = json::array();
        for (unsigned address : outcome.restored) names.push_back(addressName(containerInfoOf(address)));
        std::vector<Left> all = plan.left;
        all.insert(all.end(), outcome.failed.begin(), outcome.failed.end());
        json shown{{"store", store}, {"dryRun", dryRun}, {"unchanged", plan.unchanged},
                   {dryRun ? "wouldRestore" : "restored", names}, {"notRestored", leftJson(all)}};
        if (outcome.signal) {
            json notReached = json::array();
            for (unsigned address : outcome.notReached) notReached.push_back(addressName(containerInfoOf(address)));
            shown["interrupted"] = json{{"signal", outcome.signal == SIGINT ? "SIGINT" : "SIGTERM"}, {"notReached", notReached}};
        }
        printJson(io.out, shown);
        return;
    }
    if (outcome.signal) {
        io.out << "interrupted (" << (outcome.signal == SIGINT ? "SIGINT" : "SIGTERM") << "): "
               << outcome.restored.size() << " of " << plan.restore.size() << (dryRun ? " checked" : " restored")
               << " (" << joinNames(outcome.restored) << "), each whole; not reached: "
               << joinNames(outcome.notReached) << "\n";
    }
    io.out << (dryRun ? "dry run: " : "imported into ") << store << ": " << plan.unchanged << " unchanged, "
           << outcome.restored.size() << (dryRun ? " would be restored" : " restored");
    if (left) io.out << ", " << left << " not restored";
    io.out << "\n";
}

} // namespace

int runImport(const ImportRequest& request, Output& io) {
    ChassisSnapshot exported;
    if (!readExportFile(io.context, request.file, exported, io.err)) return EXIT_FAILED;
    Orvane* lib = openStore(io.context, request.store, false, io.err);
    if (!lib) return EXIT_FAILED;
    if (io.context.readOnly && !request.dryRun) {
        return commandFailed(io, toolFailure(ToolFailure::Store,
                                             "the store " + request.store + " cannot be written; nothing imported",
                                             request.store));
    }
    std::vector<unsigned> chosen;
    if (!request.frus.empty()) {
        if (!chooseAddresses(io.context, *lib, request.frus, chosen, io.err)) return EXIT_FAILED;
    } else {
        for (const auto& fru : exported) chosen.push_back(fru.first);
    }
    const ImportPlan plan = planImport(*lib, exported, chosen, request.force);
    reportLeft(*lib, plan.left, io);
    const ImportOutcome outcome = restorePlanned(*lib, plan, request.dryRun, io);
    printImported(plan, outcome, request.dryRun, request.store, io);
    const bool whole = plan.left.empty() && outcome.failed.empty() && !outcome.signal;
    return whole ? EXIT_DONE : EXIT_FAILED;
}

namespace {

class ImportCommand : public SingleCommand {
public:
    explicit ImportCommand(CLI::App* command) : SingleCommand(command) {
        command_->add_option("FILE", file_, "the export file")->required()->type_name("");
        command_->add_option("FRU", frus_, "FRUs to restore (default: all the file holds)")
            ->check(fruName())
            ->type_name("");
        command_->add_flag("--force", force_, "restore FRUs onto other boards (write-protected sections differ)");
        command_->add_flag("--dry-run", dryRun_, "check and say what would be restored; write nothing");
    }
    int run(Output& io) override {
        return runImport(ImportRequest{io.context.store, file_, frus_, force_, dryRun_}, io);
    }

private:
    std::string file_;
    std::vector<std::string> frus_;
    bool force_ = false;
    bool dryRun_ = false;
};

} // namespace

std::unique_ptr<CommandDefinition> defineImport(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) ImportCommand(command));
}
