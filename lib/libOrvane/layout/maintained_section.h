/*
 * maintained_section.h - a writable section as layout maintenance holds it:
 * where each record of a FRU kind lives and which segments the section is
 * to hold, its segment list kept current across the sequence's own
 * changes, whole segments read with their payloads, and the board's
 * identity (its "ManR" payload) read from the sections the sequence holds.
 *
 * Values belong to one maintenance, on one thread.
 */
#ifndef ORVANE_MAINTAINED_SECTION_H
#define ORVANE_MAINTAINED_SECTION_H

#include <cstdint>
#include <memory>

#include "Orvane.h"
#include "daemon_list.h"
#include "standard_layout.h"

namespace orvane {
namespace maintenance {

using Seg = Orvane::DFRUSegment;
using Pkt = Orvane::DFRUPacket;

constexpr int kPayloadBytes = 2048; /* above every standard payload */
constexpr unsigned kManLength = payloadSize(RECORD_MAN);

/* ---- Where each record lives, by FRU kind ---------------------------- */

constexpr int kNoHome = -1;

/* The standard segment that holds standard slot `slot` on this FRU, or kNoHome. */
int homeOf(ContainerInfo_t ci, int slot);

/* The standard segments a writable section of this FRU holds, in the order
 * they are added. */
struct SegmentOrder {
    Seg order[5];
    int count;
};

SegmentOrder requiredSegments(ContainerInfo_t ci);

/* The standard slot a packet fills in segment `seg`, or -1. */
int slotInSegment(const Orvane& o, Seg seg, const tag_cell_t& tag, const unsigned char* payload);

/* ---- The section as the daemon holds it ------------------------------ */

struct Section {
    unsigned long long handle = 0;
    uint32_t position = 0; /* among the container's sections */
    DaemonList<segment_t> segs;
};

/* A change the daemon accepted, applied to the list as the daemon applies
 * it (an added segment at the end; a deleted one gone, with the section
 * handle it renewed, 0 for none). False when there is no memory to. */
bool appendSegment(Section& section, const segment_t& added);
void forgetSegment(Section& section, int index, unsigned long long renewedSecHdl);

bool isOutdatedFD(const segment_t& s);
/* The segment of the current layout named by `seg`, or -1. */
int findCurrent(const Section& section, Seg seg);
/* The last "FD" of an older length, or -1. */
int findOutdatedFD(const Section& section);
/* The standard segments of the current layout the section holds, as bits. */
uint16_t currentSegments(const Section& section);
/* The standard segments this FRU's section is to hold and lacks, as bits
 * ("FD" only `withFD`: an outdated "FD" still holds the name until its
 * migration deletes it). What the additions add, and what a preview of
 * them reports. */
uint16_t segmentsToAdd(ContainerInfo_t ci, const Section& section, bool withFD);

/* One packet of a segment with its payload. */
struct ReadPacket {
    packet_t packet;
    uint32_t length;
    std::unique_ptr<unsigned char[]> payload;
};

/* Every packet of a segment with its payload. */
struct SegmentContent {
    std::unique_ptr<ReadPacket[]> packets;
    int count = 0;
};

/* Reads every packet of a segment with its payload: 0 or the daemon's code
 * (kListNoMemory when allocation fails). */
int readSegment(FRUContainerProxy& proxy, unsigned long long segHdl, SegmentContent& content);

/* The container's "ManR" payload into `man` (kManLength bytes), `length`
 * 0 when it holds none; walks `sections`, whose handles must be current. */
int readFingerprint(FRUContainerProxy& proxy, const DaemonList<section_entry_t>& sections, unsigned char* man,
                    unsigned& length);

} // namespace maintenance
} // namespace orvane

#endif
