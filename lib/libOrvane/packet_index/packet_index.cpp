/*
 * packet_index.cpp - the packet index: a container's cached packet list,
 * built once by enumerating the container (with layout maintenance on every
 * writable section), the lookup of a record's packet in it, and the
 * refresh that drops it.
 *
 * Thread safety: a slot's list is built and taken out only under that
 * slot's lock. A lookup of a cached list takes no lock: it walks the list
 * under a hazard guard (list_guard.h), and whoever takes a list out frees it
 * only once no such walk is left. Lookups of one container thus run in
 * parallel; the lock serialises only enumerations and refreshes.
 */
#include <cstring>
#include <memory>
#include <new>

#include "Orvane.h"
#include "packet_index.h"

#include "orvane_internal.h"
#include "container_enumeration.h"
#include "list_guard.h"
#include "maintenance_mark.h"
#include "record_catalogue.h"
#include "standard_layout.h"
#include "tag_key.h"

using namespace orvane;

namespace {

/* -1 when recName is none of the table's names. */
int findRecordName(const char* recName) {
    if (recName == nullptr)
        return -1;
    for (int r = 0; r < RECORD_NAMES; ++r)
        if (std::strcmp(kRecords[r].name, recName) == 0)
            return r;
    return -1;
}

/* Each record's tag matcher, built once from the tag mk_tag makes: a cached
 * lookup then compares tags without building or decoding one. */
class RecordKeys {
public:
    RecordKeys() {
        for (int r = 0; r < RECORD_NAMES; ++r) {
            const TagShape& e = kRecords[r].tag;
            tag_cell_t wanted;
            _valid[r] = mk_tag(e.type, e.dense, e.payloadLength, &wanted) != -1;
            _keys[r] = TagKey(wanted);
        }
    }
    /* Null when the record's tag cannot be built. */
    const TagKey* of(RecordName r) const { return _valid[r] ? &_keys[r] : nullptr; }

private:
    TagKey _keys[RECORD_NAMES] = {};
    bool _valid[RECORD_NAMES] = {};
};

/* Built as the library is loaded (mk_tag is a pure function), so that a
 * lookup pays no guard of a function-local static. */
const RecordKeys gRecordKeys;

const RecordKeys& recordKeys() {
    return gRecordKeys;
}

/* Holds a slot's lock for one scope. */
class SlotLock {
public:
    explicit SlotLock(OrvaneInternal::Slot& slot) : _lock(slot.lock) { pthread_mutex_lock(&_lock); }
    ~SlotLock() { pthread_mutex_unlock(&_lock); }
    SlotLock(const SlotLock&) = delete;
    SlotLock& operator=(const SlotLock&) = delete;

private:
    pthread_mutex_t& _lock;
};

/* The slot's list, enumerated first when none is cached. The caller holds
 * the slot's lock; a failed or empty enumeration leaves the slot empty. */
pktInfo* cachedOrEnumerated(Orvane& o, OrvaneInternal::Slot& slot, ContainerInfo_t ci) {
    if (publishedList(slot.packets) == nullptr) {
        bool lockBusy = false;
        publishList(slot.packets, enumerateContainer(o, ci, lockBusy));
        markMaintenanceInProgress(OrvaneInternal::slotNumber(o, slot), lockBusy);
    }
    return publishedList(slot.packets);
}

/* A null segment name matches any segment; otherwise at most two characters
 * are compared, stopping at a zero character: strncmp(node.segName,
 * segName, 2) == 0, written out because it runs for every matching tag. */
bool inSegment(const pktInfo& node, const char* segName) {
    return segName == nullptr ||
           (node.segName[0] == segName[0] && (segName[0] == '\0' || node.segName[1] == segName[1]));
}

const pktInfo* findPacket(const pktInfo* list, const TagKey& wanted, const char* segName, int instance) {
    for (const pktInfo* node = list; node != nullptr; node = node->next)
        if (wanted.matches(node->packet.tag) && node->instance == instance && inSegment(*node, segName))
            return node;
    return nullptr;
}

/* The record's packet in a list, as getPacketHandle reports it. A lookup
 * in the record's own standard segment that finds nothing there is answered
 * from "FD": a migration that could not be finished leaves the record in
 * the outdated "FD". A lookup by any other segment name looks in that
 * segment alone. */
/* The fallback, apart: only a lookup that missed pays for it. */
__attribute__((noinline, cold)) const pktInfo* inOutdatedFD(const pktInfo* list, const TagKey& key, ContainerInfo_t ci,
                                                             RecordName record, const char* segName, int instance) {
    const char* home = recordSegment(ci, record, instance);
    const char* fd = kSegments[Orvane::SEG_FD].name;
    if (home == nullptr || std::strncmp(segName, home, 2) != 0 || std::strncmp(segName, fd, 2) == 0)
        return nullptr;
    return findPacket(list, key, fd, instance);
}

inline int findRecordPacket(const pktInfo* list, const TagKey& key, ContainerInfo_t ci, RecordName record,
                            const char* segName, int instance, unsigned long long& pktHdl) {
    const pktInfo* hit = findPacket(list, key, segName, instance);
    if (__builtin_expect(hit == nullptr, 0) && segName != nullptr)
        hit = inOutdatedFD(list, key, ci, record, segName, instance);
    if (hit == nullptr)
        return FRU_PACKET_NOT_FOUND;
    pktHdl = hit->packet.handle;
    return FRU_SUCCESS;
}

} // namespace

int Orvane::getPacketHandle(ContainerInfo_t ci, const char* recName, const char* segName, int instance,
                            unsigned long long& pktHdl) {
    const int record = findRecordName(recName);
    if (record < 0)
        return FRU_INVALID_ARG;
    return recordPacketHandle(*this, ci, RecordName(record), segName, instance, pktHdl);
}

int orvane::recordPacketHandle(Orvane& o, ContainerInfo_t ci, RecordName record, const char* segName, int instance,
                               unsigned long long& pktHdl) {
    const TagKey* key = recordKeys().of(record);
    if (key == nullptr)
        return FRU_INVALID_ARG;

    OrvaneInternal::Slot* slot = OrvaneInternal::resolveSlot(o, ci);
    if (slot == nullptr)
        return FRU_PACKET_NOT_FOUND;
    {
        ListGuard guard(slot->packets);
        if (guard.protecting() && guard.list() != nullptr)
            return findRecordPacket(guard.list(), *key, ci, record, segName, instance, pktHdl);
    }
    SlotLock hold(*slot);
    return findRecordPacket(cachedOrEnumerated(o, *slot, ci), *key, ci, record, segName, instance, pktHdl);
}


pktInfo* Orvane::getPackets(ContainerInfo_t ci) {
    OrvaneInternal::Slot* slot = OrvaneInternal::resolveSlot(*this, ci);
    if (slot == nullptr)
        return nullptr;
    SlotLock hold(*slot);
    return cachedOrEnumerated(*this, *slot, ci);
}

int Orvane::refreshContainerCache(ContainerInfo_t ci) {
    OrvaneInternal::Slot* slot = OrvaneInternal::resolveSlot(*this, ci);
    if (slot == nullptr)
        return FRU_INVALID_ARG;
    pktInfo* list = nullptr;
    {
        SlotLock hold(*slot);
        list = publishedList(slot->packets);
        publishList(slot->packets, nullptr);
    }
    /* Lookups walk lists without the lock: the list goes once they are done. */
    waitUntilUnguarded(list);
    freePackets(list);
    return FRU_SUCCESS;
}
