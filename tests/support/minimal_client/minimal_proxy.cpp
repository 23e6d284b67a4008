/*
 * minimal_proxy.cpp - the second client library's FRUContainerProxy,
 * ContainerNum and exported variables, written from the client interface's
 * header alone (include/qeld/qeld_client.h).
 *
 * A handle is bit 63, the container's address word and an identifier of
 * the container (0), a section, a segment or a packet within it. Every call
 * reads the container's file afresh and writes it back when it changed, so
 * that separate processes share the door's folder. A handle whose object
 * is gone reports QELD_SI_CACHE_IS_HOSED. One lock serialises the calls of
 * a process; no exception leaves a call.
 */
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "minimal_chassis.h"
#include "minimal_container.h"
#include "qeld_client.h"

const char* QELD_DOOR = "/var/run/qeld_door";
/* Small numbers, as a client library may well have: a code the library
 * took for one of its own values would show in the tests over this one. */
int QELD_SI_CACHE_IS_HOSED = 1;
// These codes are nonzero and differ from one another, because 0 is success here and callers such
// as onHandle test a result with "if (int rc = ...)".
int QELD_BAD_SECTION_HDR = 2;
int QELD_BAD_CRC = 3;
int QELD_READ_SEEPROM_FAILED = 4;
int QELD_WRITE_SEEPROM_FAILED = 5;
int QELD_SEGMENT_EXIST = 6;
int QELD_NO_SPACE = 7;
int QELD_BAD_ACCESS = 8;
int QELD_BAD_PERMISSION = 9;
int QELD_NOT_SUPPORTED = 10;

namespace minimal {
namespace {

// Set in each handle that handleOf builds, so a handle of 0 is refused by onHandle before a
// container file is touched.
constexpr unsigned long long kHandleBit = 1ULL << 63;
// The identifier takes bits 0 to 23 and the address the 32 bits above it. handleOf does not mask
// the identifier, so it has to stay below 1 << 24 to keep out of the address.
constexpr unsigned kIdBits = 24;

// Guards doors(), the write counter and the container files against other threads of this process.
// As a function-local static it is made at first use, so a proxy built during static
// initialisation finds it ready.
std::mutex& callLock() {
    static std::mutex lock;
    return lock;
}

/* The door each live proxy was made with (the header leaves the object no
 * room of its own). */
std::map<const void*, std::string>& doors() {
    // Keyed by the proxy's own address, so an entry must not outlive its object. Read and changed
    // under callLock().
    static std::map<const void*, std::string> byProxy;
    return byProxy;
}

// For address 0x01020000 and identifier 5 the handle is 0x8001020000000005.
unsigned long long handleOf(unsigned address, uint32_t id) {
    return kHandleBit | (unsigned long long)address << kIdBits | id;
}

/* Where a handle points once its container is loaded. */
struct Target {
    // The deepest pointer that is set tells what kind of handle it was: section alone for a
    // section, section and segment for a segment, all three for a packet, none for the container.
    // The proxy methods check their argument's kind by this.
    Section* section = nullptr;
    Segment* segment = nullptr;
    Packet* packet = nullptr;
};

// Sections, segments and packets draw identifiers from the one counter nextId, so the first match
// is the object and no kind needs to be encoded in the handle. The pointers lead into the
// container's vectors and go stale when the vector holding the object grows or shrinks.
bool locate(Container& c, uint32_t id, Target& t) {
    for (Section& section : c.sections) {
        if (section.id == id) return t.section = &section, true;
        for (Segment& segment : section.segments) {
            if (segment.id == id) return t.section = &section, t.segment = &segment, true;
            for (Packet& packet : segment.packets)
                if (packet.id == id) return t.section = &section, t.segment = &segment, t.packet = &packet, true;
        }
    }
    return false;
}

/* One call's view of one container: loaded (made fresh the first time a
 * chassis FRU is opened), changed in memory, saved when asked. */
/* MINIMAL_QELD_DIE_AT_WRITE=K: the process is killed (SIGKILL) as it is
 * about to make its K-th write, for tests of what a program killed at each
 * write of the daemon leaves. Writes are counted under the call lock. */
void dieAtTheChosenWrite() {
    static long writes = 0;
    // Read once per process; an unset or non-numeric variable gives 0, which turns the kill off.
    static const long chosen = [] {
        const char* k = std::getenv("MINIMAL_QELD_DIE_AT_WRITE");
        return k != nullptr ? std::atol(k) : 0L;
    }();
    // With K=3 two writes complete and the process dies before the third touches the disk. The
    // save that load() makes for a fresh container counts as a write too.
    if (chosen > 0 && ++writes == chosen) raise(SIGKILL);
}

// Lives for a single proxy call, so a change made in memory is lost unless save() is called before
// the call ends.
class Session {
public:
    Session(const void* proxy, unsigned address) : _address(address) {
        // A lookup with find adds no entry for an unknown proxy; its path stays empty, which
        // load() turns into QELD_NOT_SUPPORTED.
        auto door = doors().find(proxy);
        if (door != doors().end()) {
            _door = door->second;
            _path = containerFile(door->second, address);
        }
    }

    int load() {
        if (_path.empty() || containerNumber(_address) < 0) return QELD_NOT_SUPPORTED;
        if (loadContainer(_path, container)) return 0;
        // loadContainer fails alike for a missing and a damaged file. A file that exists is
        // reported as damaged here, so that the fresh container below does not overwrite it.
        if (access(_path.c_str(), F_OK) == 0) return QELD_BAD_CRC;
        // The assignment also discards whatever the failed load left in the container.
        container = freshContainer(_address);
        return save();
    }
    /* In the door-replacing mode a write gives the door a new inode. */
    int save() {
        dieAtTheChosenWrite();
        if (!saveContainer(_path, container)) return QELD_WRITE_SEEPROM_FAILED;
        // The door is replaced after the file is saved, so the links made into the new folder
        // include the new content.
        return !replacesDoor() || replaceDoorFolder(_door) ? 0 : QELD_WRITE_SEEPROM_FAILED;
    }
    const std::string& door() const { return _door; }
    unsigned long long handle(uint32_t id) const { return handleOf(_address, id); }

    Container container;

private:
    unsigned _address;
    std::string _door, _path;
};

/* Runs work on the object a handle names, under the call lock. */
template <class Work>
int onHandle(const void* proxy, unsigned long long handle, Work work) {
    try {
        std::lock_guard<std::mutex> hold(callLock());
        if (!(handle & kHandleBit)) return QELD_BAD_ACCESS;
        // The shift moves bit 63 to bit 39, and the conversion to 32 bits drops it, leaving the
        // bare address.
        Session session(proxy, unsigned(handle >> kIdBits));
        // Taken before load() and held until work has returned, so in the door-replacing mode no
        // other process's call falls between this one's read and its write.
        std::unique_ptr<DoorCallLock> daemon(replacesDoor() ? new DoorCallLock(session.door()) : nullptr);
        if (int rc = session.load()) return rc;
        const uint32_t id = uint32_t(handle & ((1u << kIdBits) - 1));
        Target target;
        // Identifier 0 skips the search and leaves the target empty, which is how work recognises
        // the container. Since nextId only grows and is saved with the container, a deleted
        // object's identifier is not given out again and its old handle ends here.
        if (id != 0 && !locate(session.container, id, target)) return QELD_SI_CACHE_IS_HOSED;
        return work(session, id, target);
    } catch (...) {
        return QELD_NO_SPACE;
    }
}

template <class Entry, class Fill>
int list(void* out, int count, int bytes, int& returned, size_t available, Fill fill) {
    if (out == nullptr || count < 0 || bytes < 0) return QELD_BAD_ACCESS;
    // The smallest of three limits wins: with count 5, room in bytes for 3 entries and 4
    // available, 3 are written. A partial entry at the end of the buffer is left alone.
    size_t n = std::min({size_t(count), size_t(bytes) / sizeof(Entry), available});
    Entry* entries = static_cast<Entry*>(out);
    for (size_t i = 0; i < n; ++i) {
        // Fields that fill does not set reach the caller as zero.
        entries[i] = Entry{};
        fill(entries[i], i);
    }
    returned = int(n);
    return 0;
}

// Counts the lengths the segments reserve, not what their packets fill.
uint32_t usedBy(const Section& section) {
    uint32_t used = 0;
    for (const Segment& segment : section.segments) used += segment.length;
    return used;
}

// Counts tag and payload of each packet: a "ManR" with its 4-byte tag and 183 bytes of payload
// takes 187.
uint32_t usedBy(const Segment& segment) {
    uint32_t used = 0;
    for (const Packet& packet : segment.packets) used += tagSize(packet.tag) + uint32_t(packet.payload.size());
    return used;
}

} // namespace
} // namespace minimal

using namespace minimal;

FRUContainerProxy::FRUContainerProxy(QELDObjectID_t, const char* door) {
    try {
        std::lock_guard<std::mutex> hold(callLock());
        // A null door is stored as an empty string, since std::string cannot be built from a null
        // pointer.
        doors()[this] = door ? door : "";
    } catch (...) {
        /* Without its door the proxy answers QELD_NOT_SUPPORTED. */
    }
}

FRUContainerProxy::~FRUContainerProxy() {
    std::lock_guard<std::mutex> hold(callLock());
    // Without this a later proxy at the same address could find this one's door.
    doors().erase(this);
}

int FRUContainerProxy::openContainer(const unsigned containerInfo, unsigned long long& cntHdl) {
    // Going through onHandle with identifier 0 loads the container, which creates its file on the
    // first open; the handle is given out only if that succeeds.
    return onHandle(this, handleOf(containerInfo, 0), [&](Session& s, uint32_t, Target&) {
        cntHdl = s.handle(0);
        return 0;
    });
}

int FRUContainerProxy::getNumSections(const unsigned long long cntHdl, int& count) {
    return onHandle(this, cntHdl, [&](Session& s, uint32_t id, Target&) {
        if (id != 0) return QELD_BAD_ACCESS;
        count = int(s.container.sections.size());
        return 0;
    });
}

int FRUContainerProxy::getSections(const unsigned long long cntHdl, void* sections, const int count, const int bytes,
                                   int& returned) {
    return onHandle(this, cntHdl, [&](Session& s, uint32_t id, Target&) {
        if (id != 0) return QELD_BAD_ACCESS;
        return list<section_entry_t>(sections, count, bytes, returned, s.container.sections.size(),
                                     [&](section_entry_t& e, size_t i) {
                                         e.handle = s.handle(s.container.sections[i].id);
                                         e.writeProtected = s.container.sections[i].writeProtected ? 1 : 0;
                                     });
    });
}

int FRUContainerProxy::getNumSegments(const unsigned long long secHdl, int& count) {
    return onHandle(this, secHdl, [&](Session&, uint32_t, Target& t) {
        // A segment or packet handle sets t.section as well, so the second test is what limits
        // this to section handles.
        if (!t.section || t.segment) return QELD_BAD_ACCESS;
        count = int(t.section->segments.size());
        return 0;
    });
}

int FRUContainerProxy::getSegments(const unsigned long long secHdl, void* segments, const int count, const int bytes,
                                   int& returned) {
    return onHandle(this, secHdl, [&](Session& s, uint32_t, Target& t) {
        if (!t.section || t.segment) return QELD_BAD_ACCESS;
        return list<segment_t>(segments, count, bytes, returned, t.section->segments.size(),
                               [&](segment_t& e, size_t i) {
                                   const Segment& seg = t.section->segments[i];
                                   e.handle = s.handle(seg.id);
                                   e.name[0] = seg.name[0];
                                   e.name[1] = seg.name[1];
                                   e.descriptor = seg.descriptor;
                                   e.offset = seg.offset;
                                   e.length = seg.length;
                               });
    });
}

int FRUContainerProxy::getNumPackets(const unsigned long long segHdl, int& count) {
    return onHandle(this, segHdl, [&](Session&, uint32_t, Target& t) {
        if (!t.segment || t.packet) return QELD_BAD_ACCESS;
        count = int(t.segment->packets.size());
        return 0;
    });
}

int FRUContainerProxy::getPackets(const unsigned long long segHdl, void* packets, const int count, const int bytes,
                                  int& returned) {
    return onHandle(this, segHdl, [&](Session& s, uint32_t, Target& t) {
        if (!t.segment || t.packet) return QELD_BAD_ACCESS;
        return list<packet_t>(packets, count, bytes, returned, t.segment->packets.size(), [&](packet_t& e, size_t i) {
            e.handle = s.handle(t.segment->packets[i].id);
            e.tag = t.segment->packets[i].tag;
        });
    });
}

int FRUContainerProxy::getPayload(const unsigned long long pktHdl, void* buffer, const int size, int& length) {
    return onHandle(this, pktHdl, [&](Session&, uint32_t, Target& t) {
        if (!t.packet || buffer == nullptr || size < 0) return QELD_BAD_ACCESS;
        const std::vector<uint8_t>& payload = t.packet->payload;
        // Copies at most size bytes but reports the full length: a 32-byte payload read into 16
        // bytes yields 16 bytes and length 32, which shows the caller that it was cut.
        std::copy(payload.begin(), payload.begin() + long(std::min(payload.size(), size_t(size))),
                  static_cast<uint8_t*>(buffer));
        length = int(payload.size());
        return 0;
    });
}

int FRUContainerProxy::updatePayload(const unsigned long long pktHdl, const void* data, unsigned length,
                                     unsigned long long& newPktHdl) {
    return onHandle(this, pktHdl, [&](Session& s, uint32_t id, Target& t) {
        if (!t.packet || data == nullptr) return QELD_BAD_ACCESS;
        if (t.section->writeProtected) return QELD_BAD_PERMISSION;
        // The tag states the payload length and is not rewritten here, so another length would
        // make the two disagree.
        if (length != t.packet->payload.size()) return QELD_NOT_SUPPORTED;
        const uint8_t* bytes = static_cast<const uint8_t*>(data);
        t.packet->payload.assign(bytes, bytes + length);
        if (int rc = s.save()) return rc;
        // The packet keeps its identifier, so the new handle equals the old one. It is set after
        // the save, so a failed write leaves the caller's variable as it was.
        newPktHdl = s.handle(id);
        return 0;
    });
}

int FRUContainerProxy::addSegment(const unsigned long long secHdl, segment_t* segment, unsigned long long& newSecHdl) {
    return onHandle(this, secHdl, [&](Session& s, uint32_t id, Target& t) {
        if (!t.section || t.segment || segment == nullptr) return QELD_BAD_ACCESS;
        if (t.section->writeProtected) return QELD_BAD_PERMISSION;
        for (const Segment& existing : t.section->segments)
            if (existing.name[0] == segment->name[0] && existing.name[1] == segment->name[1]) return QELD_SEGMENT_EXIST;
        const uint32_t used = usedBy(*t.section);
        // Comparing with the space left avoids a sum that could wrap for a huge length. With
        // capacity 8192 and 2949 used, a length of 5243 still fits and 5244 is refused.
        if (segment->length > t.section->capacity - used) return QELD_NO_SPACE;
        Segment added;
        added.id = s.container.nextId++;
        added.name[0] = segment->name[0];
        added.name[1] = segment->name[1];
        added.descriptor = segment->descriptor;
        // Segments lie back to back in list order, so the new one starts where the reserved
        // lengths end.
        added.offset = used;
        added.length = segment->length;
        t.section->segments.push_back(added);
        if (int rc = s.save()) return rc;
        segment->handle = s.handle(added.id);
        newSecHdl = s.handle(id);
        return 0;
    });
}

int FRUContainerProxy::deleteSegment(const unsigned long long segHdl, unsigned long long& newSecHdl) {
    return onHandle(this, segHdl, [&](Session& s, uint32_t id, Target& t) {
        if (!t.segment || t.packet) return QELD_BAD_ACCESS;
        if (t.section->writeProtected) return QELD_BAD_PERMISSION;
        std::vector<Segment>& segments = t.section->segments;
        for (auto it = segments.begin(); it != segments.end(); ++it)
            if (it->id == id) {
                // From here t.segment no longer points at the deleted segment; the code below uses
                // t.section, which the erase does not move.
                segments.erase(it);
                break;
            }
        uint32_t offset = 0;
        // Closes the gap: with lengths 2949, 263 and 23, deleting the first moves the others from
        // offsets 2949 and 3212 to 0 and 263.
        for (Segment& seg : segments) seg.offset = offset, offset += seg.length;
        if (int rc = s.save()) return rc;
        // Here id names the deleted segment, so the section's own identifier is used.
        newSecHdl = s.handle(t.section->id);
        return 0;
    });
}

int FRUContainerProxy::appendPacket(const unsigned long long segHdl, packet_t* packet, const void* payload,
                                    unsigned size, unsigned long long& newSegHdl) {
    return onHandle(this, segHdl, [&](Session& s, uint32_t id, Target& t) {
        // A null payload is accepted for a packet of size 0.
        if (!t.segment || t.packet || packet == nullptr || (payload == nullptr && size > 0)) return QELD_BAD_ACCESS;
        if (t.section->writeProtected) return QELD_BAD_PERMISSION;
        // Refuses a tag of no known type and a size that differs from the length in the tag, so a
        // stored packet's tag and payload agree.
        if (tagSize(packet->tag) == 0 || tagPayloadLength(packet->tag) != (long long)size) return QELD_NOT_SUPPORTED;
        // The tag takes room too: in a segment of length 23, a 2-byte tag with 16 bytes of payload
        // uses 18 and leaves 5.
        if (tagSize(packet->tag) + size > t.segment->length - usedBy(*t.segment)) return QELD_NO_SPACE;
        const uint8_t* bytes = static_cast<const uint8_t*>(payload);
        Packet added{s.container.nextId++, packet->tag, std::vector<uint8_t>(bytes, bytes + size)};
        t.segment->packets.push_back(added);
        if (int rc = s.save()) return rc;
        packet->handle = s.handle(added.id);
        newSegHdl = s.handle(id);
        return 0;
    });
}

ContainerNum::ContainerNum() {}

ContainerNum::~ContainerNum() {}

// Takes no lock, since the lookup reads a constant table. For an address outside the chassis
// containerNum is left untouched.
int ContainerNum::calcContainerNum(const unsigned containerInfo, unsigned short& containerNum) {
    const int number = containerNumber(containerInfo);
    if (number < 0) return QELD_NOT_SUPPORTED;
    containerNum = (unsigned short)number;
    return 0;
}
