/* "Power_EventsR" in "PE" (or "FE"): the last fifty power events. */
#include "record_access.h"
#include "record_layouts.h"

using namespace orvane;

namespace {

struct PowerEventRecord : PowerEventPayload {
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<PowerEventRecord>(ci); }
};

} // namespace

// The instance argument picks an entry within the ring through ringEntrySlot; the packet itself is
// looked up with instance 0.
int Orvane::getPowerEventRec(ContainerInfo_t ci, FruPowerEventRec* rec, unsigned, int instance) {
    return readRingEntry<PowerEventRecord>(*this, ci, rec, instance);
}

int Orvane::getPowerEventRecS(ContainerInfo_t ci, FruPowerEventRec* recs, int& recCount) {
    return readRingEntries<PowerEventRecord>(*this, ci, recs, recCount);
}

// ringWriteSlot picks the slot from type and the payload just read; if it fails, nothing is sent
// back.
int Orvane::updatePowerEventRec(ContainerInfo_t ci, FruPowerEventRec* rec, unsigned, updateType type) {
    return writeRingEntry<PowerEventRecord>(*this, ci, rec, type);
}
