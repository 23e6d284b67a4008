/* "Temperature_HistoryR": one packet per instance, in "TH", "CB" or "FE". */
#include "record_access.h"
#include "record_layouts.h"

using namespace orvane;

namespace {

struct TemperatureRecord : TemperaturePayload {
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
