/*
 * container_enumeration.cpp - builds a container's packet list from the
 * daemon: every section, segment and packet in the daemon's order, with the
 * layout of each writable section brought to the standard one first.
 *
 * Every array, node and partial list has one owner, so each failure returns
 * null with everything released. The layout is listed only after
 * maintenance (layout_maintenance.h) has finished, so every handle listed
 * is current; a failed maintenance step is no failure of the listing.
 *
 * Runs under the container slot's lock (packet_index.cpp); each enumeration
 * has its own proxy.
 */
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "container_enumeration.h"

#include "Orvane.h"
#include "daemon_door.h"
#include "daemon_list.h"
#include "host_lock.h"
#include "journal_served_records.h"
#include "layout_maintenance.h"
#include "maintenance_mark.h"
#include "orvane_internal.h"
#include "record_catalogue.h"
#include "standard_layout.h"
#include "statistics.h"

using namespace orvane;

namespace {

/* An enumeration the layout changed under starts again, a few times. */
constexpr int kEnumerationAttempts = 4;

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
    void clear() {
        _o.freePackets(_head);
        release();
    }
    const pktInfo* head() const { return _head; }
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
    Enumeration(Orvane& o, ContainerInfo_t ci)
        : _o(o), _ci(ci), _address(OrvaneInternal::addressWord(ci)), _proxy(1, daemonDoor()), _list(o) {}
    pktInfo* run();
    bool lockBusy() const { return _lockBusy; }

private:
    int enumerateOnce();
    int openAndListSections(unsigned long long& cntHdl, DaemonList<section_entry_t>& sections);
    int listSection(const section_entry_t& section);
    int listSegment(const segment_t& seg);
    int listPacket(const packet_t& packet, const segment_t& seg);
    int listServedRecords();

    Orvane& _o;
    const ContainerInfo_t _ci;
    const unsigned _address;
    FRUContainerProxy _proxy;
    tag_cell_t _temperatureTag;
    ListBuilder _list;
    bool _lockBusy = false;
};

/* Any failure of the listing itself leaves no list; one caused by a layout
 * that changed under the enumeration starts it again. */
pktInfo* Enumeration::run() {
    const TagShape& temperature = kRecords[RECORD_TEMPERATURE].tag;
    if (mk_tag(temperature.type, temperature.dense, temperature.payloadLength, &_temperatureTag) == -1)
        return nullptr;
    stopServing(_ci);
    for (int attempt = 0; attempt < kEnumerationAttempts; ++attempt) {
        const int rc = enumerateOnce();
        if (rc == 0) {
            count(Event::Enumeration);
            return _list.release();
        }
        _list.clear();
        if (rc != QELD_SI_CACHE_IS_HOSED)
            break;
    }
    count(Event::EnumerationFailure);
    return nullptr;
}

bool anyWritable(const DaemonList<section_entry_t>& sections) {
    for (int i = 0; i < sections.count; ++i)
        if (sections[i].writeProtected == 0)
            return true;
    return false;
}

/* With maintenance on, the whole enumeration runs under the container's
 * maintenance lock, which every process on the host shares: of several
 * processes that find one outdated container, one migrates and the others,
 * waiting, then read and list its result; no process lists a layout another
 * is changing. Without the lock (no state folder) the container is listed
 * as it stands and nothing is maintained. With maintenance off a shared
 * hold is enough, and it is waited for only briefly: a reader never hangs
 * behind a stopped maintainer, it lists the container as it stands and
 * tells the caller so (enumerateContainer). */
int Enumeration::enumerateOnce() {
    HostLock lock;
    const bool maintaining = maintenanceEnabled();
    bool locked = false;
    _lockBusy = false;
    if (maintaining)
        locked = lock.acquire(daemonDoor(), _address, kMaintenanceLock);
    else
        _lockBusy = lock.acquireShared(daemonDoor(), _address, kMaintenanceLock, kMaintenanceWaitMs) ==
                    HostLock::Attempt::Busy;
    unsigned long long cntHdl = 0;
    DaemonList<section_entry_t> sections;
    int rc = openAndListSections(cntHdl, sections);
    if (rc != 0)
        return rc;
    bool journalLeft = false;
    if (locked && anyWritable(sections)) {
        rc = maintainContainer(_o, _ci, _proxy, cntHdl, sections, journalLeft);
        if (rc == 0)
            rc = listSections(_proxy, cntHdl, sections);
        if (rc != 0)
            return rc;
    }
    for (int i = 0; i < sections.count; ++i)
        if ((rc = listSection(sections[i])) != 0)
            return rc;
    return journalLeft ? listServedRecords() : 0;
}

/* The records in flight of a journal left pending, read-only from it. */
int Enumeration::listServedRecords() {
    ServedNode served[kMaxServedRecords];
    const int count = serveMissingRecords(_o, _ci, _list.head(), served);
    for (int i = 0; i < count; ++i) {
        std::unique_ptr<pktInfo> node(new (std::nothrow) pktInfo);
        if (!node)
            return kListNoMemory;
        node->packet = served[i].packet;
        std::memcpy(node->segName, served[i].segName, sizeof node->segName);
        node->instance = served[i].instance;
        node->next = nullptr;
        _list.append(std::move(node));
    }
    return 0;
}

int Enumeration::openAndListSections(unsigned long long& cntHdl, DaemonList<section_entry_t>& sections) {
    const int rc = _proxy.openContainer(_address, cntHdl);
    return rc != 0 ? rc : listSections(_proxy, cntHdl, sections);
}

int Enumeration::listSection(const section_entry_t& section) {
    DaemonList<segment_t> segs;
    int rc = listSegments(_proxy, section.handle, segs);
    for (int i = 0; rc == 0 && i < segs.count; ++i)
        rc = listSegment(segs[i]);
    return rc;
}

int Enumeration::listSegment(const segment_t& seg) {
    DaemonList<packet_t> packets;
    int rc = listPackets(_proxy, seg.handle, packets);
    for (int i = 0; rc == 0 && i < packets.count; ++i)
        rc = listPacket(packets[i], seg);
    return rc;
}

int Enumeration::listPacket(const packet_t& packet, const segment_t& seg) {
    std::unique_ptr<pktInfo> node(new (std::nothrow) pktInfo);
    if (!node)
        return kListNoMemory;
    node->packet = packet;
    std::memcpy(node->segName, seg.name, sizeof node->segName);
    node->instance = 0;
    node->next = nullptr;
    if (tags_equal(node->packet.tag, _temperatureTag) == 1) {
        unsigned instance = 0;
        const int rc = readTemperatureInstance(_proxy, node->packet.handle, instance);
        if (rc != 0)
            return rc;
        node->instance = int(instance);
    }
    _list.append(std::move(node));
    return 0;
}

} // namespace

pktInfo* orvane::enumerateContainer(Orvane& o, ContainerInfo_t ci, bool& lockBusy) {
    Enumeration enumeration(o, ci);
    pktInfo* list = enumeration.run();
    lockBusy = enumeration.lockBusy();
    return list;
}

pktInfo* Orvane::getPacketsFromQELD(ContainerInfo_t ci) {
    bool lockBusy = false;
    return enumerateContainer(*this, ci, lockBusy);
}
