/*
 * orvane_internal.cpp - the steps on the Orvane object's private state that
 * orvane_internal.h declares, and the one mapping of daemon codes onto
 * result codes.
 */
#include "orvane_internal.h"

int OrvaneInternal::resultOfDaemonCode(int qeldErr) {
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

bool OrvaneInternal::tagTableComplete(const Orvane& o) {
    for (const tag_cell_t* cell : o._pktTags)
        if (cell == nullptr)
            return false;
    return true;
}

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
