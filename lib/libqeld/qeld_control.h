/*
 * qeld_control.h - the stand-in daemon's control API, for tests and tools.
 *
 * Not part of the client library interface: libOrvane never includes it.
 * It builds a container's content, reads it back byte for byte, replaces it
 * from outside (which makes every old handle of that container stale),
 * injects failure codes into chosen daemon calls, and counts calls and live
 * FRUContainerProxy objects.
 *
 * All functions are thread-safe. They act on the store selected by the
 * current QELD_DOOR: the file store of that directory when the door names
 * an existing directory (containers kept as image files, docs/eeprom-image.md,
 * shared with every process that uses the directory), else the in-memory
 * store.
 */
#ifndef QELD_CONTROL_H
#define QELD_CONTROL_H

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qeld_client.h"

/* Exported from libqeld, which hides everything else. */
#pragma GCC visibility push(default)
namespace qeld {

/* The address word of a container: kind << 24 | index1 << 16 | index2 << 8 | spare. */
constexpr unsigned address(uint8_t kind, uint8_t index1, uint8_t index2 = 0, uint8_t spare = 0) {
    return unsigned(kind) << 24 | unsigned(index1) << 16 | unsigned(index2) << 8 | spare;
}

struct Packet {
    tag_cell_t tag{};             /* as stored */
    std::vector<uint8_t> payload; /* its length must match the tag's payload length */
};

struct Segment {
    std::string name; /* two characters */
    uint32_t descriptor = 0x61B6;
    uint32_t offset = 0;
    uint32_t length = 0;
    std::vector<Packet> packets;
};

struct Section {
    bool writeProtected = false;
    uint32_t capacity = 0; /* bytes available to segments */
    std::vector<Segment> segments;
};

struct Container {
    std::vector<Section> sections;
};

/* A tag cell built by the stand-in's own codec (independent of libOrvane's);
 * an all-zero cell when the arguments do not encode. */
tag_cell_t makeTag(int tagType, unsigned dense, unsigned payloadLen);
/* Decodes a cell: type, dense and payload length, false when unrecognised. */
bool decodeTag(const tag_cell_t& tag, int& type, unsigned& dense, unsigned& payloadLen);
/* Tag size in bytes of a recognised cell, 0 otherwise. */
unsigned tagSize(const tag_cell_t& tag);
/* A packet whose tag is (type, dense, payload.size()). */
Packet makePacket(int tagType, unsigned dense, std::vector<uint8_t> payload);

/* Forgets every container, fault, counter and mapping override. On a file
 * store this removes the directory's images (lock files stay). */
void reset();
/* Creates or replaces a container from outside; old handles go stale. */
void putContainer(unsigned address, const Container& content);
/* A snapshot of a container's content; false when there is none. */
bool readContainer(unsigned address, Container& out);
bool eraseContainer(unsigned address);
std::vector<unsigned> containerAddresses();

/* The daemon calls, for fault injection and counting. */
enum class Op : int {
    ContainerNum, /* ContainerNum::calcContainerNum */
    OpenContainer,
    GetNumSections,
    GetSections,
    GetNumSegments,
    GetSegments,
    GetNumPackets,
    GetPackets,
    GetPayload,
    UpdatePayload,
    AddSegment,
    DeleteSegment,
    AppendPacket,
    Any /* every call above */
};
const char* opName(Op op);

/* Makes the nth call of op from now (1-based; Any counts every call) fail
 * with code, doing nothing else; with fromThenOn, that call and every later
 * one fail. Several faults may be armed at once. */
void injectFault(Op op, uint64_t nth, int code, bool fromThenOn = false);
void clearFaults();

/* The process exit status of a crash made by crashAt. */
constexpr int kCrashExitStatus = 86;
/* Ends the process with _exit(kCrashExitStatus) as it enters the nth call
 * of op from now, before the call does anything: a crash between two
 * daemon calls, with everything the earlier calls made durable kept. */
void crashAt(Op op, uint64_t nth);

/* Calls made since reset() or resetCalls(); Any gives the total. */
uint64_t calls(Op op);
void resetCalls();
/* FRUContainerProxy objects alive now. */
long liveProxies();
/* FRUContainerProxy objects made since reset() or resetCalls(). */
uint64_t proxiesMade();

/* Image files this process read (to learn a changed image) and wrote, over
 * all file stores, since reset(). */
uint64_t imageLoads();
uint64_t imageWrites();
/* Makes the nth image write from now (1-based) fail as a full disk would:
 * the call reports QELD_WRITE_SEEPROM_FAILED, the old image stays and the
 * container is as it was before the call. */
void injectImageWriteFailure(uint64_t nth);

/* Replaces ContainerNum's mapping; an empty function restores the chassis table. */
using ContainerNumMapping = std::function<int(unsigned address, unsigned short& number)>;
void setContainerNumMapping(ContainerNumMapping mapping);
/* The built-in chassis table (see docs/chassis.md). */
int chassisContainerNum(unsigned address, unsigned short& number);

} // namespace qeld
#pragma GCC visibility pop

#endif
