/* "Soft_ErrorsR" in "FD": the last twenty soft error entries. */
#include "record_access.h"
#include "record_layouts.h"

using namespace orvane;

namespace {

struct SoftErrorRecord : SoftErrorPayload {
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<SoftErrorRecord>(ci); }
};

} // namespace

int Orvane::getSoftErrRec(ContainerInfo_t ci, FruSoftErrRec* rec, unsigned, int entry) {
    return readRingEntry<SoftErrorRecord>(*this, ci, rec, entry);
}

int Orvane::getSoftErrRecS(ContainerInfo_t ci, FruSoftErrRec* recs, int& recCount) {
    return readRingEntries<SoftErrorRecord>(*this, ci, recs, recCount);
}

int Orvane::updateSoftErrRec(ContainerInfo_t ci, FruSoftErrRec* rec, unsigned, updateType type) {
    return writeRingEntry<SoftErrorRecord>(*this, ci, rec, type);
}
