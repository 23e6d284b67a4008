/* "ECO_CurrentR": read-only, found in whichever segment holds it. */
#include "record_access.h"

using namespace orvane;

namespace {

struct EcoRecord {
    using Rec = FruECOCurRec;
    static PacketPlace place(ContainerInfo_t ci, const Rec*) { return placeOf<EcoRecord>(ci); }
    static constexpr RecordName record = RECORD_ECO_CURRENT; /* "ECO_CurrentR" */
    using Layout = RecordLayout<payloadSize(RECORD_ECO_CURRENT), Member<&Rec::ecoWord, 0>, Bytes<&Rec::ecoBlock, 4>,
                                Member<&Rec::ecoShort1, 12>, Member<&Rec::ecoShort2, 14>>;
};

} // namespace

int Orvane::getECOCurRec(ContainerInfo_t ci, FruECOCurRec* rec, unsigned) { return readRecord<EcoRecord>(*this, ci, rec); }
