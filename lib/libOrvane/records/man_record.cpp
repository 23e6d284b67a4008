/* "ManR", the manufacturing record in "SD", and the presence probe built on it. */
#include "record_access.h"
#include "record_layouts.h"

using namespace orvane;

namespace {

struct ManRecord : ManPayload {
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<ManRecord>(ci); }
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
