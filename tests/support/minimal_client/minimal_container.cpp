#include "minimal_container.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

namespace minimal {
namespace {

constexpr char kMagic[4] = {'M', 'Q', 'C', '1'};

// Each byte is widened before its shift, since a plain uint8_t would become a signed int and a top
// byte of 0x80 or more would reach the sign bit.
uint32_t word0(const tag_cell_t& tag) {
    return uint32_t(tag.bytes[0]) << 24 | uint32_t(tag.bytes[1]) << 16 | uint32_t(tag.bytes[2]) << 8 | tag.bytes[3];
}

uint32_t word1(const tag_cell_t& tag) {
    return uint32_t(tag.bytes[4]) << 24 | uint32_t(tag.bytes[5]) << 16 | uint32_t(tag.bytes[6]) << 8 | tag.bytes[7];
}

/* The tag types by the top bits of their first byte: size and where the
 * payload length sits in word 0 (shift, mask); type 252 keeps it in word 1. */
struct TagType {
    uint8_t prefixMask, prefix;
    unsigned size, shift;
    uint32_t lengthMask;
};

// The prefixes do not overlap, so at most one row matches. First byte 0xF8 masked with 0xFC
// selects the 4-byte row; word 0xF80010B7 then gives 0x0B7, a payload of 183 bytes.
constexpr TagType kTagTypes[] = {
    {0x80, 0x00, 1, 24, 0x7},  {0xC0, 0x80, 2, 16, 0x7},   {0xE0, 0xC0, 2, 16, 0x1F},
    {0xF0, 0xE0, 3, 8, 0x7},   {0xF8, 0xF0, 3, 8, 0x7F},   {0xFC, 0xF8, 4, 0, 0xFFF},
    {0xFE, 0xFC, 6, 0, 0},
};

const TagType* typeOf(const tag_cell_t& tag) {
    for (const TagType& type : kTagTypes)
        if ((tag.bytes[0] & type.prefixMask) == type.prefix) return &type;
    // First bytes 0xFE and 0xFF match no row.
    return nullptr;
}

class Writer {
public:
    void u8(uint8_t v) { _bytes.push_back(v); }
    void u32(uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8) u8(uint8_t(v >> shift));
    }
    void bytes(const void* data, size_t size) {
        const uint8_t* p = static_cast<const uint8_t*>(data);
        _bytes.insert(_bytes.end(), p, p + size);
    }
    const std::vector<uint8_t>& result() const { return _bytes; }

private:
    std::vector<uint8_t> _bytes;
};

// Keeps a reference to the bytes, which must outlive it. The position never passes the end, so the
// subtractions for the bytes left cannot wrap around. After a false result the output may be
// partly filled.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& bytes) : _bytes(bytes) {}
    bool u8(uint8_t& v) {
        if (_at >= _bytes.size()) return false;
        v = _bytes[_at++];
        return true;
    }
    bool u32(uint32_t& v) {
        v = 0;
        for (int i = 0; i < 4; ++i) {
            uint8_t b = 0;
            if (!u8(b)) return false;
            v = v << 8 | b;
        }
        return true;
    }
    bool bytes(void* out, size_t size) {
        if (_bytes.size() - _at < size) return false;
        std::copy(_bytes.begin() + long(_at), _bytes.begin() + long(_at + size), static_cast<uint8_t*>(out));
        _at += size;
        return true;
    }
    /* A count of entries, each at least `least` bytes: never more than the
     * bytes left could hold, so a damaged file cannot ask for a huge list. */
    bool count(uint32_t& n, size_t least) { return u32(n) && n <= (_bytes.size() - _at) / least; }
    bool atEnd() const { return _at == _bytes.size(); }

private:
    const std::vector<uint8_t>& _bytes;
    size_t _at = 0;
};

void writePacket(Writer& w, const Packet& packet) {
    w.u32(packet.id);
    w.bytes(packet.tag.bytes, sizeof packet.tag.bytes);
    w.u32(uint32_t(packet.payload.size()));
    w.bytes(packet.payload.data(), packet.payload.size());
}

// The 16 bytes readSegment demands per packet are an empty packet's: id 4, tag 8, payload size 4.
bool readPacket(Reader& r, Packet& packet) {
    uint32_t size = 0;
    if (!r.u32(packet.id) || !r.bytes(packet.tag.bytes, sizeof packet.tag.bytes) || !r.count(size, 1)) return false;
    packet.payload.resize(size);
    return r.bytes(packet.payload.data(), size);
}

void writeSegment(Writer& w, const Segment& segment) {
    w.u32(segment.id);
    w.bytes(segment.name, 2);
    w.u32(segment.descriptor);
    w.u32(segment.offset);
    w.u32(segment.length);
    w.u32(uint32_t(segment.packets.size()));
    for (const Packet& packet : segment.packets) writePacket(w, packet);
}

// An empty segment takes 22 bytes, the least readSection counts with: five 4-byte numbers and the
// 2-byte name.
bool readSegment(Reader& r, Segment& segment) {
    uint32_t packets = 0;
    if (!r.u32(segment.id) || !r.bytes(segment.name, 2) || !r.u32(segment.descriptor) || !r.u32(segment.offset) ||
        !r.u32(segment.length) || !r.count(packets, 16))
        return false;
    segment.packets.resize(packets);
    for (Packet& packet : segment.packets)
        if (!readPacket(r, packet)) return false;
    return true;
}

bool readSection(Reader& r, Section& section) {
    uint8_t writeProtected = 0;
    uint32_t segments = 0;
    if (!r.u32(section.id) || !r.u8(writeProtected) || !r.u32(section.capacity) || !r.count(segments, 22))
        return false;
    section.writeProtected = writeProtected != 0;
    section.segments.resize(segments);
    for (Segment& segment : section.segments)
        if (!readSegment(r, segment)) return false;
    return true;
}

// Writes a temporary file beside the target and renames it over, so a reader of path finds the old
// content or the new, not a mixture.
bool syncedReplace(const std::string& path, const std::vector<uint8_t>& bytes) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return false;
    // The data must reach the disk before the rename, or a power cut could leave the new name on
    // incomplete content. A short write counts as failure.
    bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) && fsync(fd) == 0;
    // close comes first in the condition so that the descriptor is released even after a failed
    // write.
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), path.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }
    // Without a slash, find_last_of gives npos, and adding 1 wraps to 0: the folder is empty and
    // "." is opened instead.
    const std::string folder = path.substr(0, path.find_last_of('/') + 1);
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        // Makes the rename itself durable; its outcome does not change the result, as the new file
        // is already in place.
        fsync(dir);
        close(dir);
    }
    return true;
}

} // namespace

unsigned tagSize(const tag_cell_t& tag) {
    const TagType* type = typeOf(tag);
    return type ? type->size : 0;
}

// The length is unsigned 32-bit before widening, so -1 can only mean an unknown tag type.
long long tagPayloadLength(const tag_cell_t& tag) {
    const TagType* type = typeOf(tag);
    if (!type) return -1;
    return type->size == 6 ? word1(tag) : word0(tag) >> type->shift & type->lengthMask;
}

// Address 0x09030000 gives "/9-3-0.mqc" after door. The lowest byte is left out, so addresses
// differing only there share a file.
std::string containerFile(const std::string& door, unsigned address) {
    char name[32];
    std::snprintf(name, sizeof name, "/%u-%u-%u.mqc", address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF);
    return door + name;
}

// A missing file and a damaged one both give false, and out may then hold part of the content.
bool loadContainer(const std::string& path, Container& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Reader r(bytes);
    char magic[4] = {};
    uint32_t sections = 0;
    if (!r.bytes(magic, 4) || !std::equal(magic, magic + 4, kMagic) || !r.u32(out.nextId) || !r.count(sections, 13))
        return false;
    out.sections.resize(sections);
    for (Section& section : out.sections)
        if (!readSection(r, section)) return false;
    // Bytes left over after the last section make the file invalid too.
    return r.atEnd();
}

bool saveContainer(const std::string& path, const Container& container) {
    Writer w;
    w.bytes(kMagic, 4);
    w.u32(container.nextId);
    w.u32(uint32_t(container.sections.size()));
    for (const Section& section : container.sections) {
        w.u32(section.id);
        w.u8(section.writeProtected ? 1 : 0);
        w.u32(section.capacity);
        w.u32(uint32_t(section.segments.size()));
        for (const Segment& segment : section.segments) writeSegment(w, segment);
    }
    return syncedReplace(path, w.result());
}

bool replacesDoor() {
    const char* mode = std::getenv("MINIMAL_QELD_REPLACE_DOOR");
    return mode != nullptr && std::strcmp(mode, "1") == 0;
}

namespace {

/* The door without trailing slashes: its lock and its copy lie beside it. */
std::string doorFolder(std::string door) {
    while (door.size() > 1 && door.back() == '/') door.pop_back();
    return door;
}

/* A real daemon is one process serving every user its door admits, and
 * one lock of it excludes them all. In-process, the door folder's mode is
 * that admission: the lock file gets the folder's read and write bits
 * whatever the caller's umask, else a user whom root's lock file is closed
 * to would call in unlocked. (Container files need no such care: they are
 * replaced by rename, which the folder's mode alone governs.) */
void admitTheDoorsUsers(int fd, const std::string& folder) {
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) fchmod(fd, st.st_mode & 0666);
}

} // namespace

DoorCallLock::DoorCallLock(const std::string& door) {
    _fd = open((doorFolder(door) + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (_fd < 0) return;
    admitTheDoorsUsers(_fd, doorFolder(door));
    flock(_fd, LOCK_EX);
}

DoorCallLock::~DoorCallLock() {
    if (_fd >= 0) close(_fd);
}

bool replaceDoorFolder(const std::string& given) {
    const std::string door = doorFolder(given);
    const std::string next = door + ".next";
    struct stat st {};
    if (stat(door.c_str(), &st) != 0 || mkdir(next.c_str(), st.st_mode & 07777) != 0) return false;
    /* A daemon makes its door anew with the mode it had, whatever umask
     * this process runs under: the users the old door admitted keep their
     * way in. */
    DIR* dir = chmod(next.c_str(), st.st_mode & 07777) == 0 ? opendir(door.c_str()) : nullptr;
    bool linked = dir != nullptr;
    while (linked) {
        const dirent* entry = readdir(dir);
        if (entry == nullptr) break;
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        linked = link((door + "/" + name).c_str(), (next + "/" + name).c_str()) == 0;
    }
    if (dir != nullptr) closedir(dir);
    if (!linked || renameat2(AT_FDCWD, next.c_str(), AT_FDCWD, door.c_str(), RENAME_EXCHANGE) != 0) {
        /* the half-made copy goes; the door stays as it was */
        DIR* half = opendir(next.c_str());
        while (const dirent* entry = half ? readdir(half) : nullptr) unlink((next + "/" + entry->d_name).c_str());
        if (half != nullptr) closedir(half);
        rmdir(next.c_str());
        return false;
    }
    DIR* old = opendir(next.c_str()); /* the old folder, swapped out */
    while (const dirent* entry = old ? readdir(old) : nullptr) unlink((next + "/" + entry->d_name).c_str());
    if (old != nullptr) closedir(old);
    return rmdir(next.c_str()) == 0;
}

} // namespace minimal
