/*
 * Has the library carry out the layout work that FRUs of a store still need, then tells what came
 * of it. The library does the work as part of a FRU's first use, so maintain() makes that use and
 * compares what was pending before with what is pending after. runMaintain resolves the chosen
 * FRUs first, takes them one by one and fails if work is left or a FRU is unhealthy.
 */
#include "commands.h"

#include "command_failure.h"
#include "failure_report.h"
#include "command_definition.h"
#include "fru_health.h"
#include "fru_journals.h"
#include "fru_name.h"
#include "layout_walk.h"
#include "maintenance_watch.h"
#include "record_writing.h"
#include "exit_status.h"
#include "record_format.h"
#include "store.h"

using nlohmann::json;

namespace {

const char* pendingWord(Pending pending) {
    switch (pending) {
    case Pending::LayOut: return "lay out";
    case Pending::Migrate: return "migrate";
    case Pending::None: break;
    }
    return "none";
}

/* What the library did to one FRU: its first use with maintenance on. */
struct Maintained {
    ContainerInfo_t ci;
    // What was pending before the library used the FRU, and below it what is still pending
    // afterwards.
    Pending needed;
    Pending left;
    int result;
};

Maintained maintain(CommandContext& context, Orvane& lib, ContainerInfo_t ci) {
    // The order is essential: watchFru comes before the use, as pendingBefore is asked about the
    // earlier state later on, and the cached view is dropped so that hasContainer looks at the FRU
    // anew.
    watchFru(context, lib, ci);
    forgetCachedView(lib, ci);
    bool present = false;
    int result = diagnoseNotFound(lib, ci, lib.hasContainer(ci, present));
    // Refreshed before pendingNow, so that what is left is judged on the state after the work.
    lib.refreshContainerCache(ci);
    return Maintained{ci, pendingBefore(context, ci), pendingNow(lib, ci), result};
}

/* A maintenance that could not have its lock says why: this process's
 * locks of one store all lie in one folder, so the last failure noted is
 * this FRU's. */
void reportLockFailure(CommandContext& context, Orvane& lib, ContainerInfo_t ci, std::ostream& err) {
    OrvaneLockFailure why{};
    why.size = sizeof why;
    // With no lock failure noted there is nothing to explain, and the function stays silent.
    if (Orvane::getLastLockFailure(why) != FRU_SUCCESS) return;
    std::string cause = failureCause(context, lib, ci, FRU_BAD_PERMISSION);
    // failureCause words its text to follow another message; here it stands alone, so a leading ";
    // " is cut off.
    if (cause.rfind("; ", 0) == 0) cause.erase(0, 2);
    reportFailure(context, err, toolFailure(ToolFailure::Other, addressName(ci) + ": " + cause, addressName(ci)));
}

std::string outcome(const Maintained& fru) {
    /* The library maintains only what it can read: an unreadable FRU's
     * layout is not known, let alone done. */
    if (fru.result != FRU_SUCCESS) return "unreadable, not maintained";
    // With Migrate needed and None left the FRU counts as migrated; with Migrate still left the
    // text is "could not migrate".
    if (fru.needed == Pending::None) return "nothing to do";
    if (fru.left == Pending::None) return fru.needed == Pending::Migrate ? "migrated the outdated \"FD\"" : "laid out the writable section";
    return std::string("could not ") + pendingWord(fru.needed);
}

} // namespace

int runMaintain(const std::string& store, const std::vector<std::string>& frus, Output& io) {
    Orvane* lib = openStore(io.context, store, false, io.err);
    if (!lib) return EXIT_FAILED;
    // Tested after openStore, and before any FRU is resolved or used.
    if (io.context.readOnly) {
        return commandFailed(io, toolFailure(ToolFailure::Store,
                                             "the store " + store + " cannot be written; nothing maintained", store));
    }
    std::vector<ContainerInfo_t> chosen;
    // The names are resolved before maintain() runs on the first FRU, so one bad name ends the
    // command with none of them handled by it.
    for (const std::string& name : frus) {
        ContainerInfo_t ci{};
        if (!resolveFru(io.context, *lib, name, ci, io.err)) return EXIT_FAILED;
        chosen.push_back(ci);
    }
    if (frus.empty())
        for (unsigned word : storeAddresses()) chosen.push_back(containerInfoOf(word));
    int status = EXIT_DONE;
    json done = json::array();
    for (ContainerInfo_t ci : chosen) {
        const Maintained fru = maintain(io.context, *lib, ci);
        const FruHealth health = probedHealth(*lib, ci, fru.result);
        // Work left counts as a failure only if work was needed before: None before and LayOut
        // after is no failure for a healthy FRU. An unhealthy FRU fails in either case.
        const bool failed = (fru.left != Pending::None && fru.needed != Pending::None) || !health.healthy();
        if (failed || !health.healthy()) status = EXIT_FAILED;
        const std::string label = addressName(ci) + "  " + locationPath(*lib, ci);
        if (io.context.json) {
            json entry{{"fru", fruJson(locationPath(*lib, ci), ci)}, {"needed", pendingWord(fru.needed)},
                       {"done", !failed}, {"outcome", outcome(fru)}};
            entry.update(healthJson(health));
            done.push_back(entry);
        } else {
            io.out << label << "  " << outcome(fru) << "\n";
        }
        if (!health.healthy()) commandFailed(io, unhealthyFailure(addressName(ci), health));
        if (failed) reportLockFailure(io.context, *lib, ci, io.err);
        warnOfJournals(io.context, *lib, ci, io.err); /* a journal, or what sits at its name, holds the FRU */
    }
    // Comes after the loop, because maintain() asks for the state watched earlier.
    forgetWatched(io.context);
    if (io.context.json) printJson(io.out, json{{"frus", done}});
    return status;
}

namespace {

class MaintainCommand : public SingleCommand {
public:
    explicit MaintainCommand(CLI::App* command) : SingleCommand(command) {
        // No names means the whole store; a malformed one is turned down while parsing.
        command_->add_option("FRU", frus_, "FRUs to maintain (default: all)")->check(fruName())->type_name("");
    }
    int run(Output& io) override { return runMaintain(io.context.store, frus_, io); }

private:
    std::vector<std::string> frus_;
};

} // namespace

std::unique_ptr<CommandDefinition> defineMaintain(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) MaintainCommand(command));
}
