/* The public payload codec and member table, expanded from record_layouts.h. */
#include "record_payloads.h"

#include <cstddef>
#include <cstring>

#include "record_layouts.h"

using namespace orvane;

namespace {

#define ORVANE_ROW_NUMBER(member, offset) {#member, offset, sizeof(Rec::member), ORVANE_MEMBER_NUMBER, offsetof(Rec, member)},
#define ORVANE_ROW_BLOCK(member, offset) {#member, offset, sizeof(Rec::member), ORVANE_MEMBER_BLOCK, offsetof(Rec, member)},
#define ORVANE_ROW_CONSTANT(offset)
#define ORVANE_ROWS(LIST) LIST(ORVANE_ROW_NUMBER, ORVANE_ROW_BLOCK, ORVANE_ROW_CONSTANT)

template <class P>
struct Rows;

#define ORVANE_MEMBER_ROWS(Payload, LIST)                                                                     \
    template <>                                                                                               \
    struct Rows<Payload> {                                                                                    \
        using Rec = Payload::Rec;                                                                             \
        static constexpr OrvaneRecordMember rows[] = {ORVANE_ROWS(LIST)};                                     \
    };

ORVANE_MEMBER_ROWS(ManPayload, ORVANE_MAN_MEMBERS)
ORVANE_MEMBER_ROWS(InstallationPayload, ORVANE_INSTALLATION_MEMBERS)
ORVANE_MEMBER_ROWS(PowerEventPayload, ORVANE_POWER_EVENT_MEMBERS)
ORVANE_MEMBER_ROWS(PowerSummaryPayload, ORVANE_POWER_SUMMARY_MEMBERS)
ORVANE_MEMBER_ROWS(TemperaturePayload, ORVANE_TEMPERATURE_MEMBERS)
ORVANE_MEMBER_ROWS(SoftErrorPayload, ORVANE_SOFT_ERROR_MEMBERS)
ORVANE_MEMBER_ROWS(EcoPayload, ORVANE_ECO_MEMBERS)

/* One record's entry points, whichever its payload shape. */
struct Codec {
    OrvaneRecordShape shape;
    int (*decode)(const unsigned char* payload, void* recs, int& count);
    void (*encode)(const void* recs, int count, unsigned char* payload);
};

template <class P>
int decodePlain(const unsigned char* payload, void* recs, int& count) {
    if (count < 1) return FRU_BUFFER_TOO_SMALL;
    P::Layout::load(payload, *static_cast<typename P::Rec*>(recs));
    count = 1;
    return FRU_SUCCESS;
}

template <class P>
void encodePlain(const void* recs, int, unsigned char* payload) {
    P::Layout::store(*static_cast<const typename P::Rec*>(recs), payload);
}

/* As getXRecS: the block judged, the room checked, the entries oldest first. */
template <class P>
int decodeRing(const unsigned char* payload, void* recs, int& count) {
    using G = typename P::Ring;
    unsigned stored = 0;
    const int rc = ringEntryCount(payload, G::kind, count, stored);
    if (rc != FRU_SUCCESS) return rc;
    G::loadEntries(payload, stored, static_cast<typename P::Rec*>(recs));
    count = int(stored);
    return FRU_SUCCESS;
}

template <class P>
void encodeRing(const void* recs, int count, unsigned char* payload) {
    using G = typename P::Ring;
    std::memset(payload, 0, G::size);
    payload[RING_LAST] = static_cast<unsigned char>(count > 0 ? count - 1 : 0);
    payload[RING_COUNT] = static_cast<unsigned char>(count);
    payload[RING_CAPACITY] = static_cast<unsigned char>(G::capacity);
    const auto* entries = static_cast<const typename P::Rec*>(recs);
    for (int i = 0; i < count; ++i) G::Entry::store(entries[i], G::slot(payload, unsigned(i)));
}

template <class P>
constexpr OrvaneRecordShape shapeOf(uint32_t capacity, uint32_t entrySize) {
    return {payloadSize(P::record), uint32_t(sizeof(typename P::Rec)), capacity, entrySize,
            uint32_t(sizeof Rows<P>::rows / sizeof Rows<P>::rows[0]), Rows<P>::rows};
}

template <class P>
constexpr Codec plain() {
    static_assert(P::Layout::size == payloadSize(P::record), "a layout covers its whole payload");
    return {shapeOf<P>(0, 0), decodePlain<P>, encodePlain<P>};
}

template <class P>
constexpr Codec ring() {
    return {shapeOf<P>(P::Ring::capacity, P::Ring::Entry::size), decodeRing<P>, encodeRing<P>};
}

/* In RecordName order. */
const Codec kCodecs[RECORD_NAMES] = {
    plain<ManPayload>(),          ring<InstallationPayload>(), ring<PowerEventPayload>(),
    plain<PowerSummaryPayload>(), plain<TemperaturePayload>(), ring<SoftErrorPayload>(),
    plain<EcoPayload>(),
};
static_assert(ManPayload::record == 0 && InstallationPayload::record == 1 && PowerEventPayload::record == 2 &&
                  PowerSummaryPayload::record == 3 && TemperaturePayload::record == 4 &&
                  SoftErrorPayload::record == 5 && EcoPayload::record == 6,
              "kCodecs follows RecordName");

const Codec* codecOf(int record, unsigned recSize) {
    if (record < 0 || record >= RECORD_NAMES) return nullptr;
    const Codec& c = kCodecs[record];
    return recSize == c.shape.structSize ? &c : nullptr;
}

} // namespace

int orvaneRecordShape(int record, OrvaneRecordShape* shape) {
    if (shape == nullptr || record < 0 || record >= RECORD_NAMES) return FRU_INVALID_ARG;
    *shape = kCodecs[record].shape;
    return FRU_SUCCESS;
}

int orvaneDecodeRecord(int record, const unsigned char* payload, unsigned size, void* recs, unsigned recSize,
                       int* recCount) {
    const Codec* c = codecOf(record, recSize);
    if (c == nullptr || payload == nullptr || recs == nullptr || recCount == nullptr) return FRU_INVALID_ARG;
    if (size != c->shape.payloadSize) return FRU_BAD_DATA;
    return c->decode(payload, recs, *recCount);
}

int orvaneEncodeRecord(int record, const void* recs, unsigned recSize, int recCount, unsigned char* payload,
                       unsigned size) {
    const Codec* c = codecOf(record, recSize);
    if (c == nullptr || payload == nullptr || (recs == nullptr && recCount > 0)) return FRU_INVALID_ARG;
    const int most = c->shape.capacity == 0 ? 1 : int(c->shape.capacity);
    const int least = c->shape.capacity == 0 ? 1 : 0;
    if (recCount < least || recCount > most) return FRU_INVALID_ARG;
    if (size != c->shape.payloadSize) return FRU_BAD_DATA;
    c->encode(recs, recCount, payload);
    return FRU_SUCCESS;
}
