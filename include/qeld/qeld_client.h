/*
 * qeld_client.h - the container daemon's client library interface, as the
 * client library's own header declares it: the tag cell of packet_t comes
 * from fru_tag.h, every member function is defined out of line in the
 * library, the classes have no data members, and nothing here says how the
 * names are exported.
 *
 * The one copy of the contract, in a folder of its own: libOrvane, the
 * tool and the example consumer build against it (or against the vendor's
 * header, which the build takes through ORVANE_QELD_INCLUDE_DIR), and so
 * do the stand-in (lib/libqeld) and the minimal client of the tests, which
 * implement exactly this declaration. A program built against it allocates
 * a proxy of this size on its stack, so an implementation keeps whatever a
 * proxy needs elsewhere.
 *
 * Every operation returns 0 or an error code (one of the QELD_* variables,
 * or another non-zero value). Handles are opaque 64-bit values issued by the
 * daemon. List calls fill at most `count` entries of a caller array of
 * `bytes` bytes and report in `returned` how many they filled.
 * Any number of threads may use separate proxies at once.
 */
#ifndef QELD_CLIENT_H
#define QELD_CLIENT_H

#include <stddef.h>
#include <stdint.h>

#include "fru_tag.h"

typedef int QELDObjectID_t;

extern const char* QELD_DOOR;
extern int QELD_SI_CACHE_IS_HOSED;
extern int QELD_BAD_SECTION_HDR;
extern int QELD_BAD_CRC;
extern int QELD_READ_SEEPROM_FAILED;
extern int QELD_WRITE_SEEPROM_FAILED;
extern int QELD_SEGMENT_EXIST;
extern int QELD_NO_SPACE;
extern int QELD_BAD_ACCESS;
extern int QELD_BAD_PERMISSION;
extern int QELD_NOT_SUPPORTED;

struct section_entry_t {
    unsigned long long handle;
    uint32_t unused1[2];
    uint32_t writeProtected; /* 0: the library maintains the section */
    uint32_t unused2;
};

struct segment_t {
    unsigned long long handle;
    char name[2]; /* two characters, no terminator */
    char pad[2];
    uint32_t descriptor;
    uint32_t offset;
    uint32_t length; /* bytes */
};

struct packet_t {
    unsigned long long handle;
    tag_cell_t tag;
};

static_assert(sizeof(section_entry_t) == 24, "section_entry_t is 24 bytes");
static_assert(offsetof(section_entry_t, writeProtected) == 16, "writeProtected at byte 16");
static_assert(sizeof(segment_t) == 24, "segment_t is 24 bytes");
static_assert(offsetof(segment_t, name) == 8, "name at byte 8");
static_assert(offsetof(segment_t, descriptor) == 12, "descriptor at byte 12");
static_assert(offsetof(segment_t, offset) == 16, "offset at byte 16");
static_assert(offsetof(segment_t, length) == 20, "length at byte 20");
static_assert(sizeof(packet_t) == 16, "packet_t is 16 bytes");
static_assert(offsetof(packet_t, tag) == 8, "tag at byte 8");

class FRUContainerProxy {
public:
    FRUContainerProxy(QELDObjectID_t objectId, const char* door);
    ~FRUContainerProxy();
    int openContainer(const unsigned containerInfo, unsigned long long& cntHdl);
    int getNumSections(const unsigned long long cntHdl, int& count);
    int getSections(const unsigned long long cntHdl, void* sections, const int count, const int bytes, int& returned);
    int getNumSegments(const unsigned long long secHdl, int& count);
    int getSegments(const unsigned long long secHdl, void* segments, const int count, const int bytes, int& returned);
    int getNumPackets(const unsigned long long segHdl, int& count);
    int getPackets(const unsigned long long segHdl, void* packets, const int count, const int bytes, int& returned);
    int getPayload(const unsigned long long pktHdl, void* buffer, const int size, int& length);
    int updatePayload(const unsigned long long pktHdl, const void* data, unsigned length, unsigned long long& newPktHdl);
    int addSegment(const unsigned long long secHdl, segment_t* segment, unsigned long long& newSecHdl);
    int deleteSegment(const unsigned long long segHdl, unsigned long long& newSecHdl);
    int appendPacket(const unsigned long long segHdl, packet_t* packet, const void* payload, unsigned size, unsigned long long& newSegHdl);
};

class ContainerNum {
public:
    ContainerNum();
    ~ContainerNum();
    int calcContainerNum(const unsigned containerInfo, unsigned short& containerNum);
};

#endif
