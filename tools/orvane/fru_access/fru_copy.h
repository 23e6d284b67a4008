/*
 * fru_copy.h - one FRU's container as the client library gives it: its
 * sections, segments and packets with their payloads, read by the library's
 * walk (Orvane::walkLayout, which changes nothing) and written through
 * the library's journaled rewrite (Orvane::rewriteWritableSections), never
 * through its layout maintenance.
 *
 * A read that fails keeps what was read before the failing call, and says
 * which call failed with which result code: a damaged FRU is backed up as
 * far as the daemon lets it be read.
 *
 * A write replaces the writable sections only; the write-protected ones
 * (the board's identity) are compared, never written.
 *
 * Single-threaded: the proxies use the process's QELD_DOOR.
 */
#ifndef ORVANE_TOOL_FRU_COPY_H
#define ORVANE_TOOL_FRU_COPY_H

#include <cstdint>
#include <string>
#include <vector>

#include "Orvane.h"

/* Handles are the daemon's, as listed by the read; no part of a comparison. */
struct PacketCopy {
    unsigned long long handle = 0;
    tag_cell_t tag{};
    std::vector<uint8_t> payload;
};

struct SegmentCopy {
    unsigned long long handle = 0;
    std::string name; /* two characters */
    uint32_t descriptor = 0;
    uint32_t offset = 0;
    uint32_t length = 0;
    std::vector<PacketCopy> packets;
};

struct SectionCopy {
    unsigned long long handle = 0;
    bool writeProtected = false;
    std::vector<SegmentCopy> segments;
};

struct FruCopy {
    std::vector<SectionCopy> sections;
    int failure = FRU_SUCCESS; /* the result code of the call that failed */
    std::string failedCall;    /* "openContainer", ...; empty when whole */
    bool whole() const { return failure == FRU_SUCCESS; }
};

bool operator==(const PacketCopy& a, const PacketCopy& b);
bool operator==(const SegmentCopy& a, const SegmentCopy& b);
bool operator==(const SectionCopy& a, const SectionCopy& b);

/* The container at ci, as far as it can be read. */
FruCopy readFruCopy(Orvane& lib, ContainerInfo_t ci);

/* The write-protected sections, in order: what names the board. */
std::vector<SectionCopy> protectedSections(const FruCopy& copy);
std::vector<SectionCopy> writableSections(const FruCopy& copy);

/* Empty when `sections` are sane as an image the library would write
 * (Orvane::checkSectionImage: every segment and packet), else why not. */
std::string sectionsProblem(const std::vector<SectionCopy>& sections);

/* Gives the container at ci the writable sections of `wanted`, through the
 * library's journaled rewrite (Orvane::rewriteWritableSections): a failure,
 * or a kill, leaves the old sections or the wanted ones. 0, or the result
 * code, with the daemon call that failed named in failedCall. */
int restoreWritableSections(Orvane& lib, ContainerInfo_t ci, const FruCopy& wanted, std::string& failedCall);

#endif
