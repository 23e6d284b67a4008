/*
 * maintenance_mark.cpp - the per-container "maintenance in progress" mark
 * (see maintenance_mark.h) and its public query.
 */
#include "maintenance_mark.h"

#include <atomic>

#include "Orvane.h"
#include "orvane_internal.h"

namespace orvane {
namespace {

std::atomic<bool> gInProgress[MAX_CONTAINERS];

} // namespace

void markMaintenanceInProgress(int containerNumber, bool inProgress) {
    // A number outside 0 to MAX_CONTAINERS - 1 is ignored, which keeps the store inside the array.
    if (containerNumber >= 0 && containerNumber < MAX_CONTAINERS)
        gInProgress[containerNumber].store(inProgress, std::memory_order_relaxed);
}

} // namespace orvane

int Orvane::getMaintenanceInProgress(ContainerInfo_t ci, bool& inProgress) {
    const int number = OrvaneInternal::containerNumber(ci);
    // On this return inProgress keeps the caller's value.
    if (number < 0) return FRU_INVALID_ARG;
    inProgress = orvane::gInProgress[number].load(std::memory_order_relaxed);
    return FRU_SUCCESS;
}
