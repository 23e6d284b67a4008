/* "InstallationR" in "FD": the last five installation entries. */
#include "record_access.h"
#include "record_layouts.h"

using namespace orvane;

namespace {

struct InstallationRecord : InstallationPayload {
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<InstallationRecord>(ci); }
};

} // namespace

int Orvane::getInstallationRec(ContainerInfo_t ci, FruInstallRec* rec, unsigned, int entry) {
    return readRingEntry<InstallationRecord>(*this, ci, rec, entry);
}

// recCount goes into ringEntryCount as the request and comes back as the number loaded; on failure
// it keeps its value.
int Orvane::getInstallationRecS(ContainerInfo_t ci, FruInstallRec* recs, int& recCount) {
    return readRingEntries<InstallationRecord>(*this, ci, recs, recCount);
}

// One slot changes but the whole ring is sent back, so without the update lock a concurrent
// writer's entry could be overwritten.
int Orvane::updateInstallationRec(ContainerInfo_t ci, FruInstallRec* rec, unsigned, updateType type) {
    return writeRingEntry<InstallationRecord>(*this, ci, rec, type);
}
