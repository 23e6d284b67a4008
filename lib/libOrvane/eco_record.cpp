/* "ECO_CurrentR": read-only, found in whichever segment holds it. */
#include "record_access.h"

using namespace orvane;

namespace {

// Tells readRecord the record's name, its place and its 16-byte layout, with members starting at
// bytes 0, 4, 12 and 14.
struct EcoRecord {
    using Rec = FruECOCurRec;
    // Both arguments are ignored: no segment is named for any container.
    static PacketPlace place(ContainerInfo_t, const Rec*) { return {nullptr, 0}; }
    static constexpr RecordName record = RECORD_ECO_CURRENT; /* "ECO_CurrentR" */
    using Layout = RecordLayout<16, Member<&Rec::ecoWord, 0>, Bytes<&Rec::ecoBlock, 4>,
                                Member<&Rec::ecoShort1, 12>, Member<&Rec::ecoShort2, 14>>;
};

} // namespace

int Orvane::getECOCurRec(ContainerInfo_t ci, FruECOCurRec* rec, unsigned) { return readRecord<EcoRecord>(*this, ci, rec); }
