/*
 * fru_path.cpp - the chassis location path of each FRU kind
 * (orvane/fru_location.h holds the formats).
 */
#include "Orvane.h"
#include "fru_location.h"

int Orvane::getFRUPath(ContainerInfo_t ci, char* path) {
    /* The caller's buffer holds at least a path of the longest form. */
    if (path == nullptr ||
        !orvane::location::formatPath(ci.kind, ci.index1, ci.index2, path, orvane::location::kPathBytes))
        return FRU_INVALID_ARG;
    return FRU_SUCCESS;
}
