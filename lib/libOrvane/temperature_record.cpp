/* "Temperature_HistoryR": one packet per instance, in "TH", "CB" or "FE". */
#include "record_access.h"

using namespace orvane;

namespace {

struct TemperatureRecord {
    using Rec = FruTemperatureRec;
    static constexpr RecordName record = RECORD_TEMPERATURE; /* "Temperature_HistoryR" */
    using Layout = RecordLayout<32, Member<&Rec::historyWord, 0>, Member<&Rec::instance, 4>,
                                Member<&Rec::historyByte1, 5>, Member<&Rec::historyByte2, 6>,
                                Member<&Rec::historyByte3, 7>, Constant<8, 0, 9, 10, 10>,
                                Bytes<&Rec::historyBlock, 12>>;

    /* The caller's instance names the packet; the board kinds 8 and 9 keep
     * their extra instances in "CB". */
    static PacketPlace place(ContainerInfo_t ci, const Rec* rec) {
        const bool onBoard = (ci.kind == 8 || ci.kind == 9) && rec->instance != 0;
        return {segmentOrFE(ci, onBoard ? "CB" : "TH"), rec->instance};
    }
};

} // namespace

int Orvane::getTemperatureRec(ContainerInfo_t ci, FruTemperatureRec* rec, unsigned) {
    return readRecord<TemperatureRecord>(*this, ci, rec);
}

int Orvane::updateTemperatureRec(ContainerInfo_t ci, FruTemperatureRec* rec, unsigned) {
    return writeRecord<TemperatureRecord>(*this, ci, rec);
}
