/*
 * orvane_internal.h - library-internal access to the Orvane object's state,
 * shared by the library's own source files and by white-box tests; what
 * needs the object's private members is here, the rest of the library
 * reaches them through it. Not installed.
 */
#ifndef ORVANE_INTERNAL_H
#define ORVANE_INTERNAL_H

#include "Orvane.h"
#include "fru_location.h"
#include "record_catalogue.h"

class OrvaneInternal {
public:
    using Slot = Orvane::ContainerSlot;

    /* ci as the one big-endian word the daemon client library takes. */
    static unsigned addressWord(ContainerInfo_t ci) {
        return orvane::location::addressWord(ci.kind, ci.index1, ci.index2, ci.spare);
    }

    /* ci's container number, or -1 when ci does not resolve to one from 0
     * to MAX_CONTAINERS - 1. Inline, as every cached lookup resolves its
     * container: only the daemon's call remains. */
    static int containerNumber(ContainerInfo_t ci) {
        ContainerNum resolver;
        unsigned short number = 0;
        if (resolver.calcContainerNum(addressWord(ci), number) != 0 || number >= MAX_CONTAINERS)
            return -1;
        return number;
    }

    /* The container number of a slot of o's table. */
    static int slotNumber(const Orvane& o, const Slot& slot) { return int(&slot - o._containers); }

    /* The container-table slot of ci, or null when containerNumber fails. */
    static Slot* resolveSlot(Orvane& o, ContainerInfo_t ci) {
        const int number = containerNumber(ci);
        return number < 0 ? nullptr : &o._containers[number];
    }

    /* True when every tag table entry points to a cell: construction ran
     * to its end. */
    static bool tagTableComplete(const Orvane& o);

    /* The container table of o: one slot per container number. */
    static Slot* slotTable(Orvane& o) { return o._containers; }

    /* The object handed out, or null before the first creation. */
    static Orvane* instance() { return __atomic_load_n(&Orvane::_instance, __ATOMIC_ACQUIRE); }

    /* Deletes an object (its tag cells). */
    static void destroy(Orvane* o) { delete o; }

    /* mapQELDErr without counting the error: for codes the library keeps
     * beside the daemon's own, which mapQELDErr counts when it reports them. */
    static int resultOfDaemonCode(int qeldErr);


    /* The tag table entry of a standard packet. */
    static const tag_cell_t* standardTag(const Orvane& o, Orvane::DFRUPacket p) { return o._pktTags[p]; }

    /* For tests: the slot's cached list (read without its lock). */
    static pktInfo* cachedList(Orvane& o, unsigned containerNumber) {
        return __atomic_load_n(&o._containers[containerNumber].packets, __ATOMIC_ACQUIRE);
    }

    /* For tests: hangs a list on an empty slot as a lookup would, under the
     * slot's lock; the slot owns it from then on. */
    static void cacheList(Orvane& o, unsigned containerNumber, pktInfo* list) {
        Slot& slot = o._containers[containerNumber];
        pthread_mutex_lock(&slot.lock);
        __atomic_store_n(&slot.packets, list, __ATOMIC_SEQ_CST);
        pthread_mutex_unlock(&slot.lock);
    }
};

#endif
