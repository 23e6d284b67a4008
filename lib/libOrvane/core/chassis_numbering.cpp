/* The addresses the daemon numbers (fru_kinds.h: orvaneChassisAddresses). */
#include "chassis_numbering.h"

#include "fru_kinds.h"
#include "fru_location.h"

namespace orvane {

bool numbered(ContainerNum& numbers, unsigned kind, unsigned index1, unsigned index2) {
    unsigned short number = 0;
    return numbers.calcContainerNum(location::addressWord(kind, index1, index2), number) == 0 &&
           number < MAX_CONTAINERS;
}

} // namespace orvane

namespace {

constexpr unsigned kIndexValues = 256;
constexpr unsigned kKinds = orvane::location::kFruKinds;

} // namespace

/* Each kind is asked at every first index with second index 0; then, in
 * address order, a kind whose path shows a second index is asked at every
 * position too, but only under the first indices some kind has (the units
 * that exist): some 33 000 calls instead of half a million. Written in
 * ascending order as found, so nothing is gathered or sorted. */
int orvaneChassisAddresses(uint32_t* out, int max) {
    bool atZero[kKinds][kIndexValues] = {};
    bool unitExists[kIndexValues] = {};
    ContainerNum numbers;
    for (unsigned kind = 0; kind < kKinds; ++kind)
        for (unsigned index1 = 0; index1 < kIndexValues; ++index1)
            if (orvane::numbered(numbers, kind, index1, 0))
                atZero[kind][index1] = unitExists[index1] = true;
    int count = 0;
    auto add = [&](unsigned kind, unsigned index1, unsigned index2) {
        if (out != nullptr && count < max)
            out[count] = orvane::location::addressWord(kind, index1, index2);
        ++count;
    };
    for (unsigned kind = 0; kind < kKinds; ++kind)
        for (unsigned index1 = 0; index1 < kIndexValues; ++index1) {
            if (atZero[kind][index1])
                add(kind, index1, 0);
            const bool scanIndex2 = orvane::location::usesIndex2(kind) && unitExists[index1];
            for (unsigned index2 = 1; scanIndex2 && index2 < kIndexValues; ++index2)
                if (orvane::numbered(numbers, kind, index1, index2))
                    add(kind, index1, index2);
        }
    return count;
}
