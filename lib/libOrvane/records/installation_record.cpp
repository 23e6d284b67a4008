/* "InstallationR" in "FD": the last five installation entries. */
#include "record_access.h"

using namespace orvane;

namespace {

struct InstallationRecord {
    using Rec = FruInstallRec;
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<InstallationRecord>(ci); }
    static constexpr RecordName record = RECORD_INSTALLATION; /* "InstallationR" */
    using Ring = RingLayout<RING_INSTALLATION,
                            RecordLayout<kRecords[RECORD_INSTALLATION].entrySize, Member<&Rec::installWord1, 0>, Bytes<&Rec::installBlock1, 4>,
                                         Bytes<&Rec::installBlock2, 132>, Bytes<&Rec::installBlock3, 139>,
                                         Bytes<&Rec::installBlock4, 145>, Bytes<&Rec::installBlock5, 147>,
                                         Member<&Rec::installShort1, 167>, Member<&Rec::installWord2, 169>,
                                         Member<&Rec::installWord3, 173>, Member<&Rec::installShort2, 177>,
                                         Bytes<&Rec::installBlock6, 179>>>;
    static_assert(Ring::size == payloadSize(record), "InstallationR payload");
};

} // namespace

int Orvane::getInstallationRec(ContainerInfo_t ci, FruInstallRec* rec, unsigned, int entry) {
    return readRingEntry<InstallationRecord>(*this, ci, rec, entry);
}

int Orvane::getInstallationRecS(ContainerInfo_t ci, FruInstallRec* recs, int& recCount) {
    return readRingEntries<InstallationRecord>(*this, ci, recs, recCount);
}

int Orvane::updateInstallationRec(ContainerInfo_t ci, FruInstallRec* rec, unsigned, updateType type) {
    return writeRingEntry<InstallationRecord>(*this, ci, rec, type);
}
