/*
 * journal_served_records.h - the records of a migration that could not be
 * finished, read from its journal while the EEPROM lacks them.
 *
 * When a migration can neither finish nor roll back, or a recovery has to
 * wait, its records in flight are in the journal alone. The enumeration
 * then lists each record the container lacks in its home segment as one
 * more packet whose handle the library made up (never one the daemon
 * issued for the container); the record readers take its payload from the
 * journal's copy held here, and writers are refused (FRU_BAD_PERMISSION):
 * a record that is not in the EEPROM cannot be updated there. The next
 * enumeration of the container drops them.
 *
 * Thread safety: any thread; one mutex guards the served records, and a
 * read of a handle that is not served costs one atomic load.
 */
#ifndef ORVANE_JOURNAL_SERVED_RECORDS_H
#define ORVANE_JOURNAL_SERVED_RECORDS_H

#include "Orvane.h"

namespace orvane {

/* A list node reaching a served record. */
struct ServedNode {
    packet_t packet;
    char segName[2];
    int instance;
};

constexpr int kMaxServedRecords = 10; /* one per standard packet slot */

/* Serves the records of ci's journal that `list` lacks in their home
 * segments, in place of any served before; fills `nodes` with the nodes
 * that reach them and returns how many (0 without a readable journal). */
int serveMissingRecords(const Orvane& o, ContainerInfo_t ci, const pktInfo* list, ServedNode* nodes);

/* Stops serving ci's records (its layout is being listed again). */
void stopServing(ContainerInfo_t ci);

/* 'O' 'R' 'J' in the top bytes of a served record's handle, the container
 * number and the slot below. */
constexpr unsigned long long kServedMark = 0x4F524A0000000000ull;
constexpr unsigned long long kServedMarkMask = 0xFFFFFF0000000000ull;

/* Whether `handle` carries the served records' mark: false for every
 * handle that is not a served record's (the test a read of the EEPROM pays,
 * inline); true does not yet say that it is one. */
constexpr bool hasServedMark(unsigned long long handle) { return (handle & kServedMarkMask) == kServedMark; }

/* True when `handle` is a served record's; its payload then copied (at most
 * `size` bytes) and `length` set to the record's length. */
bool readServedPayload(unsigned long long handle, unsigned char* payload, int size, int& length);
bool isServedHandle(unsigned long long handle);

/* The served records held whole across a fork (process_fork.cpp). */
void holdServedRecordsForFork();
void releaseServedRecordsAfterFork();

} // namespace orvane

#endif
