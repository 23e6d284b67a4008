/*
 * container_proxy.cpp - FRUContainerProxy, the client calls.
 *
 * Every call runs the same steps: count it and fire a due fault; refuse a
 * proxy opened with an object id other than 1 or without a door
 * (QELD_BAD_ACCESS, whatever else the call is given); refuse null pointers
 * the call must follow; hand the store the work on the record the handle
 * belongs to (the store locks it, and makes a change durable); the work
 * applies the record's rules. A handle whose content has been replaced is
 * QELD_SI_CACHE_IS_HOSED. Outputs are written only when the whole call
 * succeeded. Nothing escapes as an exception: an allocation failure is
 * QELD_NO_SPACE and leaves the container unchanged, and so is every call of
 * a proxy for which no session could be kept (proxy_sessions.h).
 */
#include <new>

#include "call_monitor.h"
#include "container_store.h"
#include "handle_codec.h"
#include "proxy_sessions.h"
#include "qeld_client.h"

namespace qeld {
namespace detail {
namespace {

/* The only object id the daemon serves. */
constexpr QELDObjectID_t kObjectId = 1;

/* The proxy's store; 0, or the code that refuses the call. */
int storeOf(const FRUContainerProxy* proxy, ContainerStore*& store) {
    const ProxySession session = proxySession(proxy);
    store = session.store;
    if (!session.known) return QELD_NO_SPACE;
    return store == nullptr ? QELD_BAD_ACCESS : 0;
}

template <class Work>
int guarded(Work work) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return QELD_NO_SPACE;
    }
}

/* Steps shared by every call that takes a handle (see the file comment). */
template <class Work>
int onRecord(Op op, Access access, const FRUContainerProxy* proxy, bool pointersValid, uint64_t handle, Work work) {
    if (int injected = enterCall(op)) return injected;
    ContainerStore* store = nullptr;
    if (int refused = storeOf(proxy, store)) return refused;
    if (!pointersValid) return QELD_BAD_ACCESS;
    return guarded(
        [&] { return store->withGeneration(decodeHandle(handle).generation, access, RecordWork(work)); });
}

} // namespace
} // namespace detail
} // namespace qeld

using qeld::Op;
using qeld::detail::Access;
using qeld::detail::ContainerRecord;
using qeld::detail::onRecord;

FRUContainerProxy::FRUContainerProxy(QELDObjectID_t objectId, const char* door) {
    qeld::detail::openProxySession(this, objectId == qeld::detail::kObjectId ? qeld::detail::storeForDoor(door)
                                                                           : nullptr);
    qeld::detail::proxyCreated();
}

FRUContainerProxy::~FRUContainerProxy() {
    qeld::detail::closeProxySession(this);
    qeld::detail::proxyDestroyed();
}

int FRUContainerProxy::openContainer(const unsigned containerInfo, unsigned long long& cntHdl) {
    if (int injected = qeld::detail::enterCall(Op::OpenContainer)) return injected;
    qeld::detail::ContainerStore* store = nullptr;
    if (int refused = qeld::detail::storeOf(this, store)) return refused;
    return qeld::detail::guarded([&] {
        uint64_t handle = 0;
        auto work = [&](ContainerRecord& record) {
            handle = record.containerHandle();
            return 0;
        };
        const int result = store->withAddress(containerInfo, qeld::detail::RecordWork(work));
        if (result == 0) cntHdl = handle;
        return result;
    });
}

int FRUContainerProxy::getNumSections(const unsigned long long cntHdl, int& count) {
    return onRecord(Op::GetNumSections, Access::Read, this, true, cntHdl,
                    [&](ContainerRecord& record) { return record.countSections(cntHdl, count); });
}

int FRUContainerProxy::getSections(const unsigned long long cntHdl, void* sections, const int count,
                                   const int bytes, int& returned) {
    return onRecord(Op::GetSections, Access::Read, this, true, cntHdl, [&](ContainerRecord& record) {
        return record.listSections(cntHdl, sections, count, bytes, returned);
    });
}

int FRUContainerProxy::getNumSegments(const unsigned long long secHdl, int& count) {
    return onRecord(Op::GetNumSegments, Access::Read, this, true, secHdl,
                    [&](ContainerRecord& record) { return record.countSegments(secHdl, count); });
}

int FRUContainerProxy::getSegments(const unsigned long long secHdl, void* segments, const int count,
                                   const int bytes, int& returned) {
    return onRecord(Op::GetSegments, Access::Read, this, true, secHdl, [&](ContainerRecord& record) {
        return record.listSegments(secHdl, segments, count, bytes, returned);
    });
}

int FRUContainerProxy::getNumPackets(const unsigned long long segHdl, int& count) {
    return onRecord(Op::GetNumPackets, Access::Read, this, true, segHdl,
                    [&](ContainerRecord& record) { return record.countPackets(segHdl, count); });
}

int FRUContainerProxy::getPackets(const unsigned long long segHdl, void* packets, const int count,
                                  const int bytes, int& returned) {
    return onRecord(Op::GetPackets, Access::Read, this, true, segHdl, [&](ContainerRecord& record) {
        return record.listPackets(segHdl, packets, count, bytes, returned);
    });
}

int FRUContainerProxy::getPayload(const unsigned long long pktHdl, void* buffer, const int size, int& length) {
    return onRecord(Op::GetPayload, Access::Read, this, true, pktHdl,
                    [&](ContainerRecord& record) { return record.readPayload(pktHdl, buffer, size, length); });
}

int FRUContainerProxy::updatePayload(const unsigned long long pktHdl, const void* data, unsigned length,
                                     unsigned long long& newPktHdl) {
    uint64_t renewed = 0;
    const int rc = onRecord(Op::UpdatePayload, Access::Change, this, true, pktHdl, [&](ContainerRecord& record) {
        return record.writePayload(pktHdl, data, length, renewed);
    });
    if (rc == 0) newPktHdl = renewed;
    return rc;
}

int FRUContainerProxy::addSegment(const unsigned long long secHdl, segment_t* segment,
                                  unsigned long long& newSecHdl) {
    segment_t added{};
    uint64_t renewed = 0;
    const int rc = onRecord(Op::AddSegment, Access::Change, this, segment != nullptr, secHdl,
                            [&](ContainerRecord& record) {
                                added = *segment;
                                return record.addSegment(secHdl, added, renewed);
                            });
    if (rc != 0) return rc;
    segment->handle = added.handle;
    newSecHdl = renewed;
    return 0;
}

int FRUContainerProxy::deleteSegment(const unsigned long long segHdl, unsigned long long& newSecHdl) {
    uint64_t renewed = 0;
    const int rc = onRecord(Op::DeleteSegment, Access::Change, this, true, segHdl,
                            [&](ContainerRecord& record) { return record.deleteSegment(segHdl, renewed); });
    if (rc == 0) newSecHdl = renewed;
    return rc;
}

int FRUContainerProxy::appendPacket(const unsigned long long segHdl, packet_t* packet, const void* payload,
                                    unsigned size, unsigned long long& newSegHdl) {
    packet_t appended{};
    uint64_t renewed = 0;
    const int rc = onRecord(Op::AppendPacket, Access::Change, this, packet != nullptr, segHdl,
                            [&](ContainerRecord& record) {
                                appended = *packet;
                                return record.appendPacket(segHdl, appended, payload, size, renewed);
                            });
    if (rc != 0) return rc;
    packet->handle = appended.handle;
    newSegHdl = renewed;
    return 0;
}
