/*
 * container_layout.h - since ORVANE_1.2: a container's layout as the daemon
 * holds it, and what the library's layout maintenance would do to it, for
 * programs that show or check containers without changing them
 * (Orvane::walkLayout, Orvane::getPendingMaintenance).
 *
 * Neither call writes to the container, starts a maintenance or touches
 * the library's cached packet lists. Each takes the container's maintenance
 * lock shared and waits for it at most 200 ms (as an enumeration with
 * maintenance off does), so that it does not read a layout another process
 * is changing, and never hangs behind a stopped maintainer: past the wait
 * it reads the container as it stands.
 *
 * Thread safety: any thread; each call uses a client-library proxy of its
 * own. Nothing here throws; results are FruResult codes (Orvane.h).
 */
#ifndef ORVANE_CONTAINER_LAYOUT_H
#define ORVANE_CONTAINER_LAYOUT_H

#include <stdint.h>

#include "qeld_client.h"

/* ---- The walk ------------------------------------------------------------ */

/* What one item of a walk is. A walk gives each section, then each of its
 * segments, then each of that segment's packets, in the daemon's order. */
enum OrvaneLayoutItemKind {
    ORVANE_LAYOUT_SECTION = 0,
    ORVANE_LAYOUT_SEGMENT = 1,
    ORVANE_LAYOUT_PACKET = 2
};

/* Flags of Orvane::walkLayout. */
enum OrvaneLayoutWalkFlags {
    /* Each packet item carries the packet's payload (as long as its tag
     * says; for a tag that does not decode, what the daemon gives into
     * 2048 bytes). Without it only a temperature packet's payload is read,
     * for its instance. */
    ORVANE_WALK_PAYLOADS = 1
};

/* One item: the daemon's entry for it and where it lies. An item is given
 * once its entry is listed (and, for a packet, its payload read); a walk
 * that fails has given every item read before the failing call. */
struct OrvaneLayoutItem {
    int32_t kind;           /* OrvaneLayoutItemKind */
    uint32_t section;       /* the section's position among the container's */
    uint32_t segment;       /* segment and packet items: the segment's position in its section */
    uint32_t packet;        /* packet items: the packet's position in its segment */
    section_entry_t sectionEntry; /* the section as listed (every item) */
    segment_t segmentEntry; /* segment and packet items: the segment as listed */
    packet_t packetEntry;   /* packet items: the packet as listed */
    int32_t instance;       /* packet items: payload byte 4 of a "Temperature_HistoryR"
                             * packet, -1 for any other packet */
    uint32_t payloadLength; /* with ORVANE_WALK_PAYLOADS: the payload's bytes, else 0 */
    const unsigned char* payload; /* the same; lives as long as the visitor runs */
};

typedef void (*OrvaneLayoutVisitor)(const OrvaneLayoutItem& item, void* context);

/* ---- What maintenance would do --------------------------------------------- */

/* What the maintenance of the next enumeration (with maintenance on) would
 * do first. */
enum OrvaneMaintenanceAction {
    ORVANE_MAINTENANCE_NONE = 0,            /* every writable section is laid out */
    ORVANE_MAINTENANCE_LAY_OUT = 1,         /* add the standard segments and packets missing */
    ORVANE_MAINTENANCE_MIGRATE_FD = 2,      /* migrate an "FD" of an older length (then lay out) */
    ORVANE_MAINTENANCE_RECOVER_JOURNAL = 3, /* finish an interrupted migration from its journal,
                                             * before anything else */
    ORVANE_MAINTENANCE_BLOCKED = 4          /* leave the container as it stands: its pending
                                             * journal cannot be read, or there is no state
                                             * folder to lock and journal in */
};

enum { ORVANE_PLANNED_SECTIONS = 8 };

/* One writable section, as it stands now. Bits are (1 << Orvane::DFRUSegment)
 * and (1 << Orvane::DFRUPacket). */
struct OrvaneSectionMaintenance {
    uint32_t section;            /* the section's position among the container's */
    int32_t migrateFD;           /* 1: it holds an "FD" of another length than the current one */
    uint32_t missingSegments;    /* the standard segments to be added */
    uint32_t missingPackets[6];  /* by Orvane::DFRUSegment: the standard packets to be
                                  * appended there (for a missing segment, all it holds);
                                  * a migration places the old "FD"'s records first */
};

struct OrvanePendingMaintenance {
    uint32_t size;             /* sizeof(OrvanePendingMaintenance) as the caller was built; at
                                * most that many bytes are filled, and it is left as it is */
    int32_t action;            /* OrvaneMaintenanceAction */
    int32_t journal;           /* the container's journal in the state folder: an
                                * OrvaneJournalState (PENDING, UNREADABLE, DAMAGED or
                                * UNTRUSTED, the last two to be set aside), or -1 for none */
    int32_t maintainedElsewhere; /* 1: another process held the maintenance lock past the
                                  * wait; the answer is of the layout as it stood */
    uint32_t writableSections; /* how many the container has; the first
                                * ORVANE_PLANNED_SECTIONS are in `sections` */
    OrvaneSectionMaintenance sections[ORVANE_PLANNED_SECTIONS];
};

#endif
