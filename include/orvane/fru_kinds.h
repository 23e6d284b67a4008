/*
 * fru_kinds.h - what each of the 24 FRU kinds is, and which addresses the
 * chassis has, as one table every program reads (the tool's `kinds`, `ls`
 * and FRU names, the server, the Python package, the benchmarks). Since
 * ORVANE_1.2.
 *
 * For kind K: its location path (the format getFRUPath fills, and the
 * pattern with '#' for each number), which indices the path shows, the
 * standard segments of its writable section, the records its FRUs carry
 * and the segment each is read from (the temperature history once per
 * standard instance), and its indices as the chassis numbers them.
 *
 * The index ranges and the chassis's addresses come from the daemon's
 * numbering (ContainerNum::calcContainerNum, through the client interface
 * alone); nothing opens or enumerates a container, so no call here
 * triggers layout maintenance. The rest is the record catalogue's.
 *
 * Results (Orvane.h codes): FRU_SUCCESS; FRU_INVALID_ARG for a kind above
 * 23, a null pointer, or a `size` member short of the 1.2 structure's
 * members (abi/README.md: structures that carry their size). On failure
 * nothing is written.
 *
 * Thread safety: no state of its own; safe from any thread as far as the
 * client library's ContainerNum is (each call uses its own).
 */
#ifndef ORVANE_FRU_KINDS_H
#define ORVANE_FRU_KINDS_H

#include <stdint.h>

#include "Orvane.h"
#include "fru_location.h"
#include "record_catalogue.h"

/* The bounds of this table's arrays, as plain numbers for callers of any
 * language; each is tied below to the catalogue or location fact it stands
 * for, so that neither can change alone. */
#define ORVANE_FRU_KINDS 24
/* The standard segments a writable section can hold ("FD" to "FE"). */
#define ORVANE_MAX_KIND_SEGMENTS 6
/* Six records, the temperature history for each of up to 5 instances. */
#define ORVANE_MAX_RECORD_PLACES 11
/* A pattern is its path format with '#' for each "%d", never longer than
 * the path it stands for. */
#define ORVANE_PATH_PATTERN_BYTES 36

static_assert(ORVANE_FRU_KINDS == orvane::location::kFruKinds, "one count of FRU kinds");
static_assert(ORVANE_MAX_KIND_SEGMENTS == orvane::kStandardSegments, "one count of standard segments");
static_assert(ORVANE_MAX_RECORD_PLACES == orvane::RECORD_NAMES - 1 + orvane::kTemperatureInstances,
              "a place for each record, the temperature history's for each instance");
static_assert(ORVANE_PATH_PATTERN_BYTES == orvane::location::kPathBytes, "a pattern fits where its path fits");

/* One record as a FRU's standard layout keeps it. */
struct OrvaneRecordPlace {
    int32_t record;   /* orvane::RecordName (record_catalogue.h) */
    int32_t instance; /* the temperature history's instance; else 0 */
    char segment[3];  /* the segment its readers look in: "SD" for "ManR", else "FD" to "FE" */
};

struct OrvaneKindDescription {
    uint32_t size;             /* sizeof(OrvaneKindDescription) as the caller was built; at
                                * most that many bytes are filled, and it is left as it is */
    uint32_t kind;
    const char* pathFormat;    /* the %d format of its path; static storage */
    char pathPattern[ORVANE_PATH_PATTERN_BYTES]; /* "/chassis/cp/ex#/sb#" */
    int32_t usesIndex1;        /* 1 when the path shows the first index */
    int32_t usesIndex2;        /* 1 when the path shows the second index */
    uint32_t segmentCount;
    char segments[ORVANE_MAX_KIND_SEGMENTS][3]; /* its writable section's standard segments, "FD" first */
    /* The records, in orvane::RecordName order, where the kind's first FRU
     * (first index index1[0], second 0) keeps them; orvaneRecordPlaces
     * tells them for any FRU (kind 0 with first index 1 keeps its power
     * and temperature records in "FE"). */
    uint32_t placeCount;
    OrvaneRecordPlace places[ORVANE_MAX_RECORD_PLACES];
    /* The first indices the chassis numbers with second index 0, and the
     * second indices it numbers under index1[0]; ascending. */
    uint32_t index1Count;
    uint8_t index1[256];
    uint32_t index2Count;
    uint8_t index2[256];
};

extern "C" {

/* Describes `kind` into *out (out->size set by the caller). */
ORVANE_API int orvaneDescribeKind(unsigned kind, OrvaneKindDescription* out);

/* Where the FRU at ci keeps each record, as orvaneDescribeKind's places:
 * up to `max` into `out`; the number of places, or FRU_INVALID_ARG for a
 * kind above 23 or a null `out` with max above 0. */
ORVANE_API int orvaneRecordPlaces(ContainerInfo_t ci, OrvaneRecordPlace* out, int max);

/* The address words (orvane::location::addressWord) the daemon numbers
 * below MAX_CONTAINERS (the containers the library can address),
 * ascending: up to `max` into `out`; returns how many there are. Each kind
 * is asked at every first index with second index 0; a kind whose path
 * shows a second index is asked at every second index too, under the first
 * indices the chassis numbers for some kind (a FRU's first index names
 * itself or the unit carrying it). Some 33 000 daemon calls: a caller that
 * needs the list often keeps it. */
ORVANE_API int orvaneChassisAddresses(uint32_t* out, int max);
}

#endif
