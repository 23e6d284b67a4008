/*
 * container_enumeration.cpp - builds a container's packet list from the
 * daemon: every section, segment and packet in the daemon's order, with the
 * layout of each writable section brought to the standard one first.
 *
 * Every array, node and partial list has one owner, so each failure returns
 * null with everything released. The handles used are always the latest
 * the daemon gave: layout maintenance replaces the section handle in the
 * section array and the segment handles in the segment array.
 *
 * Runs under the container slot's lock (packet_index.cpp); each enumeration
 * has its own proxy, bit sets and buffers.
 */
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "Orvane.h"
#include "orvane_internal.h"
#include "standard_layout.h"

using namespace orvane;

namespace {

/* A daemon list: entries as many as the daemon reported. */
template <class Entry>
struct EntryArray {
    std::unique_ptr<Entry[]> entries;
    int count = 0;
};

template <class Entry>
bool allocateEntries(EntryArray<Entry>& array, int count) {
    array.count = 0;
    array.entries.reset(count < 0 ? nullptr : new (std::nothrow) Entry[count]);
    if (!array.entries)
        return false;
    array.count = count;
    return true;
}

/* One list call filling the array; the count becomes the number returned. */
template <class Entry, class List>
bool fillEntries(EntryArray<Entry>& array, List list) {
    const int capacity = array.count;
    if (list(array.entries.get(), capacity, capacity * int(sizeof(Entry)), array.count) != 0)
        return false;
    if (array.count > capacity)
        array.count = capacity;
    if (array.count < 0)
        array.count = 0;
    return true;
}

/* The salvaged payloads of one enumeration, twice each slot's payload; the
 * temperature slots 4 to 7 share one buffer. Not cleared: salvage writes a
 * buffer before it sets the slot's bit. */
struct SalvageBuffers {
    unsigned char installation[2 * 1099];
    unsigned char powerEvents[2 * 254];
    unsigned char powerSummary[2 * 16];
    unsigned char temperature0[2 * 32];
    unsigned char temperatureN[2 * 32];
    unsigned char softErrors[2 * 324];
    unsigned char ecoCurrent[2 * 16];
    unsigned char* slots[kStandardPackets] = {installation, powerEvents,  powerSummary, temperature0, temperatureN,
                                              temperatureN, temperatureN, temperatureN, softErrors,   ecoCurrent};
};

/* The list being built; frees what it holds unless released. */
class ListBuilder {
public:
    explicit ListBuilder(Orvane& o) : _o(o) {}
    ~ListBuilder() { _o.freePackets(_head); }
    ListBuilder(const ListBuilder&) = delete;
    ListBuilder& operator=(const ListBuilder&) = delete;

    void append(std::unique_ptr<pktInfo> node) {
        *_tail = node.release();
        _tail = &(*_tail)->next;
    }
    pktInfo* release() {
        pktInfo* head = _head;
        _head = nullptr;
        _tail = &_head;
        return head;
    }

private:
    Orvane& _o;
    pktInfo* _head = nullptr;
    pktInfo** _tail = &_head;
};

class Enumeration {
public:
    Enumeration(Orvane& o, ContainerInfo_t ci) : _o(o), _ci(ci), _proxy(1, QELD_DOOR), _list(o) {}
    pktInfo* run();

private:
    bool readSections(EntryArray<section_entry_t>& sections);
    bool readSegments(unsigned long long secHdl, EntryArray<segment_t>& segs);
    bool enumerateSection(section_entry_t& section);
    bool maintainLayout(section_entry_t& section, EntryArray<segment_t>& segs);
    bool listSegment(const segment_t& seg);
    bool listPacket(const packet_t& packet, const segment_t& seg);

    Orvane& _o;
    const ContainerInfo_t _ci;
    FRUContainerProxy _proxy;
    std::bitset<6> _created;
    std::bitset<10> _salvaged;
    SalvageBuffers _salvage;
    tag_cell_t _temperatureTag;
    ListBuilder _list;
};

pktInfo* Enumeration::run() {
    if (mk_tag(240, 1, 32, &_temperatureTag) == -1)
        return nullptr;
    EntryArray<section_entry_t> sections;
    if (!readSections(sections))
        return nullptr;
    for (int i = 0; i < sections.count; ++i)
        if (!enumerateSection(sections.entries[i]))
            return nullptr;
    return _list.release();
}

bool Enumeration::readSections(EntryArray<section_entry_t>& sections) {
    unsigned long long cntHdl = 0;
    int count = 0;
    if (_proxy.openContainer(OrvaneInternal::addressWord(_ci), cntHdl) != 0 ||
        _proxy.getNumSections(cntHdl, count) != 0 || !allocateEntries(sections, count))
        return false;
    return fillEntries(sections, [&](void* entries, int n, int bytes, int& returned) {
        return _proxy.getSections(cntHdl, entries, n, bytes, returned);
    });
}

bool Enumeration::readSegments(unsigned long long secHdl, EntryArray<segment_t>& segs) {
    segs.entries.reset();
    segs.count = 0;
    int count = 0;
    if (_proxy.getNumSegments(secHdl, count) != 0)
        return false;
    if (count <= 0)
        return true;
    if (!allocateEntries(segs, count))
        return false;
    return fillEntries(segs, [&](void* entries, int n, int bytes, int& returned) {
        return _proxy.getSegments(secHdl, entries, n, bytes, returned);
    });
}

bool Enumeration::enumerateSection(section_entry_t& section) {
    EntryArray<segment_t> segs;
    if (!readSegments(section.handle, segs))
        return false;
    _created.reset();
    if (section.writeProtected == 0 && !maintainLayout(section, segs))
        return false;
    for (int i = 0; i < segs.count; ++i)
        if (!listSegment(segs.entries[i]))
            return false;
    return true;
}

bool Enumeration::maintainLayout(section_entry_t& section, EntryArray<segment_t>& segs) {
    if (_o.checkSegments(_ci, section.handle, segs.entries.get(), segs.count, _created, _salvaged, _salvage.slots,
                         kStandardPackets) != 0)
        return false;
    if (_created.any() && !readSegments(section.handle, segs))
        return false;
    /* An old "FD" that segment check left in place keeps its records there;
     * completing the section now would put fresh copies beside them. It is
     * listed as it stands, and the next enumeration tries the rebuild again. */
    if (holdsOutdatedFD(segs.entries.get(), segs.count))
        return true;
    return _o.checkPackets(_ci, segs.entries.get(), segs.count, _salvaged, _salvage.slots, kStandardPackets) == 0;
}

bool Enumeration::listSegment(const segment_t& seg) {
    int count = 0;
    EntryArray<packet_t> packets;
    if (_proxy.getNumPackets(seg.handle, count) != 0 || !allocateEntries(packets, count))
        return false;
    if (!fillEntries(packets, [&](void* entries, int n, int bytes, int& returned) {
            return _proxy.getPackets(seg.handle, entries, n, bytes, returned);
        }))
        return false;
    for (int i = 0; i < packets.count; ++i)
        if (!listPacket(packets.entries[i], seg))
            return false;
    return true;
}

bool Enumeration::listPacket(const packet_t& packet, const segment_t& seg) {
    std::unique_ptr<pktInfo> node(new (std::nothrow) pktInfo);
    if (!node)
        return false;
    node->packet = packet;
    std::memcpy(node->segName, seg.name, sizeof node->segName);
    node->instance = 0;
    node->next = nullptr;
    if (tags_equal(node->packet.tag, _temperatureTag) == 1) {
        unsigned char payload[32] = {};
        int length = 0;
        if (_proxy.getPayload(node->packet.handle, payload, int(sizeof payload), length) != 0)
            return false;
        node->instance = payload[kInstanceByte];
    }
    _list.append(std::move(node));
    return true;
}

} // namespace

pktInfo* Orvane::getPacketsFromQELD(ContainerInfo_t ci) {
    Enumeration enumeration(*this, ci);
    return enumeration.run();
}
