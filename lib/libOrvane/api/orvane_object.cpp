/*
 * orvane_object.cpp - the process-wide Orvane object: its creation, the
 * container table and tag table.
 */
#include <new>

#include "Orvane.h"
#include "object_creation.h"
#include "fru_location.h"
#include "orvane_internal.h"
#include "record_catalogue.h"

Orvane* Orvane::_instance = nullptr;

namespace {

/* Serialises first creation; later calls only load _instance. */
pthread_mutex_t gCreationLock = PTHREAD_MUTEX_INITIALIZER;

/* Destroys an object that was never handed out: its slot locks and its
 * tag cells. No other thread can hold a slot lock of it. */
void discard(Orvane* o) {
    OrvaneInternal::Slot* slots = OrvaneInternal::slotTable(*o);
    for (int number = 0; number < MAX_CONTAINERS; ++number)
        pthread_mutex_destroy(&slots[number].lock);
    OrvaneInternal::destroy(o);
}


} // namespace

Orvane* Orvane::createOrvane() {
    Orvane* existing = __atomic_load_n(&_instance, __ATOMIC_ACQUIRE);
    if (existing != nullptr)
        return existing;

    pthread_mutex_lock(&gCreationLock);
    Orvane* made = __atomic_load_n(&_instance, __ATOMIC_RELAXED);
    if (made == nullptr) {
        made = new (std::nothrow) Orvane;
        if (made != nullptr && !OrvaneInternal::tagTableComplete(*made)) {
            discard(made);
            made = nullptr;
        }
        __atomic_store_n(&_instance, made, __ATOMIC_RELEASE);
    }
    pthread_mutex_unlock(&gCreationLock);
    return made;
}

Orvane::Orvane() {
    for (ContainerSlot& slot : _containers) {
        pthread_mutex_init(&slot.lock, nullptr);
        slot.packets = nullptr;
    }
    for (tag_cell_t*& entry : _pktTags)
        entry = nullptr;

    /* One cell per record, in slot order; the temperature cell is shared by
     * PKT_TEMPERATURE_0..4. Stops at the first cell that cannot be had;
     * createOrvane sees the null entry and gives the object up. */
    for (int p = PKT_INSTALLATION; p <= PKT_ECO_CURRENT; ++p) {
        if (p > PKT_TEMPERATURE_0 && orvane::isTemperatureSlot(p))
            continue;
        tag_cell_t* cell = new (std::nothrow) tag_cell_t;
        if (cell == nullptr)
            return;
        const orvane::TagShape& tag = orvane::recordOf(DFRUPacket(p)).tag;
        mk_tag(tag.type, tag.dense, tag.payloadLength, cell);
        _pktTags[p] = cell;
        if (p == PKT_TEMPERATURE_0)
            for (int t = PKT_TEMPERATURE_1; t <= PKT_TEMPERATURE_4; ++t)
                _pktTags[t] = cell;
    }
}

Orvane::~Orvane() {
    for (int p = PKT_TEMPERATURE_1; p <= PKT_TEMPERATURE_4; ++p)
        _pktTags[p] = nullptr;
    for (tag_cell_t* cell : _pktTags)
        delete cell;
}

void orvane::holdCreationForFork() { pthread_mutex_lock(&gCreationLock); }

void orvane::releaseCreationAfterFork() { pthread_mutex_unlock(&gCreationLock); }

void orvane::forgetSlotLocksInChild() {
    Orvane* o = OrvaneInternal::instance();
    if (o == nullptr)
        return;
    OrvaneInternal::Slot* slots = OrvaneInternal::slotTable(*o);
    for (int number = 0; number < MAX_CONTAINERS; ++number)
        pthread_mutex_init(&slots[number].lock, nullptr);
}
