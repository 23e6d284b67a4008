/*
 * Tells the operator which layout work the library did, or would have done, during one command.
 * beginCommand clears the shared state and saves the environment variable, watchFru classifies a
 * FRU before the command works on it, and endCommand reports and puts the variable back. In
 * read-only mode the first classification is itself the report; otherwise FRUs with pending work
 * are classified again and compared. A single static state links these calls, so two commands
 * cannot overlap.
 */
#include "maintenance_watch.h"

#include <cstdlib>
#include <cstring>

#include "fru_name.h"
#include "record_tags.h"

using nlohmann::json;

namespace {

constexpr unsigned kCurrentFdLength = 2949;

struct Watched {
    ContainerInfo_t ci;
    Pending before;
};

struct CommandState {
    bool readOnly = false;
    bool hadSetting = false;
    std::string setting; /* ORVANE_MAINTENANCE before the command */
    std::vector<Watched> watched;
};

CommandState& state() {
    static CommandState current;
    return current;
}

std::vector<std::string> segmentsFor(ContainerInfo_t ci) {
    std::vector<std::string> names{"FD", "PE", "PS", "TH"};
    if (ci.kind == 0) names.push_back("FE");
    if (ci.kind == 8 || ci.kind == 9) names.push_back("CB");
    return names;
}

/* The records a standard segment holds in any case. */
std::vector<std::string> recordsOf(const std::string& segment) {
    if (segment == "FD") return {"InstallationR", "Soft_ErrorsR"};
    if (segment == "PE") return {"Power_EventsR"};
    if (segment == "PS") return {"Power_SummaryR"};
    if (segment == "FE") return {"Power_EventsR", "Power_SummaryR", "Temperature_HistoryR"};
    return {"Temperature_HistoryR"};
}

bool holdsRecord(const SegmentView& segment, const std::string& record) {
    for (const PacketView& packet : segment.packets) {
        const char* name = recordNamedBy(packet.tag);
        // A tag without a known name yields null, which must not reach the string comparison.
        if (name && record == name) return true;
    }
    return false;
}

/* Whether the section lacks a standard segment, or a segment its records. */
bool lacksLayout(ContainerInfo_t ci, const SectionView& section) {
    for (const std::string& name : segmentsFor(ci)) {
        const SegmentView* found = nullptr;
        // If a name occurs twice, the last such segment is the one whose records are checked.
        for (const SegmentView& segment : section.segments)
            if (std::string(segment.segment.name, 2) == name) found = &segment;
        if (!found) return true;
        for (const std::string& record : recordsOf(name))
            if (!holdsRecord(*found, record)) return true;
    }
    return false;
}

bool holdsOutdatedFd(const SectionView& section) {
    // Any other length counts as outdated, whether shorter or longer: 2948 and 2950 both do.
    for (const SegmentView& segment : section.segments)
        if (std::string(segment.segment.name, 2) == "FD" && segment.segment.length != kCurrentFdLength) return true;
    return false;
}

Pending classify(Orvane& lib, ContainerInfo_t ci) {
    LayoutView layout;
    std::string failedCall;
    // A FRU whose layout cannot be walked is classed as having nothing pending, so watching it
    // adds nothing to the lists of waiting work.
    if (walkLayout(lib, ci, layout, failedCall) != FRU_SUCCESS) return Pending::None;
    return pendingMaintenance(ci, layout);
}

std::string namesOf(const std::vector<ContainerInfo_t>& frus) {
    std::string text;
    // Ten FRUs give eight names followed by ", ...", while the count in the note still says ten.
    for (size_t i = 0; i < frus.size() && i < 8; ++i) text += (i ? ", " : "") + addressName(frus[i]);
    if (frus.size() > 8) text += ", ...";
    return text;
}

void listPending(std::vector<ContainerInfo_t>& layOut, std::vector<ContainerInfo_t>& migrate) {
    for (const Watched& fru : state().watched) {
        if (fru.before == Pending::LayOut) layOut.push_back(fru.ci);
        if (fru.before == Pending::Migrate) migrate.push_back(fru.ci);
    }
}

void reportReadOnly(std::ostream& err) {
    std::vector<ContainerInfo_t> layOut, migrate;
    listPending(layOut, migrate);
    if (!layOut.empty())
        err << "note: read-only: the library would lay out the writable section of " << layOut.size()
            << (layOut.size() == 1 ? " FRU (" : " FRUs (") << namesOf(layOut) << ")\n";
    if (!migrate.empty())
        err << "note: read-only: the library would migrate the outdated \"FD\" of " << migrate.size()
            << (migrate.size() == 1 ? " FRU (" : " FRUs (") << namesOf(migrate) << ")\n";
}

void reportDone(Orvane& lib, std::ostream& err) {
    std::vector<ContainerInfo_t> laidOut, migrated;
    for (const Watched& fru : state().watched) {
        if (fru.before == Pending::None) continue;
        // The cache may still show the FRU as it was before the library worked on it, so it is
        // refreshed before the second classification.
        lib.refreshContainerCache(fru.ci);
        Pending now = classify(lib, fru.ci);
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

Pending pendingMaintenance(ContainerInfo_t ci, const LayoutView& layout) {
    Pending pending = Pending::None;
    for (const SectionView& section : layout.sections) {
        if (section.writeProtected) continue;
        // An outdated "FD" outranks a missing layout and ends the search at once. LayOut is only
        // remembered, because a later section may still need migrating: a first section without
        // "TH" and a second with an "FD" of length 2000 give Migrate.
        if (holdsOutdatedFd(section)) return Pending::Migrate;
        if (lacksLayout(ci, section)) pending = Pending::LayOut;
    }
    return pending;
}

void beginCommand(bool readOnlyAsked) {
    CommandState& now = state();
    // The order matters: resetting after enterReadOnly would lose the read-only flag, and reading
    // the variable after it would save "off" as the operator's setting.
    now = CommandState();
    const char* setting = std::getenv("ORVANE_MAINTENANCE");
    now.hadSetting = setting != nullptr;
    // Copied because a later setenv may invalidate the text getenv points to.
    if (setting) now.setting = setting;
    if (readOnlyAsked) enterReadOnly();
}

void enterReadOnly() {
    state().readOnly = true;
    setenv("ORVANE_MAINTENANCE", "off", 1);
}

bool readOnly() {
    return state().readOnly;
}

void watchFru(Orvane& lib, ContainerInfo_t ci) {
    // The first classification is kept. Watching a FRU again after the library has changed it
    // would otherwise lose the state the report compares with.
    for (const Watched& fru : state().watched)
        if (addressWordOf(fru.ci) == addressWordOf(ci)) return;
    state().watched.push_back({ci, classify(lib, ci)});
}

json pendingJson() {
    // Uses the states recorded by watchFru, so it has to run before endCommand clears them. Both
    // arrays are present even when empty.
    std::vector<ContainerInfo_t> layOut, migrate;
    listPending(layOut, migrate);
    json names{{"layOut", json::array()}, {"migrate", json::array()}};
    for (ContainerInfo_t ci : layOut) names["layOut"].push_back(addressName(ci));
    for (ContainerInfo_t ci : migrate) names["migrate"].push_back(addressName(ci));
    return names;
}

void endCommand(Orvane* lib, std::ostream& err) {
    CommandState& now = state();
    if (now.readOnly)
        reportReadOnly(err);
    else if (lib)
        reportDone(*lib, err);
    // A variable that was set but empty is restored as empty, and one that was absent is removed
    // again. This happens even when there is no library to report on.
    if (now.hadSetting)
        setenv("ORVANE_MAINTENANCE", now.setting.c_str(), 1);
    else
        unsetenv("ORVANE_MAINTENANCE");
    now = CommandState();
}
