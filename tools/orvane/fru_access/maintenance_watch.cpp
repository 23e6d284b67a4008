/*
 * Classes each FRU a command touches by its pending maintenance and reports on it when the command
 * ends. beginCommand saves the library's options, enterReadOnly or inspectOnly may then switch
 * maintenance off, and watchFru stores a first class per FRU in the context. endCommand turns
 * those classes into notes, asking the library again only when maintenance was left on, then
 * restores the options and empties the list.
 */
#include "maintenance_watch.h"

#include <cstdlib>
#include <cstring>

#include "fru_address.h"
#include "fru_journals.h"

using nlohmann::json;

namespace {

// A failed call counts as Pending::None, so a FRU that cannot be classed when first watched
// appears in no report.
Pending classify(Orvane& lib, ContainerInfo_t ci) {
    OrvanePendingMaintenance plan{};
    plan.size = sizeof plan;
    if (lib.getPendingMaintenance(ci, plan) != FRU_SUCCESS) return Pending::None;
    return pendingMaintenance(plan);
}

// At most eight names are written: nine FRUs give eight names and ", ...", while the callers'
// notes still state the full count.
std::string namesOf(const std::vector<ContainerInfo_t>& frus) {
    std::string text;
    for (size_t i = 0; i < frus.size() && i < 8; ++i) text += (i ? ", " : "") + addressName(frus[i]);
    if (frus.size() > 8) text += ", ...";
    return text;
}

void listPending(const CommandContext& context, std::vector<ContainerInfo_t>& layOut, std::vector<ContainerInfo_t>& migrate) {
    for (const WatchedFru& fru : context.watched) {
        if (fru.before == Pending::LayOut) layOut.push_back(fru.ci);
        if (fru.before == Pending::Migrate) migrate.push_back(fru.ci);
    }
}

/* One note: what the library would have written. */
void reportPending(const CommandContext& context, std::ostream& err) {
    std::vector<ContainerInfo_t> layOut, migrate;
    listPending(context, layOut, migrate);
    if (layOut.empty() && migrate.empty()) return;
    err << "note: nothing written; the library would ";
    if (!layOut.empty())
        err << "lay out the writable section of " << layOut.size() << (layOut.size() == 1 ? " FRU (" : " FRUs (")
            << namesOf(layOut) << ")" << (migrate.empty() ? "" : " and ");
    if (!migrate.empty())
        err << "migrate the outdated \"FD\" of " << migrate.size() << (migrate.size() == 1 ? " FRU (" : " FRUs (")
            << namesOf(migrate) << ")";
    // The hint to run maintain is left out under read-only, even if the command is also an
    // inspecting one.
    err << (context.readOnly ? "\n" : "; orvane maintain does it\n");
}

// Compares each FRU's first class with a fresh one; those that needed nothing at first are skipped
// without asking the library again.
void reportDone(const CommandContext& context, Orvane& lib, std::ostream& err) {
    std::vector<ContainerInfo_t> laidOut, migrated;
    for (const WatchedFru& fru : context.watched) {
        if (fru.before == Pending::None) continue;
        // Refreshed before classing, so that the answer does not rest on a view cached before the
        // command's work.
        lib.refreshContainerCache(fru.ci);
        Pending now = classify(lib, fru.ci);
        // A FRU is listed under the class it had before, whatever it has now: one that went from
        // Migrate to LayOut is reported as migrated.
        if (now == fru.before) continue;
        (fru.before == Pending::Migrate ? migrated : laidOut).push_back(fru.ci);
    }
    if (!laidOut.empty())
        err << "note: laid out the writable section of " << laidOut.size()
            << (laidOut.size() == 1 ? " FRU (" : " FRUs (") << namesOf(laidOut) << ")\n";
    if (!migrated.empty())
        err << "note: migrated the outdated \"FD\" of " << migrated.size()
            << (migrated.size() == 1 ? " FRU (" : " FRUs (") << namesOf(migrated) << ")\n";
}

} // namespace

/* A journal to recover, or one that keeps the container as it stands, is
 * the operator's to hear about from the journal notes (warnOfJournals);
 * here the FRU is classed by what its sections lack. */
Pending pendingMaintenance(const OrvanePendingMaintenance& plan) {
    switch (plan.action) {
    case ORVANE_MAINTENANCE_NONE: return Pending::None;
    case ORVANE_MAINTENANCE_LAY_OUT: return Pending::LayOut;
    case ORVANE_MAINTENANCE_MIGRATE_FD: return Pending::Migrate;
    default: break;
    }
    // Reached for any action without a class of its own; the sections' details decide instead.
    Pending pending = Pending::None;
    // writableSections may be larger than the number of entries in plan.sections; the cap keeps
    // the index inside the array.
    const uint32_t described = plan.writableSections < unsigned(ORVANE_PLANNED_SECTIONS) ? plan.writableSections
                                                                                         : uint32_t(ORVANE_PLANNED_SECTIONS);
    for (uint32_t i = 0; i < described; ++i) {
        const OrvaneSectionMaintenance& section = plan.sections[i];
        // Migrate outranks LayOut: if section 0 lacks a segment and section 1 has an outdated
        // "FD", the LayOut noted for section 0 is dropped.
        if (section.migrateFD) return Pending::Migrate;
        uint32_t packets = 0;
        // Only whether some bit is set matters here, so the masks are merged: 0, 4 and 0 give 4,
        // hence LayOut.
        for (uint32_t bits : section.missingPackets) packets |= bits;
        if (section.missingSegments != 0 || packets != 0) pending = Pending::LayOut;
    }
    return pending;
}

// Must run before enterReadOnly or inspectOnly; a copy taken after them would make endCommand
// restore options with maintenance already off.
void beginCommand(CommandContext& context) {
    context.options = OrvaneOptions{};
    context.options.size = sizeof context.options;
    Orvane::getOptions(context.options);
}

/* The library's maintenance off for the rest of the command. */
void switchMaintenanceOff() {
    OrvaneOptions options{};
    options.size = sizeof options;
    // The options in force are read first so that setting them again changes the maintenance field
    // alone.
    Orvane::getOptions(options);
    options.maintenance = 0;
    Orvane::setOptions(options);
}

void enterReadOnly(CommandContext& context) {
    context.readOnly = true;
    switchMaintenanceOff();
}

void inspectOnly(CommandContext& context) {
    context.inspecting = true;
    switchMaintenanceOff();
}

bool maintenanceOff(const CommandContext& context) {
    return context.readOnly || context.inspecting;
}

Pending pendingNow(Orvane& lib, ContainerInfo_t ci) {
    return classify(lib, ci);
}

Pending pendingBefore(const CommandContext& context, ContainerInfo_t ci) {
    for (const WatchedFru& fru : context.watched)
        if (addressWordOf(fru.ci) == addressWordOf(ci)) return fru.before;
    return Pending::None;
}

void forgetWatched(CommandContext& context) {
    context.watched.clear();
}

// The first class is kept, because reportDone measures change against it. Call this before the
// command first writes to ci: a FRU classed afterwards would look as if nothing had been pending.
void watchFru(CommandContext& context, Orvane& lib, ContainerInfo_t ci) {
    for (const WatchedFru& fru : context.watched)
        if (addressWordOf(fru.ci) == addressWordOf(ci)) return;
    context.watched.push_back({ci, classify(lib, ci)});
}

// Both arrays are present even when empty, so a reader need not test for the keys.
json pendingJson(const CommandContext& context) {
    std::vector<ContainerInfo_t> layOut, migrate;
    listPending(context, layOut, migrate);
    json names{{"layOut", json::array()}, {"migrate", json::array()}};
    for (ContainerInfo_t ci : layOut) names["layOut"].push_back(addressName(ci));
    for (ContainerInfo_t ci : migrate) names["migrate"].push_back(addressName(ci));
    return names;
}

// Silent when the query itself fails, as when no maintenance is running.
void noteMaintenanceElsewhere(Orvane& lib, ContainerInfo_t ci, const std::string& path, std::ostream& err) {
    bool inProgress = false;
    if (lib.getMaintenanceInProgress(ci, inProgress) == FRU_SUCCESS && inProgress)
        err << "note: maintenance in progress in another process: " << fruLabel(path, ci) << " read as it stands\n";
}

// lib may be null, for instance when no store was opened: the journal notes and reportDone are
// then skipped, but reportPending needs only the stored classes, and the options are restored
// either way.
void endCommand(CommandContext& context, Orvane* lib, std::ostream& err) {
    /* Records of a touched FRU may lie in a journal rather than its EEPROM. */
    for (const WatchedFru& fru : context.watched)
        if (lib) warnOfJournals(context, *lib, fru.ci, err);
    if (maintenanceOff(context))
        reportPending(context, err);
    else if (lib)
        reportDone(context, *lib, err);
    // Comes after the reports, whose calls to the library should still run under the command's own
    // options.
    Orvane::setOptions(context.options);
    context.watched.clear();
}
