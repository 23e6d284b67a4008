// A FRU with an outdated "FD" holding a whole history, what a clean
// migration makes of it, and the records a reader sees: the reference that
// the migration tests hold every interrupted or contended migration to.
#ifndef MIGRATION_SCENARIO_H
#define MIGRATION_SCENARIO_H

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "layout_fixture.h"
#include "state_folder.h"

namespace migration_test {

using namespace layout_test;

/* An old "FD" with every standard record of a board and a packet of a
 * kind the library does not know, beside nothing else. */
inline qeld::Section outdatedSection(uint32_t capacity = 4096) {
    return qeld_test::writableSection(
        capacity, {segmentOf("FD", 2000,
                             {recordPacket(kInstallation, 1), recordPacket(kPowerEvents, 2),
                              recordPacket(kPowerSummary, 3), recordPacket(kTemperature0, 4),
                              recordPacket(kSoftErrors, 5), recordPacket(kEcoCurrent, 6),
                              qeld::makePacket(192, 7, qeld_test::patternBytes(16, 7))})});
}

/* Every record of a FRU as the library returns it: each reader's result
 * and the bytes of its (zero-filled) output. */
struct Records {
    std::vector<int> results;
    std::vector<std::vector<uint8_t>> outputs;

    bool operator==(const Records& other) const { return results == other.results && outputs == other.outputs; }

    template <class T>
    void add(int rc, const T* out, size_t count = 1) {
        results.push_back(rc);
        const uint8_t* bytes = reinterpret_cast<const uint8_t*>(out);
        outputs.emplace_back(bytes, bytes + sizeof(T) * count);
    }
};

inline Records readRecords(Orvane& o, ContainerInfo_t ci) {
    Records r;
    man_rec man;
    std::memset(&man, 0, sizeof man);
    r.add(o.getManRec(ci, &man, sizeof man), &man);
    FruInstallRec installs[5];
    std::memset(installs, 0, sizeof installs);
    int n = 5;
    r.add(o.getInstallationRecS(ci, installs, n), installs, size_t(n));
    FruPowerEventRec events[50];
    std::memset(events, 0, sizeof events);
    n = 50;
    r.add(o.getPowerEventRecS(ci, events, n), events, size_t(n));
    FruSoftErrRec errors[20];
    std::memset(errors, 0, sizeof errors);
    n = 20;
    r.add(o.getSoftErrRecS(ci, errors, n), errors, size_t(n));
    FruPowerSummaryRec summary;
    std::memset(&summary, 0, sizeof summary);
    r.add(o.getPowerSummaryRec(ci, &summary, sizeof summary), &summary);
    FruECOCurRec eco;
    std::memset(&eco, 0, sizeof eco);
    r.add(o.getECOCurRec(ci, &eco, sizeof eco), &eco);
    FruTemperatureRec temperature;
    std::memset(&temperature, 0, sizeof temperature);
    r.add(o.getTemperatureRec(ci, &temperature, sizeof temperature), &temperature);
    return r;
}

/* A journal file of a container in the state folder, with `extra` after
 * ".journal" ("" for the journal itself). */
inline std::string journalFile(ContainerInfo_t ci) {
    orvane::StatePath folder, file;
    if (!orvane::stateFolderOf(QELD_DOOR, folder) || !orvane::containerFile(folder, addressOf(ci), ".journal", file))
        return "";
    return file.text;
}

/* Enumerates ci while the daemon refuses the new "FD": the migration stops
 * after the old "FD" was deleted and cannot put it back, so its records
 * are in the journal alone. */
inline void stopAfterTheFDDeletion(Orvane& o, ContainerInfo_t ci) {
    std::remove(journalFile(ci).c_str());
    qeld::injectFault(qeld::Op::AddSegment, 1, QELD_NO_SPACE, true);
    readRecords(o, ci);
    qeld::clearFaults();
    o.refreshContainerCache(ci);
}

/* The files the state folder holds beside the journal whose names start
 * with the journal's and go on with `marker` (".foreign", ".damaged"). */
inline int setAsideJournals(ContainerInfo_t ci, const std::string& marker) {
    const std::string journal = journalFile(ci);
    const std::string folder = journal.substr(0, journal.rfind('/'));
    const std::string prefix = journal.substr(journal.rfind('/') + 1) + marker;
    int found = 0;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
        if (entry.path().filename().string().rfind(prefix, 0) == 0) ++found;
    return found;
}

} // namespace migration_test

#endif
