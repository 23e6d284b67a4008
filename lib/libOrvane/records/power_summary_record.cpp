/* "Power_SummaryR" in "PS" (or "FE"): four words, read and written whole. */
#include "record_access.h"

using namespace orvane;

namespace {

struct PowerSummaryRecord {
    using Rec = FruPowerSummaryRec;
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<PowerSummaryRecord>(ci); }
    static constexpr RecordName record = RECORD_POWER_SUMMARY; /* "Power_SummaryR" */
    using Layout = RecordLayout<payloadSize(RECORD_POWER_SUMMARY), Member<&Rec::summaryWord1, 0>, Member<&Rec::summaryWord2, 4>,
                                Member<&Rec::summaryWord3, 8>, Member<&Rec::summaryWord4, 12>>;
};

} // namespace

int Orvane::getPowerSummaryRec(ContainerInfo_t ci, FruPowerSummaryRec* rec, unsigned) {
    return readRecord<PowerSummaryRecord>(*this, ci, rec);
}

int Orvane::updatePowerSummaryRec(ContainerInfo_t ci, FruPowerSummaryRec* rec, unsigned) {
    return writeRecord<PowerSummaryRecord>(*this, ci, rec);
}
