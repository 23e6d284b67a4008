/*
 * packet_check.cpp - the standard packets of each standard segment: the
 * append of one standard packet (fresh or from salvaged bytes, with the
 * payload standard_layout.h builds), and the completion of a segment, or of
 * a section's segment list, with the standard packets it lacks.
 *
 * Only presence counts: a present packet is never rewritten. Every append
 * replaces the caller's segment handle with the one the daemon returns, so
 * later calls on that segment use a current handle. The enumeration's
 * steps run under its locks; the public check of a segment, called outside
 * any enumeration, takes the container's maintenance lock and adds nothing
 * while the container has a journal (its recovery would be written over).
 */
#include <cstring>
#include <memory>
#include <new>

#include "Orvane.h"
#include "daemon_door.h"
#include "orvane_internal.h"
#include "daemon_list.h"
#include "host_lock.h"
#include "layout_steps.h"
#include "pending_journal.h"
#include "standard_layout.h"

using namespace orvane;

namespace {

constexpr int kPayloadBufferBytes = 2048;

/* Segments whose creations take salvaged bytes. "FD" is among them so that
 * a record whose restore by segment check failed is still written from the
 * bytes at hand rather than replaced by an empty one. */
bool offersSalvage(Orvane::DFRUSegment seg) {
    return seg == Orvane::SEG_FD || seg == Orvane::SEG_PE || seg == Orvane::SEG_PS || seg == Orvane::SEG_TH;
}

/* Marks the standard slots a segment's packets fill; the daemon's code
 * when a temperature packet cannot be read. */
int markPresent(const Orvane& o, FRUContainerProxy& proxy, Orvane::DFRUSegment seg, const packet_t* packets,
                int count, std::bitset<10>& present) {
    for (int i = 0; i < count; ++i) {
        int slot = -1;
        if (isTemperatureTag(o, packets[i].tag)) {
            unsigned instance = 0;
            const int rc = readTemperatureInstance(proxy, packets[i].handle, instance);
            if (rc != 0)
                return rc;
            slot = temperatureSlotIn(seg, instance);
        } else {
            slot = firstSlotWithTag(o, packets[i].tag);
        }
        if (slot >= 0)
            present.set(size_t(slot));
    }
    return FRU_SUCCESS;
}

} // namespace

int orvane::appendStandardPacket(Orvane& o, FRUContainerProxy& proxy, unsigned long long& segHdl,
                                 const Orvane::DFRUPacket pkt, const unsigned char* salvaged) {
    if (pkt < Orvane::PKT_INSTALLATION || pkt > Orvane::PKT_ECO_CURRENT)
        return FRU_INVALID_ARG;
    packet_t descriptor{};
    descriptor.tag = *OrvaneInternal::standardTag(o, pkt);
    unsigned char payload[kPayloadBufferBytes];
    buildStandardPayload(pkt, salvaged, payload);
    const int rc = proxy.appendPacket(segHdl, &descriptor, payload, recordOf(pkt).tag.payloadLength, segHdl);
    return rc == 0 ? FRU_SUCCESS : o.mapQELDErr(rc);
}

int Orvane::createPacketTemplate(unsigned long long& segHdl, const DFRUPacket pkt, unsigned char* salvaged) {
    FRUContainerProxy proxy(1, daemonDoor());
    return appendStandardPacket(*this, proxy, segHdl, pkt, salvaged);
}

std::bitset<10> orvane::requiredSlots(Orvane::DFRUSegment seg, uint8_t kind) {
    std::bitset<10> slots;
    const PacketList required = requiredPackets(seg, kind);
    for (int i = 0; i < required.count; ++i)
        slots.set(size_t(required.packets[i]));
    return slots;
}

PacketPlan orvane::planStandardPackets(const Orvane& o, FRUContainerProxy& proxy, ContainerInfo_t ci,
                                       unsigned long long segHdl, Orvane::DFRUSegment seg) {
    PacketPlan plan;
    DaemonList<packet_t> packets;
    plan.rc = listPackets(proxy, segHdl, packets);
    plan.failed = packets.failed;
    if (plan.rc == 0) {
        plan.rc = markPresent(o, proxy, seg, packets.entries.get(), packets.count, plan.present);
        plan.failed = plan.rc != 0 ? ListStep::List : ListStep::None;
    }
    if (plan.rc == 0)
        plan.missing = requiredSlots(seg, ci.kind) & ~plan.present;
    return plan;
}

int orvane::completeStandardPackets(Orvane& o, FRUContainerProxy& proxy, ContainerInfo_t ci,
                                    unsigned long long& segHdl, const Orvane::DFRUSegment seg,
                                    const std::bitset<10>& salvaged, unsigned char* const* bufs) {
    const PacketPlan plan = planStandardPackets(o, proxy, ci, segHdl, seg);
    if (plan.rc != 0)
        return plan.failed == ListStep::Count ? plan.rc : int(FRU_INVALID_ARG);
    const std::bitset<10>& present = plan.present;

    int rc = 0;
    const PacketList required = requiredPackets(seg, ci.kind);
    for (int i = 0; i < required.count && rc == 0; ++i) {
        const Orvane::DFRUPacket pkt = required.packets[i];
        if (!plan.missing.test(pkt))
            continue;
        const unsigned char* data = offersSalvage(seg) && salvaged.test(pkt) ? bufs[pkt] : nullptr;
        rc = appendStandardPacket(o, proxy, segHdl, pkt, data);
    }
    /* "ECO_CurrentR" is never required, but salvaged bytes of it must not be
     * dropped when its restore by segment check failed. */
    if (rc == 0 && seg == Orvane::SEG_FD && salvaged.test(Orvane::PKT_ECO_CURRENT) &&
        !present.test(Orvane::PKT_ECO_CURRENT))
        rc = appendStandardPacket(o, proxy, segHdl, Orvane::PKT_ECO_CURRENT, bufs[Orvane::PKT_ECO_CURRENT]);
    return rc;
}

int Orvane::checkPackets(ContainerInfo_t ci, unsigned long long& segHdl, const DFRUSegment seg,
                         std::bitset<10>& salvaged, unsigned char** bufs, const int /*numBufs*/) {
    HostLock maintenance;
    if (!maintenance.acquire(daemonDoor(), OrvaneInternal::addressWord(ci), kMaintenanceLock))
        return maintenance.waitEnded() ? FRU_LOCK_TIMEOUT : FRU_BAD_PERMISSION;
    const int pending = refuseWhileJournalPresent(ci);
    if (pending != FRU_SUCCESS)
        return pending;
    FRUContainerProxy proxy(1, daemonDoor());
    return completeStandardPackets(*this, proxy, ci, segHdl, seg, salvaged, bufs);
}

int Orvane::checkPackets(ContainerInfo_t ci, segment_t* segs, int numSegs, std::bitset<10>& salvaged,
                         unsigned char** bufs, const int numBufs) {
    if (segs == nullptr && numSegs > 0)
        return FRU_INVALID_ARG;
    int rc = 0;
    for (int i = 0; i < numSegs && rc == 0; ++i) {
        const int seg = standardSegmentOf(segs[i].name);
        if (seg >= 0)
            rc = checkPackets(ci, segs[i].handle, DFRUSegment(seg), salvaged, bufs, numBufs);
    }
    return rc;
}
