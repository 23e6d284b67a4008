/*
 * control_api.cpp - the control API's container functions and reset().
 *
 * They act on the store of the current QELD_DOOR. A door that names no
 * store holds no containers and accepts none.
 */
#include "container_store.h"
#include "image_file.h"
#include "qeld_control.h"

namespace qeld {
namespace {

detail::ContainerStore* currentStore() {
    return detail::storeForDoor(QELD_DOOR);
}

} // namespace

void reset() {
    if (detail::ContainerStore* store = currentStore()) store->clear();
    clearFaults();
    resetCalls();
    detail::resetImageCounters();
    setContainerNumMapping(nullptr);
}

void putContainer(unsigned address, const Container& content) {
    if (detail::ContainerStore* store = currentStore()) store->put(address, content);
}

bool readContainer(unsigned address, Container& out) {
    detail::ContainerStore* store = currentStore();
    return store != nullptr && store->read(address, out);
}

bool eraseContainer(unsigned address) {
    detail::ContainerStore* store = currentStore();
    return store != nullptr && store->erase(address);
}

std::vector<unsigned> containerAddresses() {
    detail::ContainerStore* store = currentStore();
    return store != nullptr ? store->addresses() : std::vector<unsigned>{};
}

} // namespace qeld
