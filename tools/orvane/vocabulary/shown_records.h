/*
 * shown_records.h - the seven records as the tool shows them: title, shape
 * and members, in the order `show` prints them, with the facts of each
 * (tag, ring capacity, where a FRU kind keeps it) taken from the library's
 * record catalogue. Constant data and pure functions.
 */
#ifndef ORVANE_TOOL_SHOWN_RECORDS_H
#define ORVANE_TOOL_SHOWN_RECORDS_H

#include <string>
#include <vector>

#include "Orvane.h"
#include "record_catalogue.h" /* the library's */
#include "record_fields.h"

enum class RecordShape { Plain, Ring, Temperature };

struct CatalogueEntry {
    const char* name;  /* "Power_EventsR" */
    const char* title; /* "Power events" */
    RecordShape shape;
    int capacity; /* entries of a ring; 0 otherwise */
    const RecordFields* fields;
};

/* In the order `show` prints them. */
const std::vector<CatalogueEntry>& recordCatalogue();
const CatalogueEntry& catalogueEntry(const char* name);
/* The tool names a record by the library's number, never by spelling it. */
const CatalogueEntry& catalogueEntry(orvane::RecordName record);

/* The temperature history instances the standard layout gives ci. */
std::vector<int> standardTemperatureInstances(ContainerInfo_t ci);

/* One record as the standard layout keeps it for a FRU. */
struct KeptRecord {
    const CatalogueEntry* record;
    std::string segment;        /* "FD", ...; "SD" for the manufacturing record */
    std::vector<int> instances; /* temperature history only */
};

std::vector<KeptRecord> recordsKeptFor(ContainerInfo_t ci);

#endif
