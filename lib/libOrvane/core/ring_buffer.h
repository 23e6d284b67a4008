/*
 * ring_buffer.h - the ring rules of the three iterated records
 * ("InstallationR", "Power_EventsR", "Soft_ErrorsR"), on a payload buffer.
 *
 * A payload is a 4-byte control block (first, last, count, capacity; one
 * unsigned byte each) followed by `capacity` fixed-size slots. The steps
 * below validate the block first (any rejection is FRU_BAD_ITER_CTRL_INFO)
 * and never repair it; only the entry write changes it, by one append.
 *
 * Thread safety: stateless; works only on the buffer it is given.
 */
#ifndef ORVANE_RING_BUFFER_H
#define ORVANE_RING_BUFFER_H

#include "Orvane.h"
#include "record_catalogue.h"

namespace orvane {

/* The record kinds that verifyIterCtrlInfo takes. */
enum RingKind : int {
    RING_INSTALLATION = kRecords[RECORD_INSTALLATION].ringKind,
    RING_POWER_EVENTS = kRecords[RECORD_POWER_EVENTS].ringKind,
    RING_SOFT_ERRORS = kRecords[RECORD_SOFT_ERRORS].ringKind
};

/* Control block byte offsets; the slots start at RING_HEADER. */
enum : unsigned {
    RING_FIRST = kRingFirst,
    RING_LAST = kRingLast,
    RING_COUNT = kRingCount,
    RING_CAPACITY = kRingCapacity,
    RING_HEADER = kRingHeader
};

/* verifyIterCtrlInfo of a payload known to be there: 0, FRU_BAD_ITER_CTRL_INFO
 * or FRU_NOT_SUPPORTED. Inline: every cached ring read runs it. */
inline int verifyRingBlock(const unsigned char* payload, int kind) {
    const unsigned first = payload[RING_FIRST];
    const unsigned last = payload[RING_LAST];
    const unsigned count = payload[RING_COUNT];
    const unsigned capacity = payload[RING_CAPACITY];
    /* The block is judged before the kind, so a broken block of an unknown
     * kind still reads as a broken block. */
    if (count > capacity || first >= capacity || last >= capacity) return FRU_BAD_ITER_CTRL_INFO;
    const unsigned required = ringCapacity(kind);
    if (required == 0) return FRU_NOT_SUPPORTED;
    return capacity == required ? FRU_SUCCESS : FRU_BAD_ITER_CTRL_INFO;
}

/* updateIterCtrlInfo: one appended entry; a null payload or a block that
 * no record kind accepts is left as it is. */
void advanceRingBlock(unsigned char* payload);

/* Single-entry read: the slot of entry number `entry` (-1 the newest, else
 * 0 the oldest up to count - 1). Returns 0, FRU_BAD_ITER_CTRL_INFO, or
 * FRU_NO_SUCH_ENTRY for an empty ring or a number out of range. */
int ringEntrySlot(const unsigned char* payload, int kind, int entry, unsigned& slot);

/* All-entries read: the number of stored entries, when the caller's array
 * of `room` elements takes them all. Returns 0, FRU_BAD_ITER_CTRL_INFO, or
 * FRU_BUFFER_TOO_SMALL (a negative room always is). */
int ringEntryCount(const unsigned char* payload, int kind, int room, unsigned& count);

/* Entry write: validates the block, advances it for APPEND_ENTRY (any other
 * type rewrites the newest entry) and gives the slot to write, `last`.
 * Returns 0 or FRU_BAD_ITER_CTRL_INFO, in which case nothing was changed. */
int ringWriteSlot(unsigned char* payload, int kind, updateType type, unsigned& slot);

/* A ring record's payload shape, from its kind and its entry layout. */
template <int Kind, class EntryLayout>
struct RingLayout {
    using Entry = EntryLayout;
    static constexpr int kind = Kind;
    static constexpr unsigned capacity = ringCapacity(Kind);
    static constexpr unsigned size = RING_HEADER + capacity * Entry::size;
    static_assert(capacity != 0, "not an iterated record kind");

    static unsigned char* slot(unsigned char* payload, unsigned s) { return payload + RING_HEADER + s * Entry::size; }
    static const unsigned char* slot(const unsigned char* payload, unsigned s) {
        return payload + RING_HEADER + s * Entry::size;
    }

    /* Copies the `count` valid entries of a validated block, oldest first:
     * the run from `first` to the last slot, then the run that wrapped to
     * slot 0. Two straight runs keep the per-entry cost to the moves alone. */
    template <class Record>
    static void loadEntries(const unsigned char* payload, unsigned count, Record* recs) {
        const unsigned first = payload[RING_FIRST]; /* below capacity: validated */
        const unsigned tail = count < capacity - first ? count : capacity - first;
        loadRun(slot(payload, first), tail, recs);
        loadRun(slot(payload, 0), count - tail, recs + tail);
    }

private:
    template <class Record>
    static void loadRun(const unsigned char* src, unsigned n, Record* recs) {
        for (unsigned i = 0; i < n; ++i, src += Entry::size) Entry::load(src, recs[i]);
    }
};

} // namespace orvane

#endif
