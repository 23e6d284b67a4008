/*
 * orvane_object.cpp - the process-wide Orvane object: its creation, the
 * container table and tag table, container resolution, cache refresh and
 * the mapping of daemon error codes onto result codes.
 */
#include <new>

#include "Orvane.h"
#include "list_guard.h"
#include "fru_location.h"
#include "orvane_internal.h"
#include "statistics.h"
#include "record_catalogue.h"

Orvane* Orvane::_instance = nullptr;

namespace {

/* Serialises first creation; later calls only load _instance. */
pthread_mutex_t gCreationLock = PTHREAD_MUTEX_INITIALIZER;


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
            OrvaneInternal::discard(made);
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

int Orvane::refreshContainerCache(ContainerInfo_t ci) {
    OrvaneInternal::Slot* slot = OrvaneInternal::resolveSlot(*this, ci);
    if (slot == nullptr)
        return FRU_INVALID_ARG;
    pthread_mutex_lock(&slot->lock);
    pktInfo* list = orvane::publishedList(slot->packets);
    orvane::publishList(slot->packets, nullptr);
    pthread_mutex_unlock(&slot->lock);
    /* Lookups walk lists without the lock: the list goes once they are done. */
    orvane::waitUntilUnguarded(list);
    freePackets(list);
    return FRU_SUCCESS;
}

namespace {

int mapDaemonCode(int qeldErr) {
    /* The codes are the client library's variables, read at each call. */
    if (qeldErr == QELD_SI_CACHE_IS_HOSED)
        return FRU_CACHE_INVALID;
    if (qeldErr == QELD_BAD_SECTION_HDR || qeldErr == QELD_BAD_CRC)
        return FRU_BAD_DATA;
    if (qeldErr == QELD_READ_SEEPROM_FAILED)
        return FRU_READ_FAILED;
    if (qeldErr == QELD_WRITE_SEEPROM_FAILED)
        return FRU_WRITE_FAILED;
    if (qeldErr == QELD_SEGMENT_EXIST)
        return FRU_SEGMENT_EXISTS;
    if (qeldErr == QELD_NO_SPACE)
        return FRU_NO_SPACE;
    if (qeldErr == QELD_BAD_ACCESS)
        return FRU_BAD_ACCESS;
    if (qeldErr == QELD_BAD_PERMISSION)
        return FRU_BAD_PERMISSION;
    if (qeldErr == QELD_NOT_SUPPORTED)
        return FRU_NOT_SUPPORTED;
    return FRU_QELD_ERROR;
}

} // namespace

int OrvaneInternal::resultOfDaemonCode(int qeldErr) { return mapDaemonCode(qeldErr); }

int Orvane::mapQELDErr(int qeldErr) {
    const int result = mapDaemonCode(qeldErr);
    orvane::countDaemonError(result);
    return result;
}


bool OrvaneInternal::tagTableComplete(const Orvane& o) {
    for (const tag_cell_t* cell : o._pktTags)
        if (cell == nullptr)
            return false;
    return true;
}

void OrvaneInternal::holdCreationForFork() { pthread_mutex_lock(&gCreationLock); }

void OrvaneInternal::releaseCreationAfterFork() { pthread_mutex_unlock(&gCreationLock); }

void OrvaneInternal::forgetSlotLocksInChild() {
    Orvane* o = __atomic_load_n(&Orvane::_instance, __ATOMIC_ACQUIRE);
    if (o == nullptr)
        return;
    for (Orvane::ContainerSlot& slot : o->_containers)
        pthread_mutex_init(&slot.lock, nullptr);
}

void OrvaneInternal::discard(Orvane* o) {
    /* Never published, so no other thread can hold a slot lock. */
    for (Orvane::ContainerSlot& slot : o->_containers)
        pthread_mutex_destroy(&slot.lock);
    delete o;
}
