/* "Soft_ErrorsR" in "FD": the last twenty soft error entries. */
#include "record_access.h"

using namespace orvane;

namespace {

struct SoftErrorRecord {
    using Rec = FruSoftErrRec;
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<SoftErrorRecord>(ci); }
    static constexpr RecordName record = RECORD_SOFT_ERRORS; /* "Soft_ErrorsR" */
    using Ring = RingLayout<RING_SOFT_ERRORS,
                            RecordLayout<kRecords[RECORD_SOFT_ERRORS].entrySize, Member<&Rec::softErrWord, 0>, Member<&Rec::softErrByte1, 4>,
                                         Member<&Rec::softErrByte2, 5>, Bytes<&Rec::softErrBlock, 6>>>;
    static_assert(Ring::size == payloadSize(record), "Soft_ErrorsR payload");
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
