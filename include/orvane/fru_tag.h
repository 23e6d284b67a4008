/*
 * fru_tag.h - packet tag codec.
 *
 * A packet tag is a 1- to 6-byte code naming a packet's type, dense number
 * and payload length. It lives in an 8-byte tag cell whose memory holds the
 * tag's bytes in stored order: byte 0 is the most significant byte of the
 * big-endian word 0, bytes 4 to 7 form word 1. Cells never depend on the
 * host's byte order.
 *
 * Contract: every function is reentrant and keeps no state; failures return
 * -1 and set the calling thread's errno to EINVAL. get_tagtype_str never
 * fails. Safe to call from any number of threads at once.
 */
#ifndef ORVANE_FRU_TAG_H
#define ORVANE_FRU_TAG_H

#if defined(__GNUC__)
#define ORVANE_API __attribute__((visibility("default")))
#else
#define ORVANE_API
#endif

/* The tag cell. The client library's header (qeld_client.h) takes it from
 * here for packet_t, so this header may include nothing of the daemon. */
typedef struct tag_cell {
    unsigned char bytes[8];
} tag_cell_t;

#ifdef __cplusplus
static_assert(sizeof(tag_cell_t) == 8, "a tag cell is 8 bytes");
extern "C" {
#endif

/* Builds a tag into *tag (cleared first). Returns the tag size in bytes
 * (1, 2, 3, 4 or 6), or -1 for an unknown type or an out-of-range field. */
ORVANE_API int mk_tag(int tagType, unsigned dense, unsigned payloadLen, tag_cell_t* tag);
/* The tag's type (0, 128, 192, 224, 240, 248 or 252), or -1. */
ORVANE_API int get_tag_type(tag_cell_t* tag);
/* The dense number, or -1 when the type is not recognised. */
ORVANE_API int get_tag_dense(tag_cell_t* tag);
/* The payload length, or -1 when the type is not recognised. */
ORVANE_API int get_payload_length(tag_cell_t* tag);
/* The tag size in bytes of a type, or -1. */
ORVANE_API int get_tag_size(int tagType);
/* The letter of a type ("A" to "G", "X"), "?" when unknown. */
ORVANE_API const char* get_tagtype_str(int tagType);
/* 1 when both cells decode to the same type, dense and payload length. */
ORVANE_API int tags_equal(tag_cell_t a, tag_cell_t b);

#ifdef __cplusplus
}
#endif

#endif
