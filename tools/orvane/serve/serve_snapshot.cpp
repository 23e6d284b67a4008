/*
 * Reads a store into a ServedChassis that pages, API and metrics can then show without touching
 * the library. takeSnapshot opens the store, merges its addresses with those of the snapshot
 * before, offers the caller a list of pending FRUs, and then runs readFru on each address in
 * ascending order. The library's counters are taken before and after the reading, and the result
 * replaces the caller's chassis only once it is whole. The find functions return pointers into a
 * snapshot's own vector, so these last only as long as that snapshot does.
 */
#include "serve_snapshot.h"

#include <algorithm>

#include "fru_address.h"
#include "fru_health.h"
#include "layout_print.h"
#include "layout_walk.h"
#include "maintenance_watch.h"
#include "record_format.h"
#include "store.h"

using nlohmann::json;

namespace {

bool isCorruption(int result) {
    return result == FRU_BAD_DATA || result == FRU_READ_FAILED || result == FRU_BAD_ITER_CTRL_INFO ||
           result == FRU_QELD_ERROR || result == FRU_BAD_ACCESS;
}

FruState stateOf(const ServedFru& fru, Pending pending) {
    // The probe decides first: a failure that isCorruption does not list counts as absent. What is
    // pending matters only for a FRU that answers.
    if (fru.probe != FRU_SUCCESS) return isCorruption(fru.probe) ? FruState::Corrupt : FruState::Absent;
    if (pending == Pending::LayOut) return FruState::NotLaidOut;
    return FruState::Present;
}

ServedFru readFru(Orvane& lib, ContainerInfo_t ci, const SiteNames& names) {
    ServedFru fru;
    fru.ci = ci;
    fru.records = readFruRecords(lib, ci);
    fru.path = fru.records.path;
    // The diagnosed result replaces the raw probe before anything uses it; the remedy and the
    // state below both depend on it.
    fru.probe = diagnoseNotFound(lib, ci, fru.records.probe);
    fru.remedy = probedHealth(lib, ci, fru.probe).remedy;
    fru.show = showJson(fru.records, names);
    LayoutView layout;
    std::string failedCall;
    fru.layoutResult = walkLayout(lib, ci, layout, failedCall);
    Pending pending = Pending::None;
    if (fru.layoutResult == FRU_SUCCESS) {
        fru.layout = layoutJson(fru.path, ci, layout);
        // Asked only after a successful layout walk. When the walk fails, pending stays None, so a
        // FRU whose probe succeeded is still Present, and layoutResult carries the failure.
        pending = pendingNow(lib, ci);
    }
    // One readable record of any kind is enough, temperatures included; the router answers 502 for
    // a FRU only when this stays false.
    fru.anyRecordRead = fru.records.man.result == FRU_SUCCESS || fru.records.installs.result == FRU_SUCCESS ||
                        fru.records.powerEvents.result == FRU_SUCCESS || fru.records.softErrors.result == FRU_SUCCESS ||
                        fru.records.powerSummary.result == FRU_SUCCESS || fru.records.eco.result == FRU_SUCCESS;
    for (const TemperatureRead& temperature : fru.records.temperatures)
        fru.anyRecordRead = fru.anyRecordRead || temperature.read.result == FRU_SUCCESS;
    fru.state = stateOf(fru, pending);
    return fru;
}

/* What the library counted from before to after. */
OrvaneStatistics countersBetween(const OrvaneStatistics& before, const OrvaneStatistics& after) {
    // Starts from the later values and subtracts the earlier ones: 12 migrations after and 10
    // before leave 2. A counter without a line here would keep its running total.
    OrvaneStatistics added = after;
    added.enumerations -= before.enumerations;
    added.enumerationFailures -= before.enumerationFailures;
    added.migrations -= before.migrations;
    added.rollbacks -= before.rollbacks;
    added.journalRecoveries -= before.journalRecoveries;
    added.journalsSetAside -= before.journalsSetAside;
    for (size_t i = 0; i < sizeof added.daemonErrors / sizeof added.daemonErrors[0]; ++i)
        added.daemonErrors[i] -= before.daemonErrors[i];
    return added;
}

/* The store's FRUs and those the snapshot before held, ascending: the
 * library then says of a FRU gone that it is absent. */
std::vector<unsigned> addressesToRead(const ServedChassis* before) {
    std::vector<unsigned> words = storeAddresses();
    // The snapshot before also holds FRUs that were already absent then, so an address once seen
    // is carried on from pass to pass.
    if (before)
        for (const ServedFru& fru : before->frus) words.push_back(addressWordOf(fru.ci));
    // unique drops only neighbouring duplicates, so the sort must come first. A store with 2 and 5
    // and an earlier snapshot with 2 and 3 give 2, 3, 5; without this, FRU 2 would be read and
    // listed twice.
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());
    return words;
}

} // namespace

const char* stateName(FruState state) {
    switch (state) {
    case FruState::Present: return "present";
    case FruState::Absent: return "absent";
    case FruState::Corrupt: return "corrupt";
    case FruState::NotLaidOut: return "not laid out";
    }
    // Reached only by a value outside the enumeration; the switch has no default.
    return "absent";
}

const ServedFru* findFru(const ServedChassis& chassis, ContainerInfo_t ci) {
    for (const ServedFru& fru : chassis.frus)
        if (addressWordOf(fru.ci) == addressWordOf(ci)) return &fru;
    return nullptr;
}

const ServedFru* findFruByPath(const ServedChassis& chassis, const std::string& path) {
    /* Several addresses can share a path: the one that answers, else the first. */
    const ServedFru* first = nullptr;
    for (const ServedFru& fru : chassis.frus) {
        // An empty path matches nothing, otherwise it would pick out a FRU whose own path is
        // empty.
        if (path.empty() || fru.path != path) continue;
        if (fru.probe == FRU_SUCCESS) return &fru;
        if (!first) first = &fru;
    }
    return first;
}

bool takeSnapshot(CommandContext& context, const std::string& store, ServedChassis& chassis, std::ostream& err, const ListedFrus& listed,
                  const ServedChassis* before, const SiteNames& names) {
    const auto started = std::chrono::steady_clock::now();
    Orvane* lib = openStore(context, store, false, err);
    if (!lib) return false;
    // Everything is gathered in this local object, so the caller's chassis is untouched when the
    // store cannot be opened.
    ServedChassis taken;
    taken.siteNames = names;
    // Holds the counters from before the pass for now; once the last FRU is read they are turned
    // into the difference.
    lib->getStatistics(taken.duringBuild);
    const std::vector<unsigned> words = addressesToRead(before);
    if (listed) {
        // Exists only during the call to listed, which must copy what it wants to keep. complete
        // stays false, which is how the pages and the router tell it from a finished snapshot.
        ServedChassis skeleton;
        for (unsigned word : words) {
            ServedFru fru;
            fru.ci = containerInfoOf(word);
            fru.path = locationPath(*lib, fru.ci);
            fru.pending = true;
            skeleton.frus.push_back(std::move(fru));
        }
        listed(skeleton);
    }
    for (unsigned word : words) taken.frus.push_back(readFru(*lib, containerInfoOf(word), names));
    lib->getStatistics(taken.libraryTotals);
    taken.duringBuild = countersBetween(taken.duringBuild, taken.libraryTotals);
    taken.complete = true;
    // The wall clock gives the time shown to readers, while the duration comes from the steady
    // clock, so that setting the system time during a pass cannot distort it.
    taken.takenAt = std::chrono::system_clock::now();
    taken.buildSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    chassis = std::move(taken);
    return true;
}
