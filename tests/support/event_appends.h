// Appends of power events by many writers at once, each event naming who
// appended it, as the tests of concurrent writers count them.
#pragma once

#include <cstdint>

#include "Orvane.h"

namespace event_appends {

/* An event that names who appended it: writer in the high half, sequence in the low. */
inline FruPowerEventRec eventOf(int writer, int sequence) {
    return FruPowerEventRec{uint32_t(writer) << 16 | uint32_t(sequence), uint8_t(writer)};
}

/* Retries once after a refresh, as every caller of a shared store must. */
template <class Call>
int refreshedOnce(Orvane& orvane, ContainerInfo_t ci, Call call) {
    int rc = call();
    if (rc == FRU_CACHE_INVALID) {
        orvane.refreshContainerCache(ci);
        rc = call();
    }
    return rc;
}

inline int appendEvent(Orvane& orvane, ContainerInfo_t ci, FruPowerEventRec event) {
    return refreshedOnce(orvane, ci, [&] { return orvane.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY); });
}

} // namespace event_appends
