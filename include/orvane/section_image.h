/*
 * section_image.h - since ORVANE_1.3: the writable sections of a container
 * as a caller hands them to the library to be written whole
 * (Orvane::checkSectionImage, Orvane::rewriteWritableSections), for a
 * program that restores a FRU from a backup.
 *
 * An image is the caller's: arrays of sections, segments and packets, and
 * the payload bytes they point to, all read only and only during the call.
 * Sections are the container's writable sections in the container's order
 * (its write-protected sections are never part of an image, and never
 * written); each segment and packet is as the daemon lists it.
 *
 * A rewrite is journaled as a migration is (docs/migration-journal.md):
 * the writable sections as found and as wanted are made durable in the
 * state folder before the first change, so that a process killed at any
 * point leaves the container as it was or as the image has it, once the
 * next enumeration has recovered it.
 *
 * Thread safety: any thread; nothing here throws. Results are FruResult
 * codes (Orvane.h).
 */
#ifndef ORVANE_SECTION_IMAGE_H
#define ORVANE_SECTION_IMAGE_H

#include <stdint.h>

#include "qeld_client.h"

/* One packet: its tag cell and `length` payload bytes. */
struct OrvaneImagePacket {
    tag_cell_t tag;
    uint32_t length;
    const unsigned char* payload;
};

/* One segment: the daemon's segment_t fields and its packets in order. */
struct OrvaneImageSegment {
    char name[2];
    uint32_t descriptor;
    uint32_t offset;
    uint32_t length;
    uint32_t packetCount;
    const OrvaneImagePacket* packets;
};

/* One writable section: its segments in order. */
struct OrvaneImageSection {
    uint32_t segmentCount;
    const OrvaneImageSegment* segments;
};

/* The limits an image is held to: far beyond any EEPROM the chassis
 * carries, far below sums that overflow. */
enum {
    ORVANE_IMAGE_MAX_SECTIONS = 8,
    ORVANE_IMAGE_MAX_SEGMENTS = 64,     /* in one section */
    ORVANE_IMAGE_MAX_PACKETS = 256,     /* in one segment */
    ORVANE_IMAGE_MAX_BYTES = 0x10000    /* one segment's length, and the lengths of a section's together */
};

/* Why an image was refused (Orvane::checkSectionImage): where, and the
 * reason in words ("segment "FD" appears twice in the section", ...). */
struct OrvaneImageProblem {
    uint32_t size;    /* sizeof(OrvaneImageProblem) as the caller was built */
    int32_t section;  /* the section's position in the image, -1 for the image as a whole */
    int32_t segment;  /* the segment's position in its section, or -1 */
    int32_t packet;   /* the packet's position in its segment, or -1 */
    char reason[256];
};

#endif
