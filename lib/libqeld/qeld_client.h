/*
 * qeld_client.h - the container daemon's client library interface.
 *
 * libOrvane reaches the EEPROM container daemon only through these
 * declarations. This copy is the interface of the stand-in built in
 * lib/libqeld; the real client library exports the same names.
 *
 * Every operation returns 0 or an error code (one of the QELD_* variables,
 * or another non-zero value). Handles are opaque 64-bit values issued by the
 * daemon. List calls fill at most `count` entries of a caller array of
 * `bytes` bytes and report in `returned` how many they filled.
 * Any number of threads may use separate proxies at once.
 */
#ifndef QELD_CLIENT_H
#define QELD_CLIENT_H

#include <stdint.h>
#include <stddef.h>

#if defined(__GNUC__)
#define QELD_API __attribute__((visibility("default")))
#else
#define QELD_API
#endif

typedef int QELDObjectID_t;

/* A packet tag's 1 to 6 bytes in stored order, in an 8-byte cell. */
typedef struct tag_cell {
    unsigned char bytes[8];
} tag_cell_t;
static_assert(sizeof(tag_cell_t) == 8, "a tag cell is 8 bytes");

extern QELD_API const char* QELD_DOOR;
extern QELD_API int QELD_SI_CACHE_IS_HOSED;
extern QELD_API int QELD_BAD_SECTION_HDR;
extern QELD_API int QELD_BAD_CRC;
extern QELD_API int QELD_READ_SEEPROM_FAILED;
extern QELD_API int QELD_WRITE_SEEPROM_FAILED;
extern QELD_API int QELD_SEGMENT_EXIST;
extern QELD_API int QELD_NO_SPACE;
extern QELD_API int QELD_BAD_ACCESS;
extern QELD_API int QELD_BAD_PERMISSION;
extern QELD_API int QELD_NOT_SUPPORTED;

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

class QELD_API FRUContainerProxy {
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

private:
    void* _session; /* the store this proxy's door selected */
};

class QELD_API ContainerNum {
public:
    ContainerNum();
    ~ContainerNum();
    int calcContainerNum(const unsigned containerInfo, unsigned short& containerNum);
};

#endif
