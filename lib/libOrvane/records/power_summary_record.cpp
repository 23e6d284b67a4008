/* "Power_SummaryR" in "PS" (or "FE"): four words, read and written whole. */
#include "record_access.h"
#include "record_layouts.h"

using namespace orvane;

namespace {

struct PowerSummaryRecord : PowerSummaryPayload {
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<PowerSummaryRecord>(ci); }
};

} // namespace

int Orvane::getPowerSummaryRec(ContainerInfo_t ci, FruPowerSummaryRec* rec, unsigned) {
    return readRecord<PowerSummaryRecord>(*this, ci, rec);
}

int Orvane::updatePowerSummaryRec(ContainerInfo_t ci, FruPowerSummaryRec* rec, unsigned) {
    return writeRecord<PowerSummaryRecord>(*this, ci, rec);
}
