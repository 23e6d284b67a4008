#include "chassis_listing.h"

#include <algorithm>

#include "fru_address.h"
#include "fru_kinds.h" /* the library's */
#include "qeld_client.h"

namespace {

/* The numbering belongs to the chassis, not to a store: learnt once. */
const std::vector<unsigned>& chassisNumbering() {
    static const std::vector<unsigned> words = [] {
        std::vector<uint32_t> found(size_t(orvaneChassisAddresses(nullptr, 0)));
        found.resize(std::min(found.size(), size_t(orvaneChassisAddresses(found.data(), int(found.size())))));
        return std::vector<unsigned>(found.begin(), found.end());
    }();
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

const std::vector<unsigned>& chassisAddresses() {
    return chassisNumbering();
}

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
