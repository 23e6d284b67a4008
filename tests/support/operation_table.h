// Every record operation of Orvane as one table, for the programs that run
// each of them under failures, allocation refusals, threads and fuzzed
// content. Each entry runs one operation on the caller structures of an
// Outputs block; the block starts as a sentinel pattern, so that a test can
// tell whether an operation touched the caller's memory.
#ifndef OPERATION_TABLE_H
#define OPERATION_TABLE_H

#include <cstring>
#include <vector>

#include "Orvane.h"

namespace operation_table {

/* The caller structures of every operation, with the in/out entry counts. */
struct Outputs {
    man_rec man;
    FruInstallRec install;
    FruInstallRec installs[5];
    int installCount;
    FruSoftErrRec softErr;
    FruSoftErrRec softErrs[20];
    int softErrCount;
    FruECOCurRec eco;
    FruPowerEventRec event;
    FruPowerEventRec events[50];
    int eventCount;
    FruPowerSummaryRec summary;
    FruTemperatureRec temperature;
    bool present;

    /* The sentinel state: every byte 0xC3, room for every entry, and the
     * temperature record naming instance 0. */
    void reset() {
        std::memset(static_cast<void*>(this), 0xC3, sizeof *this);
        installCount = 5;
        softErrCount = 20;
        eventCount = 50;
        temperature.instance = 0;
        present = false;
    }
    std::vector<unsigned char> bytes() const {
        const unsigned char* p = reinterpret_cast<const unsigned char*>(this);
        return std::vector<unsigned char>(p, p + sizeof *this);
    }
};

/* How an operation treats the stored record. */
enum class Flow { Read, ReadModifyWrite, BlindWrite };

struct Operation {
    const char* name;
    Flow flow;
    int (*run)(Orvane&, ContainerInfo_t, Outputs&);

    /* Daemon calls of its own after the packet lookup. */
    int payloadCalls() const { return flow == Flow::ReadModifyWrite ? 2 : 1; }
    /* Calls before the lookup: a writer resolves its container for the update lock. */
    int lockCalls() const { return writes() ? 1 : 0; }
    bool writes() const { return flow != Flow::Read; }
};

inline const std::vector<Operation>& recordOperations() {
    static const std::vector<Operation> kOperations = {
        {"getManRec", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getManRec(ci, &out.man, sizeof out.man);
         }},
        {"getECOCurRec", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getECOCurRec(ci, &out.eco, sizeof out.eco);
         }},
        {"getInstallationRec", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getInstallationRec(ci, &out.install, sizeof out.install, -1);
         }},
        {"getInstallationRecS", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getInstallationRecS(ci, out.installs, out.installCount);
         }},
        {"updateInstallationRec", Flow::ReadModifyWrite, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.updateInstallationRec(ci, &out.install, sizeof out.install, APPEND_ENTRY);
         }},
        {"getSoftErrRec", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getSoftErrRec(ci, &out.softErr, sizeof out.softErr, 0);
         }},
        {"getSoftErrRecS", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getSoftErrRecS(ci, out.softErrs, out.softErrCount);
         }},
        {"updateSoftErrRec", Flow::ReadModifyWrite, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.updateSoftErrRec(ci, &out.softErr, sizeof out.softErr, APPEND_ENTRY);
         }},
        {"getPowerEventRec", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getPowerEventRec(ci, &out.event, sizeof out.event, -1);
         }},
        {"getPowerEventRecS", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getPowerEventRecS(ci, out.events, out.eventCount);
         }},
        {"updatePowerEventRec", Flow::ReadModifyWrite, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.updatePowerEventRec(ci, &out.event, sizeof out.event, REPLACE_LAST_ENTRY);
         }},
        {"getPowerSummaryRec", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getPowerSummaryRec(ci, &out.summary, sizeof out.summary);
         }},
        {"updatePowerSummaryRec", Flow::BlindWrite, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.updatePowerSummaryRec(ci, &out.summary, sizeof out.summary);
         }},
        {"getTemperatureRec", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.getTemperatureRec(ci, &out.temperature, sizeof out.temperature);
         }},
        {"updateTemperatureRec", Flow::BlindWrite, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.updateTemperatureRec(ci, &out.temperature, sizeof out.temperature);
         }},
        {"hasContainer", Flow::Read, [](Orvane& o, ContainerInfo_t ci, Outputs& out) {
             return o.hasContainer(ci, out.present);
         }},
    };
    return kOperations;
}

/* Any result an Orvane operation may return. */
inline bool validResult(int rc) { return rc <= FRU_SUCCESS && rc >= FRU_JOURNAL_PENDING && rc != -4; }

} // namespace operation_table

#endif
