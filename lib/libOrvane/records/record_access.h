/*
 * record_access.h - the one access sequence of every record operation.
 *
 * Each operation: makes its own daemon proxy before looking at any argument
 * (it is released on every return); rejects a null record with
 * FRU_INVALID_ARG; finds the record's packet as getPacketHandle does (by
 * record number, record_names.h), whose failure is returned unchanged, a
 * writer first taking the container's update lock (update_lock.h) until it
 * returns, and writing nothing while the container has a journal its
 * enumeration cannot finish (pending_journal.h); reads the whole payload
 * into a stack buffer of exactly the record's size (unless it is a blind writer), a stored payload of another
 * length being FRU_BAD_DATA; converts between payload and the caller's
 * structure; and a writer sends the whole payload back. Daemon codes of the
 * payload read and write are mapped by mapQELDErr. The caller's structure is
 * written only on success.
 *
 * A record descriptor R gives the packet and the payload shape:
 *   static constexpr RecordName record;                     its record name
 *   static PacketPlace place(ContainerInfo_t, const Rec*);  segment, instance
 *   using Layout = RecordLayout<...>;                       plain records
 *   using Ring = RingLayout<...>;                           iterated records
 *
 * No heap memory is used. Thread safety: as the operations it serves; a
 * writer's read and write-back run under the update lock, readers take none.
 */
#ifndef ORVANE_RECORD_ACCESS_H
#define ORVANE_RECORD_ACCESS_H

#include <type_traits>

#include "Orvane.h"
#include "daemon_door.h"
#include "journal_served_records.h"
#include "orvane_internal.h"
#include "packet_index.h"
#include "pending_journal_refusal.h"
#include "record_catalogue.h"
#include "record_layout.h"
#include "ring_buffer.h"
#include "update_lock.h"

namespace orvane {

/* Where a record's packet lies: segment name (null: any segment) and instance. */
struct PacketPlace {
    const char* segment;
    int instance;
};

/* Where the readers of record R look on ci (record_catalogue.h). */
template <class R>
constexpr PacketPlace placeOf(ContainerInfo_t ci, int instance = 0) {
    return {recordSegment(ci, R::record, instance), instance};
}

/* Whether an operation reads the stored payload, and whether it sends one back. */
enum class PayloadFlow { Read, ReadModifyWrite, Write };

/* getPayload / updatePayload of a whole payload, daemon codes mapped; a
 * read whose reported length is not `size` is FRU_BAD_DATA. A record of an
 * unfinished migration lives in its journal alone, and is read from there
 * (journal_served_records.h). The read is inline, as every cached reader
 * runs it: a handle without the served records' mark costs one test. */
int readMarkedPayload(Orvane& o, FRUContainerProxy& proxy, unsigned long long handle, unsigned char* payload,
                      int size);
inline int readPayload(Orvane& o, FRUContainerProxy& proxy, unsigned long long handle, unsigned char* payload,
                       int size) {
    if (__builtin_expect(hasServedMark(handle), 0)) return readMarkedPayload(o, proxy, handle, payload, size);
    int length = -1;
    const int rc = proxy.getPayload(handle, payload, size, length);
    if (rc != 0) return o.mapQELDErr(rc);
    /* The image format lets a payload differ from its tag's length: a short
     * one would leave buffer bytes unset, a long one is not this record. */
    return length == size ? int(FRU_SUCCESS) : int(FRU_BAD_DATA);
}
int writePayload(Orvane& o, FRUContainerProxy& proxy, unsigned long long handle, const unsigned char* payload,
                 unsigned size);

/* A reader's stand-in for UpdateHold: holds nothing, costs nothing. */
struct NoHold {
    explicit NoHold(ContainerInfo_t) {}
    static constexpr int result() { return FRU_SUCCESS; }
};

/* The sequence; `convert(payload)` returns 0 to go on, else the result. */
template <class R, unsigned Size, PayloadFlow Flow, class Rec, class Convert>
int accessRecord(Orvane& o, ContainerInfo_t ci, Rec* rec, Convert convert) {
    FRUContainerProxy proxy(1, daemonDoor());
    if (rec == nullptr) return FRU_INVALID_ARG;
    using Hold = std::conditional_t<Flow == PayloadFlow::Read, NoHold, UpdateHold>;
    const Hold hold(ci);
    if (hold.result() != FRU_SUCCESS) return hold.result();
    if constexpr (Flow != PayloadFlow::Read) {
        const int pending = refuseWhileJournalPending(o, ci);
        if (pending != FRU_SUCCESS) return pending;
    }
    const PacketPlace where = R::place(ci, rec);
    unsigned long long handle = 0;
    int rc = recordPacketHandle(o, ci, R::record, where.segment, where.instance, handle);
    if (rc != FRU_SUCCESS) return rc;
    unsigned char payload[Size];
    if constexpr (Flow != PayloadFlow::Write) {
        rc = readPayload(o, proxy, handle, payload, int(Size));
        if (rc != FRU_SUCCESS) return rc;
    }
    rc = convert(payload);
    if (Flow == PayloadFlow::Read || rc != FRU_SUCCESS) return rc;
    return writePayload(o, proxy, handle, payload, Size);
}

template <class R, class Rec>
int readRecord(Orvane& o, ContainerInfo_t ci, Rec* rec) {
    using L = typename R::Layout;
    return accessRecord<R, L::size, PayloadFlow::Read>(o, ci, rec, [rec](const unsigned char* payload) {
        L::load(payload, *rec);
        return int(FRU_SUCCESS);
    });
}

/* A blind writer: the payload is built from the caller's structure alone
 * (the layout sets every byte), without reading the stored one first. */
template <class R, class Rec>
int writeRecord(Orvane& o, ContainerInfo_t ci, const Rec* rec) {
    using L = typename R::Layout;
    return accessRecord<R, L::size, PayloadFlow::Write>(o, ci, rec, [rec](unsigned char* payload) {
        L::store(*rec, payload);
        return int(FRU_SUCCESS);
    });
}

template <class R, class Rec>
int readRingEntry(Orvane& o, ContainerInfo_t ci, Rec* rec, int entry) {
    using G = typename R::Ring;
    return accessRecord<R, G::size, PayloadFlow::Read>(o, ci, rec, [rec, entry](const unsigned char* payload) {
        unsigned slot = 0;
        const int rc = ringEntrySlot(payload, G::kind, entry, slot);
        if (rc == FRU_SUCCESS) G::Entry::load(G::slot(payload, slot), *rec);
        return rc;
    });
}

template <class R, class Rec>
int readRingEntries(Orvane& o, ContainerInfo_t ci, Rec* recs, int& recCount) {
    using G = typename R::Ring;
    return accessRecord<R, G::size, PayloadFlow::Read>(o, ci, recs, [recs, &recCount](const unsigned char* payload) {
        unsigned count = 0;
        const int rc = ringEntryCount(payload, G::kind, recCount, count);
        if (rc != FRU_SUCCESS) return rc;
        G::loadEntries(payload, count, recs);
        recCount = int(count);
        return int(FRU_SUCCESS);
    });
}

template <class R, class Rec>
int writeRingEntry(Orvane& o, ContainerInfo_t ci, const Rec* rec, updateType type) {
    using G = typename R::Ring;
    return accessRecord<R, G::size, PayloadFlow::ReadModifyWrite>(o, ci, rec, [rec, type](unsigned char* payload) {
        unsigned slot = 0;
        const int rc = ringWriteSlot(payload, G::kind, type, slot);
        if (rc == FRU_SUCCESS) G::Entry::store(*rec, G::slot(payload, slot));
        return rc;
    });
}

} // namespace orvane

#endif
