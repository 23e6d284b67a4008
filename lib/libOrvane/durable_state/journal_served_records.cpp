/*
 * journal_served_records.cpp - records read from an unfinished migration's
 * journal (see journal_served_records.h).
 */
#include "journal_served_records.h"

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "daemon_door.h"
#include "migration_journal.h"
#include "orvane_internal.h"
#include "standard_layout.h"
#include "state_folder.h"

namespace orvane {
namespace {

// Serves records that a container's unfinished migration journal has but its packet list lacks.
// serveMissingRecords loads the journal, keeps one packet per slot, fills the caller's nodes and
// publishes payload copies as the container's set; readServedPayload later finds a copy by its
// handle, and stopServing drops the set. The sets are shared under gLock, while an atomic count
// lets callers skip that lock when nothing is served.
struct ServedRecord {
    unsigned long long handle;
    uint32_t length;
    std::unique_ptr<unsigned char[]> payload;
};

struct ServedSet {
    ServedRecord records[kMaxServedRecords];
    int count = 0;
};

std::mutex gLock;
std::unique_ptr<ServedSet> gServed[MAX_CONTAINERS]; /* guarded by gLock */
std::atomic<int> gServing{0};                       /* containers with a set */

bool listed(const pktInfo* list, unsigned long long handle) {
    for (const pktInfo* node = list; node != nullptr; node = node->next)
        if (node->packet.handle == handle)
            return true;
    return false;
}

bool holds(const pktInfo* list, const tag_cell_t& tag, int instance, const char* segment) {
    for (const pktInfo* node = list; node != nullptr; node = node->next)
        if (tags_equal(node->packet.tag, tag) == 1 && node->instance == instance &&
            std::strncmp(node->segName, segment, 2) == 0)
            return true;
    return false;
}

// The count moves by the change in presence: a first set adds 1, a set replacing another adds 0,
// dropping one subtracts 1.
void replaceSet(int number, std::unique_ptr<ServedSet> set) {
    std::lock_guard<std::mutex> hold(gLock);
    const bool had = gServed[number] != nullptr;
    gServed[number] = std::move(set);
    gServing.fetch_add(int(gServed[number] != nullptr) - int(had), std::memory_order_release);
}

} // namespace

void stopServing(ContainerInfo_t ci) {
    /* Resolved only while something is served: an enumeration otherwise
     * makes no call for it. */
    if (gServing.load(std::memory_order_acquire) == 0)
        return;
    const int number = OrvaneInternal::containerNumber(ci);
    if (number >= 0)
        replaceSet(number, nullptr);
}

// Go by the returned count alone: a failed allocation returns 0 with some nodes already written.
// The early returns leave any earlier set in place, while finding nothing missing drops it.
int serveMissingRecords(const Orvane& o, ContainerInfo_t ci, const pktInfo* list, ServedNode* nodes) {
    const int number = OrvaneInternal::containerNumber(ci);
    StatePath folder;
    MigrationJournal journal;
    if (number < 0 || !stateFolderOf(daemonDoor(), folder) ||
        journal.load(folder, OrvaneInternal::addressWord(ci)) != MigrationJournal::LoadResult::Loaded)
        return 0;
    /* The last packet of a slot is its record, as a salvage takes it. */
    int bySlot[kStandardPackets];
    for (int& packet : bySlot)
        packet = -1;
    for (int i = 0; i < journal.packetCount(); ++i) {
        const JournalPacket& p = journal.packet(i);
        // A temperature packet must reach past its instance byte before its slot is worked out
        // from the payload.
        const bool whole = p.length > unsigned(kInstanceByte) || !isTemperatureTag(o, p.tag);
        const int slot = whole ? salvageSlotOf(o, p.tag, p.payload) : -1;
        // A packet of the wrong length, or without a home segment here, does not displace an
        // earlier good one.
        if (slot >= 0 && homeSegmentOf(ci, slot) >= 0 && p.length == standardPayloadLength(Orvane::DFRUPacket(slot)))
            bySlot[slot] = i;
    }
    std::unique_ptr<ServedSet> set(new (std::nothrow) ServedSet);
    if (!set)
        return 0;
    for (int slot = 0; slot < kStandardPackets; ++slot) {
        const int packet = bySlot[slot];
        const tag_cell_t& tag = *OrvaneInternal::standardTag(o, Orvane::DFRUPacket(slot));
        const int instance = isTemperatureSlot(slot) ? slot - Orvane::PKT_TEMPERATURE_0 : 0;
        // Without a packet the slot's home was never checked, so segment 0 stands in; the name
        // goes unused.
        const char* home = standardSegmentName(Orvane::DFRUSegment(packet < 0 ? 0 : homeSegmentOf(ci, slot)));
        // Container 3, slot 5 gives 0x30005 plus the mark.
        const unsigned long long handle = kServedMark | (unsigned long long)(number) << 16 | unsigned(slot);
        if (packet < 0 || holds(list, tag, instance, home) || listed(list, handle))
            continue;
        ServedRecord& record = set->records[set->count];
        record.payload.reset(new (std::nothrow) unsigned char[journal.packet(packet).length]);
        if (!record.payload)
            return 0;
        std::memcpy(record.payload.get(), journal.packet(packet).payload, journal.packet(packet).length);
        record.length = journal.packet(packet).length;
        record.handle = handle;
        ServedNode& node = nodes[set->count++];
        node.packet.handle = handle;
        node.packet.tag = tag;
        std::memcpy(node.segName, home, 2);
        node.instance = instance;
    }
    // Read before the move below empties the pointer.
    const int served = set->count;
    replaceSet(number, served > 0 ? std::move(set) : nullptr);
    return served;
}

bool isServedHandle(unsigned long long handle) {
    return hasServedMark(handle) && gServing.load(std::memory_order_acquire) > 0;
}

bool readServedPayload(unsigned long long handle, unsigned char* payload, int size, int& length) {
    if (!isServedHandle(handle))
        return false;
    // Undoes the packing: 0x30005 shifted by 16 gives container 3.
    const unsigned number = unsigned(handle >> 16) & 0xFFFFFF;
    // Held through the copy, since replaceSet may otherwise free the payload meanwhile.
    std::lock_guard<std::mutex> hold(gLock);
    const ServedSet* set = number < unsigned(MAX_CONTAINERS) ? gServed[number].get() : nullptr;
    for (int i = 0; set != nullptr && i < set->count; ++i)
        if (set->records[i].handle == handle) {
            // A short buffer gets a truncated copy but the full length: a 48-byte record read with
            // size 20 copies 20 and reports 48. A negative size would convert to a huge one, so
            // callers must not pass it.
            const uint32_t copied = set->records[i].length < uint32_t(size) ? set->records[i].length : uint32_t(size);
            std::memcpy(payload, set->records[i].payload.get(), copied);
            length = int(set->records[i].length);
            return true;
        }
    return false;
}

// Holding gLock across the fork keeps the child from inheriting it locked by a thread it does not
// have, or a half-changed table.
void holdServedRecordsForFork() { gLock.lock(); }

void releaseServedRecordsAfterFork() { gLock.unlock(); }

} // namespace orvane
