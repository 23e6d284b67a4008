#include "chassis_listing.h"

#include <algorithm>

#include "fru_address.h"
#include "fru_location.h"
#include "qeld_client.h"

namespace {

constexpr unsigned kIndexValues = 256;

bool numbered(ContainerNum& numbers, unsigned kind, unsigned index1, unsigned index2) {
    unsigned short number = 0;
    return numbers.calcContainerNum(orvane::location::addressWord(kind, index1, index2), number) == 0;
}

/* Every address the daemon numbers. Each kind is asked at every first
 * index with index2 0; a kind whose path shows a second index is asked at
 * every position too, but only under the first indices the chassis numbers
 * for some kind (the units that exist: a FRU's first index names itself
 * or the unit that carries it). That keeps the scan to some 33 000 calls
 * instead of half a million. */
std::vector<unsigned> scanNumbering() {
    std::vector<unsigned> words;
    std::vector<bool> unitExists(kIndexValues, false);
    ContainerNum numbers;
    for (unsigned kind = 0; kind < unsigned(orvane::location::kFruKinds); ++kind)
        for (unsigned index1 = 0; index1 < kIndexValues; ++index1)
            if (numbered(numbers, kind, index1, 0)) {
                words.push_back(orvane::location::addressWord(kind, index1, 0));
                unitExists[index1] = true;
            }
    for (unsigned kind = 0; kind < unsigned(orvane::location::kFruKinds); ++kind)
        for (unsigned index1 = 0; orvane::location::usesIndex2(kind) && index1 < kIndexValues; ++index1)
            for (unsigned index2 = 1; unitExists[index1] && index2 < kIndexValues; ++index2)
                if (numbered(numbers, kind, index1, index2))
                    words.push_back(orvane::location::addressWord(kind, index1, index2));
    std::sort(words.begin(), words.end());
    return words;
}

const std::vector<unsigned>& chassisNumbering() {
    static const std::vector<unsigned> words = scanNumbering();
    return words;
}

/* The daemon says "not supported" (or refuses access) where no container
 * stands; any other failure comes from a container that is there but
 * cannot be read as it is, which the listing must still show. */
bool answers(FRUContainerProxy& proxy, unsigned word) {
    unsigned long long handle = 0;
    const int rc = proxy.openContainer(word, handle);
    return rc == 0 || (rc != QELD_NOT_SUPPORTED && rc != QELD_BAD_ACCESS);
}

} // namespace

/* One proxy asks every container: a proxy per address would select the
 * store afresh each time. */
std::vector<unsigned> storeAddresses() {
    FRUContainerProxy proxy(1, QELD_DOOR);
    std::vector<unsigned> held;
    for (unsigned word : chassisNumbering())
        if (answers(proxy, word)) held.push_back(word);
    return held;
}

bool storeHolds(ContainerInfo_t ci) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    return inChassis(ci) && answers(proxy, addressWordOf(ci));
}
