/*
 * packet_index.cpp - the packet index: a container's cached packet list,
 * built once by enumerating the container (with layout maintenance on every
 * writable section), and the lookup of a record's packet in it.
 *
 * Thread safety: a slot's list is built, searched and freed only under that
 * slot's lock. getPacketHandle walks the list without letting the lock go,
 * so a concurrent refreshContainerCache of the same container cannot free
 * the list under the walk; lookups of one container therefore run one at a
 * time, different containers in parallel.
 */
#include <cstring>
#include <memory>
#include <new>

#include "Orvane.h"
#include "orvane_internal.h"
#include "standard_layout.h"
#include "tag_key.h"

using namespace orvane;

namespace {

struct RecordName {
    const char* name;
    int tagType;
    unsigned dense;
    unsigned payloadLength;
};

/* Searched in this order, by exact comparison. */
const RecordName kRecordNames[] = {
    {"ManR", 248, 1, 183},
    {"InstallationR", 248, 1, 1099},
    {"Power_EventsR", 248, 1, 254},
    {"Power_SummaryR", 192, 2, 16},
    {"Temperature_HistoryR", 240, 1, 32},
    {"Soft_ErrorsR", 248, 1, 324},
    {"ECO_CurrentR", 192, 1, 16},
};

const RecordName* findRecordName(const char* recName) {
    if (recName == nullptr)
        return nullptr;
    for (const RecordName& record : kRecordNames)
        if (std::strcmp(record.name, recName) == 0)
            return &record;
    return nullptr;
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
    if (slot.packets == nullptr)
        slot.packets = o.getPacketsFromQELD(ci);
    return slot.packets;
}

/* A null segment name matches any segment; otherwise at most two characters
 * are compared, stopping at a zero character. */
bool inSegment(const pktInfo& node, const char* segName) {
    return segName == nullptr || std::strncmp(node.segName, segName, 2) == 0;
}

const pktInfo* findPacket(const pktInfo* list, const TagKey& wanted, const char* segName, int instance) {
    for (const pktInfo* node = list; node != nullptr; node = node->next)
        if (wanted.matches(node->packet.tag) && node->instance == instance && inSegment(*node, segName))
            return node;
    return nullptr;
}

} // namespace

int Orvane::getPacketHandle(ContainerInfo_t ci, const char* recName, const char* segName, int instance,
                            unsigned long long& pktHdl) {
    const RecordName* record = findRecordName(recName);
    if (record == nullptr)
        return FRU_INVALID_ARG;
    tag_cell_t wanted;
    if (mk_tag(record->tagType, record->dense, record->payloadLength, &wanted) == -1)
        return FRU_INVALID_ARG;
    const TagKey key(wanted);

    OrvaneInternal::Slot* slot = OrvaneInternal::resolveSlot(*this, ci);
    if (slot == nullptr)
        return FRU_PACKET_NOT_FOUND;
    SlotLock hold(*slot);
    const pktInfo* list = cachedOrEnumerated(*this, *slot, ci);
    const pktInfo* hit = findPacket(list, key, segName, instance);
    if (hit == nullptr)
        return FRU_PACKET_NOT_FOUND;
    pktHdl = hit->packet.handle;
    return FRU_SUCCESS;
}

pktInfo* Orvane::getPackets(ContainerInfo_t ci) {
    OrvaneInternal::Slot* slot = OrvaneInternal::resolveSlot(*this, ci);
    if (slot == nullptr)
        return nullptr;
    SlotLock hold(*slot);
    return cachedOrEnumerated(*this, *slot, ci);
}
