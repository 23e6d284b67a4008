/* "ECO_CurrentR": read-only, found in whichever segment holds it. */
#include "record_access.h"
#include "record_layouts.h"

using namespace orvane;

namespace {

struct EcoRecord : EcoPayload {
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<EcoRecord>(ci); }
};

} // namespace

int Orvane::getECOCurRec(ContainerInfo_t ci, FruECOCurRec* rec, unsigned) { return readRecord<EcoRecord>(*this, ci, rec); }
