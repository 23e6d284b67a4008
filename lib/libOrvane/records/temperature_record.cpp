/* "Temperature_HistoryR": one packet per instance, in "TH", "CB" or "FE". */
#include "record_access.h"

using namespace orvane;

namespace {

struct TemperatureRecord {
    using Rec = FruTemperatureRec;
    static constexpr RecordName record = RECORD_TEMPERATURE; /* "Temperature_HistoryR" */
    using Layout = RecordLayout<payloadSize(RECORD_TEMPERATURE), Member<&Rec::historyWord, 0>, Member<&Rec::instance, 4>,
                                Member<&Rec::historyByte1, 5>, Member<&Rec::historyByte2, 6>,
                                Member<&Rec::historyByte3, 7>, Constant<kTemperatureConstantByte, kTemperatureConstant[0], kTemperatureConstant[1],
                                         kTemperatureConstant[2], kTemperatureConstant[3]>,
                                Bytes<&Rec::historyBlock, 12>>;

    /* The caller's instance names the packet. */
    static PacketPlace place(ContainerInfo_t ci, const Rec* rec) {
        return placeOf<TemperatureRecord>(ci, rec->instance);
    }
};

} // namespace

int Orvane::getTemperatureRec(ContainerInfo_t ci, FruTemperatureRec* rec, unsigned) {
    return readRecord<TemperatureRecord>(*this, ci, rec);
}

int Orvane::updateTemperatureRec(ContainerInfo_t ci, FruTemperatureRec* rec, unsigned) {
    return writeRecord<TemperatureRecord>(*this, ci, rec);
}
