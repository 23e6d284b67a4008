/*
 * orvane_internal.cpp - the steps on the Orvane object's private state that
 * orvane_internal.h declares, and the one mapping of daemon codes onto
 * result codes (Orvane::mapQELDErr counts what it maps): every floor
 * reports the daemon's failures through it.
 */
#include "orvane_internal.h"

#include "statistics.h"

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

int Orvane::mapQELDErr(int qeldErr) {
    const int result = OrvaneInternal::resultOfDaemonCode(qeldErr);
    orvane::countDaemonError(result);
    return result;
}

bool OrvaneInternal::tagTableComplete(const Orvane& o) {
    for (const tag_cell_t* cell : o._pktTags)
        if (cell == nullptr)
            return false;
    return true;
}
