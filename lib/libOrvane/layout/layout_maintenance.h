/*
 * layout_maintenance.h - all layout maintenance of one container, as one
 * sequence that reads top to bottom in layout_maintenance.cpp:
 *
 *   1. a migration journal left by an interrupted migration is applied
 *      (or set aside when it belongs to another board or is damaged);
 *   2. on each writable section, the missing standard segments are added
 *      and an outdated "FD" is migrated: journaled, its records placed in
 *      the segments that hold them, deleted, "FD" added at the current
 *      length, every record read back, the journal removed; a migration
 *      that cannot be finished puts the old "FD" back from the journal;
 *   3. the standard packets each segment lacks are appended.
 *
 * A failed step never fails the enumeration: the section is left as it was
 * found, or with every segment it holds complete, and the container's
 * records stay readable where they are. Only QELD_SI_CACHE_IS_HOSED (the
 * layout changed under the sequence) is handed back, so that the
 * enumeration starts again.
 *
 * Thread safety: the caller holds the container's maintenance lock
 * (host_lock.h) and its slot lock; an object serves one call.
 */
#ifndef ORVANE_LAYOUT_MAINTENANCE_H
#define ORVANE_LAYOUT_MAINTENANCE_H

#include <bitset>

#include "Orvane.h"
#include "daemon_list.h"

namespace orvane {

/* False when the options turn maintenance off (library_options.h):
 * containers are then listed as the EEPROM holds them and nothing is laid
 * out or migrated. */
bool maintenanceEnabled();

/* Maintains every writable section of the open container, whose section
 * list the caller has just read (the sequence lists no section twice, and
 * leaves the list's handles as they stand after its writes); 0, or
 * QELD_SI_CACHE_IS_HOSED when the enumeration must start again.
 * `journalLeft` tells whether a readable journal stays with records in
 * flight (a migration unfinished, or a recovery that has to wait). */
int maintainContainer(Orvane& o, ContainerInfo_t ci, FRUContainerProxy& proxy, unsigned long long cntHdl,
                      DaemonList<section_entry_t>& sections, bool& journalLeft);

/* The segment step of one section, as checkSegments offers it: fills the
 * created set, and the salvaged set and buffers with the records of a
 * migrated "FD" (last packet of a slot wins). Returns 0, or the result of
 * a segment creation that failed. Takes the maintenance lock itself. */
int checkSectionSegments(Orvane& o, ContainerInfo_t ci, unsigned long long& secHdl, const segment_t* segs,
                         int numSegs, std::bitset<6>& created, std::bitset<10>& salvaged, unsigned char** bufs,
                         int numBufs);

} // namespace orvane

#endif
