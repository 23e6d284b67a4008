/* "Power_EventsR" in "PE" (or "FE"): the last fifty power events. */
#include "record_access.h"

using namespace orvane;

namespace {

struct PowerEventRecord {
    using Rec = FruPowerEventRec;
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<PowerEventRecord>(ci); }
    static constexpr RecordName record = RECORD_POWER_EVENTS; /* "Power_EventsR" */
    using Ring = RingLayout<RING_POWER_EVENTS,
                            RecordLayout<kRecords[RECORD_POWER_EVENTS].entrySize, Member<&Rec::eventWord, 0>, Member<&Rec::eventByte, 4>>>;
    static_assert(Ring::size == payloadSize(record), "Power_EventsR payload");
};

} // namespace

int Orvane::getPowerEventRec(ContainerInfo_t ci, FruPowerEventRec* rec, unsigned, int instance) {
    return readRingEntry<PowerEventRecord>(*this, ci, rec, instance);
}

int Orvane::getPowerEventRecS(ContainerInfo_t ci, FruPowerEventRec* recs, int& recCount) {
    return readRingEntries<PowerEventRecord>(*this, ci, recs, recCount);
}

int Orvane::updatePowerEventRec(ContainerInfo_t ci, FruPowerEventRec* rec, unsigned, updateType type) {
    return writeRingEntry<PowerEventRecord>(*this, ci, rec, type);
}
