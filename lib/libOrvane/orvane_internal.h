/*
 * orvane_internal.h - library-internal access to the Orvane object's state,
 * shared by the library's own source files and by white-box tests.
 * Not installed.
 */
#ifndef ORVANE_INTERNAL_H
#define ORVANE_INTERNAL_H

#include "Orvane.h"

class OrvaneInternal {
public:
    using Slot = Orvane::ContainerSlot;

    /* ci as the one big-endian word the daemon client library takes. */
    static unsigned addressWord(ContainerInfo_t ci);

    /* The container-table slot of ci, or null when ci does not resolve to a
     * container number from 0 to MAX_CONTAINERS - 1. */
    static Slot* resolveSlot(Orvane& o, ContainerInfo_t ci);

    /* The tag table entry of a standard packet. */
    static const tag_cell_t* standardTag(const Orvane& o, Orvane::DFRUPacket p) { return o._pktTags[p]; }

    /* For tests: the slot's cached list (read without its lock). */
    static pktInfo* cachedList(Orvane& o, unsigned containerNumber) { return o._containers[containerNumber].packets; }
};

#endif
