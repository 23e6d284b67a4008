/*
 * The container daemon client library's interface as its own header
 * declares it, kept here word for word apart from this comment: no private
 * members, no export attributes, nothing the stand-in adds. The contract
 * check compiles the library, the tool and the example consumer with this
 * folder first on the include path, so that none of them can lean on
 * anything the stand-in's lib/libqeld/qeld_client.h declares beyond it.
 * The minimal client library of tests/support is written against it too.
 */
#ifndef QELD_CLIENT_H
#define QELD_CLIENT_H

#include <stddef.h>
#include <stdint.h>
#include "fru_tag.h"
typedef int QELDObjectID_t;
extern const char* QELD_DOOR;
extern int QELD_SI_CACHE_IS_HOSED;  extern int QELD_BAD_SECTION_HDR;  extern int QELD_BAD_CRC;
extern int QELD_READ_SEEPROM_FAILED; extern int QELD_WRITE_SEEPROM_FAILED; extern int QELD_SEGMENT_EXIST;
extern int QELD_NO_SPACE; extern int QELD_BAD_ACCESS; extern int QELD_BAD_PERMISSION; extern int QELD_NOT_SUPPORTED;
struct section_entry_t { unsigned long long handle; uint32_t unused1[2]; uint32_t writeProtected; uint32_t unused2; };   // 24 bytes
struct segment_t { unsigned long long handle; char name[2]; char pad[2]; uint32_t descriptor; uint32_t offset; uint32_t length; }; // 24 bytes
struct packet_t { unsigned long long handle; tag_cell_t tag; };   // 16 bytes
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
/* The descriptors hold native integers at the byte offsets of the daemon's
 * records. */
static_assert(sizeof(section_entry_t) == 24 && offsetof(section_entry_t, writeProtected) == 16, "section_entry_t");
static_assert(sizeof(segment_t) == 24 && offsetof(segment_t, name) == 8 && offsetof(segment_t, descriptor) == 12 &&
                  offsetof(segment_t, offset) == 16 && offsetof(segment_t, length) == 20, "segment_t");
static_assert(sizeof(packet_t) == 16 && offsetof(packet_t, tag) == 8, "packet_t");

#endif
