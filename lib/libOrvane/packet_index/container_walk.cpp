/*
 * container_walk.cpp - Orvane::walkLayout: a container's sections, segments
 * and packets as the daemon holds them, read through one proxy with no
 * maintenance and no write (container_layout.h).
 *
 * The lists are read as the enumeration reads them ("count, then list",
 * daemon_list.h); a failure names the daemon call that failed, since an
 * operator looking at a damaged container learns most from that. Every
 * buffer is owned by the step that reads into it and released on every
 * path; the caller's visitor sees each item while its payload lives.
 */
#include <memory>
#include <new>

#include "Orvane.h"
#include "container_layout.h"
#include "daemon_door.h"
#include "daemon_list.h"
#include "host_lock.h"
#include "maintenance_mark.h"
#include "orvane_internal.h"
#include "standard_layout.h"

using namespace orvane;

namespace {

/* A payload whose tag does not say its length is read up to this size:
 * above every standard payload, the most a salvage reads. */
constexpr unsigned kUnknownPayloadLimit = 2048;

struct ListCalls {
    const char* count;
    const char* list;
};
constexpr ListCalls kSectionCalls{"getNumSections", "getSections"};
constexpr ListCalls kSegmentCalls{"getNumSegments", "getSegments"};
constexpr ListCalls kPacketCalls{"getNumPackets", "getPackets"};

class LayoutWalk {
public:
    LayoutWalk(Orvane& o, unsigned flags, OrvaneLayoutVisitor visit, void* context)
        : _o(o), _payloads((flags & ORVANE_WALK_PAYLOADS) != 0), _visit(visit), _context(context),
          _proxy(1, daemonDoor()) {}

    int run(ContainerInfo_t ci);
    const char* failedCall() const { return _failedCall; }

private:
    int fail(int rc, const char* call) {
        _failedCall = call;
        return _o.mapQELDErr(rc);
    }
    int outOfMemory(const char* call) {
        _failedCall = call;
        return FRU_READ_FAILED;
    }
    template <class Entry>
    int checked(int rc, const DaemonList<Entry>& list, const ListCalls& calls) {
        if (rc == 0)
            return 0;
        if (list.failed == ListStep::Allocate)
            return outOfMemory(calls.list);
        return fail(rc, list.failed == ListStep::Count ? calls.count : calls.list);
    }
    /* A level's list, read (`listed` its result), then each entry in turn. */
    template <class Entry, class Each>
    int eachListed(int listed, const DaemonList<Entry>& list, const ListCalls& calls, Each each) {
        int rc = checked(listed, list, calls);
        for (int i = 0; rc == 0 && i < list.count; ++i)
            rc = (this->*each)(uint32_t(i), list[i]);
        return rc;
    }
    int walkSection(uint32_t position, const section_entry_t& section);
    int walkSegment(uint32_t position, const segment_t& segment);
    int visitPacket(uint32_t position, const packet_t& packet);
    int readPayload(const packet_t& packet, std::unique_ptr<unsigned char[]>& bytes);

    Orvane& _o;
    const bool _payloads;
    const OrvaneLayoutVisitor _visit;
    void* const _context;
    FRUContainerProxy _proxy;
    OrvaneLayoutItem _item{};
    const char* _failedCall = nullptr;
};

/* A shared hold of the maintenance lock, waited for briefly: a walk reads
 * no layout another process is changing, and never hangs behind a stopped
 * maintainer (past the wait, or with no state folder, it reads as it
 * stands). */
int LayoutWalk::run(ContainerInfo_t ci) {
    const unsigned address = OrvaneInternal::addressWord(ci);
    HostLock lock;
    (void)lock.acquireShared(daemonDoor(), address, kMaintenanceLock, kMaintenanceWaitMs);
    unsigned long long cntHdl = 0;
    int rc = _proxy.openContainer(address, cntHdl);
    if (rc != 0)
        return fail(rc, "openContainer");
    DaemonList<section_entry_t> sections;
    return eachListed(listSections(_proxy, cntHdl, sections), sections, kSectionCalls, &LayoutWalk::walkSection);
}

int LayoutWalk::walkSection(uint32_t position, const section_entry_t& section) {
    _item = OrvaneLayoutItem{};
    _item.kind = ORVANE_LAYOUT_SECTION;
    _item.section = position;
    _item.sectionEntry = section;
    _item.instance = -1;
    _visit(_item, _context);
    DaemonList<segment_t> segments;
    return eachListed(listSegments(_proxy, section.handle, segments), segments, kSegmentCalls,
                      &LayoutWalk::walkSegment);
}

int LayoutWalk::walkSegment(uint32_t position, const segment_t& segment) {
    _item.kind = ORVANE_LAYOUT_SEGMENT;
    _item.segment = position;
    _item.packet = 0;
    _item.segmentEntry = segment;
    _item.packetEntry = packet_t{};
    _item.instance = -1;
    _visit(_item, _context);
    DaemonList<packet_t> packets;
    return eachListed(listPackets(_proxy, segment.handle, packets), packets, kPacketCalls, &LayoutWalk::visitPacket);
}

/* The payload as long as the tag says (up to the limit when it says
 * nothing); payloadLength set. */
int LayoutWalk::readPayload(const packet_t& packet, std::unique_ptr<unsigned char[]>& bytes) {
    tag_cell_t tag = packet.tag;
    const int announced = get_tag_type(&tag) < 0 ? -1 : get_payload_length(&tag);
    const unsigned size = announced >= 0 ? unsigned(announced) : kUnknownPayloadLimit;
    bytes.reset(new (std::nothrow) unsigned char[size_t(size) + 1]());
    if (!bytes)
        return outOfMemory("getPayload");
    int length = 0;
    if (size > 0) {
        const int rc = _proxy.getPayload(packet.handle, bytes.get(), int(size), length);
        if (rc != 0)
            return fail(rc, "getPayload");
    }
    _item.payloadLength = announced >= 0 ? size : length < 0 ? 0 : unsigned(length) < size ? unsigned(length) : size;
    _item.payload = bytes.get();
    return 0;
}

int LayoutWalk::visitPacket(uint32_t position, const packet_t& packet) {
    _item.kind = ORVANE_LAYOUT_PACKET;
    _item.packet = position;
    _item.packetEntry = packet;
    _item.instance = -1;
    _item.payloadLength = 0;
    _item.payload = nullptr;
    std::unique_ptr<unsigned char[]> bytes;
    const bool temperature = isTemperatureTag(_o, packet.tag);
    if (_payloads) {
        const int rc = readPayload(packet, bytes);
        if (rc != 0)
            return rc;
        if (temperature && _item.payloadLength > unsigned(kInstanceByte))
            _item.instance = _item.payload[kInstanceByte];
    } else if (temperature) {
        unsigned instance = 0;
        const int rc = readTemperatureInstance(_proxy, packet.handle, instance);
        if (rc != 0)
            return fail(rc, "getPayload");
        _item.instance = int32_t(instance);
    }
    _visit(_item, _context);
    _item.payload = nullptr;
    _item.payloadLength = 0;
    return 0;
}

} // namespace

int Orvane::walkLayout(ContainerInfo_t ci, unsigned flags, OrvaneLayoutVisitor visit, void* context,
                       const char*& failedCall) {
    failedCall = nullptr;
    if (visit == nullptr)
        return FRU_INVALID_ARG;
    LayoutWalk walk(*this, flags, visit, context);
    const int rc = walk.run(ci);
    failedCall = walk.failedCall();
    return rc;
}
