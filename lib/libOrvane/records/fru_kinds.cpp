/* The per-kind table (fru_kinds.h), read from the record catalogue, the
 * location paths and the daemon's numbering. */
#include "fru_kinds.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "chassis_numbering.h"
#include "fru_location.h"
#include "record_catalogue.h"

using namespace orvane;

namespace {

constexpr unsigned kIndexValues = 256;

void copyName(char (&out)[3], const char* name) {
    out[0] = name[0];
    out[1] = name[1];
    out[2] = '\0';
}

/* The path format with '#' for each "%d". */
void patternOf(const char* format, char (&out)[ORVANE_PATH_PATTERN_BYTES]) {
    size_t n = 0;
    // The n + 1 bound keeps the last byte for the terminator, so a format too long for the buffer
    // is cut short.
    for (const char* at = format; *at != '\0' && n + 1 < sizeof out; ++at) {
        if (at[0] == '%' && at[1] == 'd') {
            out[n++] = '#';
            // Moves onto the 'd', which the loop's own step then passes: "A%d/B" becomes "A#/B".
            ++at;
        } else {
            out[n++] = *at;
        }
    }
    out[n] = '\0';
}

void describeSegments(unsigned kind, OrvaneKindDescription& out) {
    out.segmentCount = 0;
    // Segments numbered up to SEG_TH are listed for any kind, a later one only when it is the
    // kind's own.
    for (int s = 0; s < kStandardSegments; ++s)
        if (s <= Orvane::SEG_TH || s == kindSegmentOf(uint8_t(kind)))
            copyName(out.segments[out.segmentCount++], kSegments[s].name);
}

/* The numbered values of one index, the other held. */
void numberedIndices(ContainerNum& numbers, unsigned kind, bool first, unsigned other, uint8_t (&out)[256],
                     uint32_t& count) {
    count = 0;
    for (unsigned i = 0; i < kIndexValues; ++i)
        if (first ? numbered(numbers, kind, i, other) : numbered(numbers, kind, other, i))
            out[count++] = uint8_t(i);
}

/* Every place into `places` (room for ORVANE_MAX_RECORD_PLACES): "ManR" in
 * "SD", "ECO_CurrentR" in "FD" (its readers take any segment; the layout
 * creates it in none but keeps it in "FD"), each standard temperature
 * instance where its home segment is. */
int placesOf(ContainerInfo_t ci, OrvaneRecordPlace* places) {
    int count = 0;
    for (int r = 0; r < RECORD_NAMES; ++r) {
        const RecordName record = RecordName(r);
        if (record != RECORD_TEMPERATURE) {
            const char* segment = recordSegment(ci, record, 0);
            OrvaneRecordPlace& place = places[count++];
            place.record = record;
            place.instance = 0;
            // recordSegment gives null when readers may take any segment; a place has to name one,
            // so "FD" stands in.
            copyName(place.segment, segment ? segment : kSegments[Orvane::SEG_FD].name);
            continue;
        }
        for (int slot = 0; slot < kStandardPackets; ++slot) {
            if (!isTemperatureSlot(slot) || homeSegmentOf(ci, slot) < 0)
                continue;
            OrvaneRecordPlace& place = places[count++];
            place.record = record;
            place.instance = kStandardPacketFacts[slot].instance;
            copyName(place.segment, recordSegment(ci, record, place.instance));
        }
    }
    return count;
}

// placesOf appends without a bounds check and relies on this: one place for each record but the
// temperature history, plus one per temperature instance.
static_assert(RECORD_NAMES - 1 + kTemperatureInstances <= ORVANE_MAX_RECORD_PLACES, "room for every place");

/* The 1.2 structure, the least a caller may pass: a later release adds its
 * members after index2 and fills them only for callers whose size covers
 * them, so that a program built against 1.2 keeps working. */
constexpr size_t kKindDescriptionSize1_2 =
    offsetof(OrvaneKindDescription, index2) + sizeof(OrvaneKindDescription::index2);

} // namespace

int orvaneRecordPlaces(ContainerInfo_t ci, OrvaneRecordPlace* out, int max) {
    // A null out is accepted when max is 0, which lets a caller ask for the count alone.
    if (ci.kind >= unsigned(location::kFruKinds) || (out == nullptr && max > 0))
        return FRU_INVALID_ARG;
    OrvaneRecordPlace places[ORVANE_MAX_RECORD_PLACES] = {};
    const int count = placesOf(ci, places);
    for (int i = 0; i < count && i < max; ++i)
        out[i] = places[i];
    // The full count, not the number copied: with 9 places and max 4, four are written and 9 is
    // returned.
    return count;
}

int orvaneDescribeKind(unsigned kind, OrvaneKindDescription* out) {
    if (kind >= unsigned(location::kFruKinds) || out == nullptr || out->size < kKindDescriptionSize1_2)
        return FRU_INVALID_ARG;
    OrvaneKindDescription d;
    std::memset(&d, 0, sizeof d);
    d.size = out->size;
    d.kind = kind;
    d.pathFormat = location::kPathFormats[kind].format;
    patternOf(d.pathFormat, d.pathPattern);
    d.usesIndex1 = location::usesIndex1(kind);
    d.usesIndex2 = location::usesIndex2(kind);
    describeSegments(kind, d);
    ContainerNum numbers;
    numberedIndices(numbers, kind, true, 0, d.index1, d.index1Count);
    const unsigned first = d.index1Count > 0 ? d.index1[0] : 0;
    numberedIndices(numbers, kind, false, first, d.index2, d.index2Count);
    d.placeCount = uint32_t(placesOf(ContainerInfo_t{uint8_t(kind), uint8_t(first), 0, 0}, d.places));
    std::memcpy(out, &d, std::min<size_t>(out->size, sizeof d));
    return FRU_SUCCESS;
}
