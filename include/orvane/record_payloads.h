/*
 * record_payloads.h - the stored form of each record: decode a payload into
 * the record structures of Orvane.h, encode structures into a payload, and
 * walk a record's members. The library's own readers and writers use the
 * same layouts, so a payload decoded here reads as getXRec reads it, and an
 * encoded one is what updateXRec stores.
 *
 * Records are named by orvane::RecordName (record_catalogue.h). Payload
 * integers are big-endian; the structures hold them in the host's order.
 * A ring record ("InstallationR", "Power_EventsR", "Soft_ErrorsR") is a
 * control block (first, last, count, capacity) and its slots; it decodes to
 * its entries oldest first and encodes from them oldest first.
 *
 * Results (Orvane.h codes): 0 on success;
 *   FRU_INVALID_ARG       null pointer, unknown record, `recSize` not the
 *                         record structure's size, or an entry count the
 *                         record cannot hold (not 1 for a plain record,
 *                         above the ring's capacity, negative);
 *   FRU_BAD_DATA          `size` is not the record's payload length;
 *   FRU_BAD_ITER_CTRL_INFO a ring's control block that verifyIterCtrlInfo
 *                         rejects;
 *   FRU_BUFFER_TOO_SMALL  the caller's array holds fewer entries than stored.
 * On failure nothing is written to the caller's structures or payload.
 *
 * Thread safety: reentrant; no state, no allocation, no daemon call.
 */
#ifndef ORVANE_RECORD_PAYLOADS_H
#define ORVANE_RECORD_PAYLOADS_H

#include <stdint.h>

#include "Orvane.h"

enum OrvaneMemberKind : uint32_t {
    ORVANE_MEMBER_NUMBER = 0, /* an integer of 1, 2 or 4 bytes */
    ORVANE_MEMBER_BLOCK = 1   /* a byte array, stored unchanged */
};

struct OrvaneRecordMember {
    const char* name;       /* the structure member's name, "manWord" */
    uint32_t payloadOffset; /* in the payload; for a ring record, in one slot */
    uint32_t width;         /* bytes, the same in payload and structure */
    uint32_t kind;          /* OrvaneMemberKind */
    uint32_t structOffset;  /* offsetof the member in its structure */
};

/* Never grows: it carries no size, so a caller built against 1.2 passes
 * these 32 bytes for good. A shape that needs more would come as a
 * structure and call of its own. */
struct OrvaneRecordShape {
    uint32_t payloadSize; /* the whole payload's bytes */
    uint32_t structSize;  /* sizeof the record structure */
    uint32_t capacity;    /* a ring's slots; 0 for a plain record */
    uint32_t entrySize;   /* a ring slot's bytes; 0 for a plain record */
    uint32_t memberCount;
    const OrvaneRecordMember* members; /* in payload order; static storage */
};

extern "C" {

/* The shape and members of `record`: 0, or FRU_INVALID_ARG for an unknown
 * record or a null shape. Bytes of the payload that no member covers (a
 * ring's control block, the temperature history's constant bytes at
 * kTemperatureConstantByte) are the encoder's to set. */
ORVANE_API int orvaneRecordShape(int record, OrvaneRecordShape* shape);

/* Decodes `size` payload bytes into `recs`, an array of `recSize`-byte
 * structures. `recCount` in: the array's room; out: the entries decoded (1
 * for a plain record). */
ORVANE_API int orvaneDecodeRecord(int record, const unsigned char* payload, unsigned size, void* recs,
                                  unsigned recSize, int* recCount);

/* Encodes `recCount` structures into all `size` bytes of `payload`. A ring
 * gets first 0, last recCount - 1 (0 when empty), its count and capacity,
 * and zero bytes in unused slots: the payload a freshly laid-out ring has
 * after recCount appends. */
ORVANE_API int orvaneEncodeRecord(int record, const void* recs, unsigned recSize, int recCount,
                                  unsigned char* payload, unsigned size);
}

#endif
