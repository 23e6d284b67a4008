/* "ManR", the manufacturing record in "SD", and the presence probe built on it. */
#include "record_access.h"

using namespace orvane;

namespace {

struct ManRecord {
    using Rec = man_rec;
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<ManRecord>(ci); }
    static constexpr RecordName record = RECORD_MAN; /* "ManR" */
    using Layout = RecordLayout<payloadSize(RECORD_MAN), Member<&Rec::manWord, 0>, Bytes<&Rec::manBlock1, 4>,
                                Bytes<&Rec::manBlock2, 84>, Bytes<&Rec::manBlock3, 148>,
                                Bytes<&Rec::manBlock4, 155>, Member<&Rec::manShort1, 161>,
                                Member<&Rec::manShort2, 163>, Member<&Rec::manShort3, 165>,
                                Bytes<&Rec::manBlock5, 167>>;
};

/* Reads after a stale-cache answer, beyond the first. */
constexpr int kHasContainerRetries = 5;

} // namespace

int Orvane::getManRec(ContainerInfo_t ci, man_rec* rec, unsigned) { return readRecord<ManRecord>(*this, ci, rec); }

int Orvane::hasContainer(ContainerInfo_t ci, bool& present) {
    man_rec probe;
    int rc;
    for (int retries = 0;; ++retries) {
        rc = getManRec(ci, &probe, sizeof probe);
        if (rc != FRU_CACHE_INVALID) break;
        refreshContainerCache(ci); /* also after the last read, so the next caller starts afresh */
        if (retries >= kHasContainerRetries) break;
    }
    present = rc == FRU_SUCCESS;
    return rc;
}
