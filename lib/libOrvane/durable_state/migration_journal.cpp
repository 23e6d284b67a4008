/*
 * migration_journal.cpp - the migration journal (see migration_journal.h).
 *
 * Layout, every integer big-endian:
 *   "ORVJ", version u16, flags u16 (0), address u32, section u32,
 *   preexisting segments u16 (bit per standard segment), fingerprint
 *   length u16, fingerprint bytes, segment name (2 bytes), descriptor u32,
 *   offset u32, length u32, packet count u32, then per packet the 8-byte
 *   tag cell, payload length u32 and the payload; with flag kHasDigest
 *   then a digest count u16 and per state segment u8, slot u8, length u32,
 *   CRC-32 u32; with flag kHasOrigin then the door's canonical path
 *   (length u16, bytes) and the container's identity u32; last a CRC-32
 *   (zlib) of everything before it.
 */
#include "migration_journal.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <new>

#include "big_endian.h"
#include "file_system.h"

namespace orvane {
namespace {

constexpr unsigned char kMagic[4] = {'O', 'R', 'V', 'J'};
// The terms add up to 42 bytes, the size of a journal without fingerprint, packets, digests or
// origin. It is also the least that parse accepts.
constexpr uint32_t kFixedBytes = 4 + 2 + 2 + 4 + 4 + 2 + 2 + 2 + 4 + 4 + 4 + 4 + 4; /* with the CRC */
constexpr uint32_t kPacketHeaderBytes = 8 + 4;
constexpr uint32_t kDigestBytes = 1 + 1 + 4 + 4;
constexpr uint32_t kMaxJournalBytes = 1u << 24; /* far above any EEPROM */

const char kSuffix[] = ".journal";

/* Appends to a byte buffer whose size was computed beforehand. */
class Writer {
public:
    explicit Writer(unsigned char* at) : _at(at) {}
    // No bounds are checked here: serialize has to count every field it appends when it sizes the
    // buffer, and compares at() with the buffer's end when it is done.
    void bytes(const void* p, uint32_t n) {
        std::memcpy(_at, p, n);
        _at += n;
    }
    void u16(uint16_t v) {
        storeBE16(_at, v);
        _at += 2;
    }
    void u32(uint32_t v) {
        storeBE32(_at, v);
        _at += 4;
    }
    unsigned char* at() const { return _at; }

private:
    unsigned char* _at;
};

/* Reads a byte buffer, failing once past its end. */
class Reader {
public:
    Reader(const unsigned char* p, uint32_t n) : _at(p), _left(n) {}
    bool bytes(void* out, uint32_t n) {
        if (!take(n))
            return false;
        std::memcpy(out, _at - n, n);
        return true;
    }
    bool u16(uint16_t& v) {
        if (!take(2))
            return false;
        v = loadBE16(_at - 2);
        return true;
    }
    bool u32(uint32_t& v) {
        if (!take(4))
            return false;
        v = loadBE32(_at - 4);
        return true;
    }
    const unsigned char* skip(uint32_t n) { return take(n) ? _at - n : nullptr; }
    uint32_t left() const { return _left; }

private:
    // Compares before it advances, so a length taken from the file, even 0xFFFFFFFF, cannot carry
    // the pointer out of the buffer. A refused take moves nothing; after a granted one the callers
    // find their bytes just behind the new position.
    bool take(uint32_t n) {
        if (n > _left)
            return false;
        _at += n;
        _left -= n;
        return true;
    }
    const unsigned char* _at;
    uint32_t _left;
};

bool writeWhole(int fd, const unsigned char* p, uint32_t n) {
    // A write may accept fewer bytes than asked, so each round goes on from where the last one
    // stopped. An interrupted write is repeated, while a return of zero counts as failure, since
    // repeating it might never end.
    while (n > 0) {
        const ssize_t w = fileSystem().write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= uint32_t(w);
    }
    return true;
}

bool ownOrRoots(const struct stat& st) { return st.st_uid == 0 || st.st_uid == geteuid(); }

/* Whether a file's owner and mode show that no other unprivileged user
 * could have written it: a regular file of one link, owned by root or by
 * us, writable by no group or other user. */
bool trusted(const struct stat& st) {
    return S_ISREG(st.st_mode) && st.st_nlink == 1 && ownOrRoots(st) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// With an empty `extra` this is the live journal's path. Temporary and set-aside files append
// theirs after the suffix, so they stay in the same folder, where a rename is enough to switch
// between the names.
bool journalPath(const StatePath& folder, unsigned address, const char* extra, StatePath& path) {
    char suffix[128];
    std::snprintf(suffix, sizeof suffix, "%s%s", kSuffix, extra);
    return containerFile(folder, address, suffix, path);
}

/* A temporary name no other process or thread uses. */
bool temporaryPath(const StatePath& folder, unsigned address, StatePath& path) {
    static unsigned counter = 0;
    char extra[64];
    // The process id separates processes, the atomic counter threads and repeated calls: process
    // 812 uses .tmp-812-1, then .tmp-812-2. Should a file of that name be left from before, O_EXCL
    // in writeBytes makes the write fail instead of reusing it.
    std::snprintf(extra, sizeof extra, ".tmp-%ld-%u", long(getpid()), __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED));
    return journalPath(folder, address, extra, path);
}

} // namespace

const char* setAsideName(SetAsideReason reason) {
    switch (reason) {
    case SetAsideReason::Damaged: return "damaged";
    case SetAsideReason::Foreign: return "foreign";
    case SetAsideReason::Unplaceable: return "unplaceable";
    case SetAsideReason::Untrusted: return "untrusted";
    case SetAsideReason::Superseded: return "superseded";
    }
    return "damaged";
}

uint32_t payloadDigest(const unsigned char* bytes, uint32_t length) {
    return uint32_t(crc32(0L, bytes, uInt(length)));
}

bool MigrationJournal::addDigest(const JournalDigest& digest) {
    // A full table refuses the digest and keeps those already recorded, so the caller has to look
    // at the result.
    if (_digestCount >= kMaxDigests)
        return false;
    _digests[_digestCount++] = digest;
    _hasDigest = true;
    return true;
}

bool MigrationJournal::setOrigin(const char* door, uint32_t identity) {
    StatePath canonical;
    // The length has to fit the u16 that serialize writes in front of the path. On failure the
    // origin recorded before, if any, is unchanged.
    if (door == nullptr || !canonicalDoor(door, canonical) || std::strlen(canonical.text) > 0xFFFF)
        return false;
    std::memcpy(_originDoor, canonical.text, std::strlen(canonical.text) + 1);
    _identity = identity;
    _hasOrigin = true;
    return true;
}

// Starts the journal afresh and fixes its capacities: addPacket never enlarges the arrays, so
// `packetCount` and `payloadBytes` must cover everything to be added. _preexisting is not touched
// here; parse assigns it after this call.
bool MigrationJournal::begin(unsigned address, uint32_t section, const segment_t& segment, int packetCount,
                             uint32_t payloadBytes) {
    _address = address;
    _section = section;
    _segment = segment;
    _packetCount = 0;
    _poolUsed = 0;
    _fingerprintLength = 0;
    _digestCount = 0;
    _hasDigest = false;
    _hasOrigin = false;
    _originDoor[0] = '\0';
    _identity = 0;
    _packetCapacity = packetCount < 0 ? 0 : packetCount;
    _poolCapacity = payloadBytes;
    // The extra element keeps both arrays non-empty for a journal without packets or payload, and
    // nothrow turns a lack of memory into a false return.
    _packets.reset(new (std::nothrow) JournalPacket[size_t(_packetCapacity) + 1]);
    _pool.reset(new (std::nothrow) unsigned char[size_t(_poolCapacity) + 1]);
    return _packets && _pool;
}

bool MigrationJournal::addPacket(const tag_cell_t& tag, const unsigned char* payload, uint32_t length) {
    // _poolUsed never exceeds _poolCapacity, so the subtraction cannot wrap, whereas _poolUsed +
    // length could. With a capacity of 100 and 60 used, 40 more bytes fit and 41 are refused.
    if (_packetCount >= _packetCapacity || length > _poolCapacity - _poolUsed)
        return false;
    unsigned char* at = _pool.get() + _poolUsed;
    std::memcpy(at, payload, length);
    _poolUsed += length;
    // The packet points to the pool's copy, so the caller's buffer may go away, but the pointer is
    // good only until the next begin replaces the pool.
    _packets[_packetCount++] = JournalPacket{tag, length, at};
    return true;
}

bool MigrationJournal::setFingerprint(const unsigned char* bytes, unsigned length) {
    if (length > kMaxFingerprint)
        return false;
    std::memcpy(_fingerprint, bytes, length);
    _fingerprintLength = length;
    return true;
}

bool MigrationJournal::sameBoard(const unsigned char* fingerprint, unsigned length) const {
    // The lengths are compared first, so memcmp stays within both fingerprints.
    return length == _fingerprintLength && std::memcmp(fingerprint, _fingerprint, length) == 0;
}

bool MigrationJournal::serialize(std::unique_ptr<unsigned char[]>& bytes, uint32_t& size) const {
    assert(_poolUsed <= _poolCapacity && _packetCount <= _packetCapacity);
    // This sum must match what is written below. A 16-byte fingerprint and two packets of 10 and
    // 20 payload bytes give 42 + 16 + 24 + 30 = 112 bytes; a digest section with one digest adds 2
    // + 10, making 124.
    size = kFixedBytes + _fingerprintLength + uint32_t(_packetCount) * kPacketHeaderBytes + _poolUsed;
    if (_hasDigest)
        size += 2 + uint32_t(_digestCount) * kDigestBytes;
    const uint32_t doorLength = uint32_t(std::strlen(_originDoor));
    if (_hasOrigin)
        size += 2 + doorLength + 4;
    bytes.reset(new (std::nothrow) unsigned char[size]);
    if (!bytes)
        return false;
    Writer out(bytes.get());
    out.bytes(kMagic, 4);
    out.u16(kVersion);
    // The flags tell parse which optional sections follow the packets. Their order, digests and
    // then origin, is fixed and has to be the same in both methods.
    out.u16(uint16_t((_hasDigest ? kHasDigest : 0) | (_hasOrigin ? kHasOrigin : 0)));
    out.u32(_address);
    out.u32(_section);
    out.u16(_preexisting);
    out.u16(uint16_t(_fingerprintLength));
    out.bytes(_fingerprint, _fingerprintLength);
    out.bytes(_segment.name, 2);
    out.u32(_segment.descriptor);
    out.u32(_segment.offset);
    out.u32(_segment.length);
    out.u32(uint32_t(_packetCount));
    for (int i = 0; i < _packetCount; ++i) {
        out.bytes(_packets[i].tag.bytes, 8);
        out.u32(_packets[i].length);
        out.bytes(_packets[i].payload, _packets[i].length);
    }
    if (_hasDigest) {
        out.u16(uint16_t(_digestCount));
        for (int i = 0; i < _digestCount; ++i) {
            out.bytes(&_digests[i].segment, 1);
            out.bytes(&_digests[i].slot, 1);
            out.u32(_digests[i].length);
            out.u32(_digests[i].crc);
        }
    }
    if (_hasOrigin) {
        out.u16(uint16_t(doorLength));
        out.bytes(_originDoor, doorLength);
        out.u32(_identity);
    }
    // Comes last because it covers all bytes before it; the four bytes left out are the checksum
    // itself.
    out.u32(uint32_t(crc32(0L, bytes.get(), uInt(size - 4))));
    return out.at() == bytes.get() + size;
}

// Header fields go into locals first, so a refusal up to the packet count leaves this object as it
// was. A failure after begin leaves it partly filled, _address included, so the contents count
// only when the result is true.
bool MigrationJournal::parse(const unsigned char* bytes, uint32_t size) {
    // The size test has to come first: without it `size - 4` could wrap for a tiny file and the
    // checksum would be read outside the buffer.
    if (size < kFixedBytes || loadBE32(bytes + size - 4) != uint32_t(crc32(0L, bytes, uInt(size - 4))))
        return false;
    Reader in(bytes, size - 4);
    unsigned char magic[4];
    uint16_t version = 0, flags = 0, fingerprintLength = 0;
    uint32_t address = 0, section = 0, count = 0;
    uint16_t preexisting = 0;
    segment_t segment{};
    // An unknown flag bit is refused like a wrong version, since it may announce a section this
    // code cannot read.
    if (!in.bytes(magic, 4) || std::memcmp(magic, kMagic, 4) != 0 || !in.u16(version) || version != kVersion ||
        !in.u16(flags) || (flags & ~(kHasDigest | kHasOrigin)) != 0 || !in.u32(address) || !in.u32(section) || !in.u16(preexisting) ||
        !in.u16(fingerprintLength) || fingerprintLength > kMaxFingerprint)
        return false;
    unsigned char fingerprint[kMaxFingerprint];
    // A packet takes at least 12 bytes, so with 30 bytes left a count above 2 is impossible.
    // Checking this before begin keeps a false count from asking for a huge allocation.
    if (!in.bytes(fingerprint, fingerprintLength) || !in.bytes(segment.name, 2) || !in.u32(segment.descriptor) ||
        !in.u32(segment.offset) || !in.u32(segment.length) || !in.u32(count) ||
        count > in.left() / kPacketHeaderBytes)
        return false;
    // The bytes left include packet headers and later sections, so they are an upper bound for all
    // payloads together and the pool cannot run out.
    if (!begin(address, section, segment, int(count), in.left()))
        return false;
    _preexisting = preexisting;
    setFingerprint(fingerprint, fingerprintLength);
    for (uint32_t i = 0; i < count; ++i) {
        tag_cell_t tag;
        uint32_t length = 0;
        const unsigned char* payload = nullptr;
        if (!in.bytes(tag.bytes, 8) || !in.u32(length) || (payload = in.skip(length)) == nullptr ||
            !addPacket(tag, payload, length))
            return false;
    }
    uint16_t digests = 0;
    if ((flags & kHasDigest) != 0) {
        if (!in.u16(digests) || digests > kMaxDigests)
            return false;
        // Taken from the flag rather than from the digests, so that a section with a count of zero
        // is remembered as present and written out again.
        _hasDigest = true;
    }
    for (uint16_t i = 0; i < digests; ++i) {
        JournalDigest d{};
        if (!in.bytes(&d.segment, 1) || !in.bytes(&d.slot, 1) || !in.u32(d.length) || !in.u32(d.crc))
            return false;
        _digests[_digestCount++] = d;
    }
    if ((flags & kHasOrigin) != 0) {
        uint16_t doorLength = 0;
        // A length equal to the array's size is refused too, because the path is stored without a
        // terminator and one byte is needed to add it.
        if (!in.u16(doorLength) || doorLength >= sizeof _originDoor || !in.bytes(_originDoor, doorLength) ||
            !in.u32(_identity))
            return false;
        _originDoor[doorLength] = '\0';
        _hasOrigin = true;
    }
    // Bytes left over mean the sections do not add up to the file's size, and the journal is
    // refused although its checksum matched.
    return in.left() == 0;
}

bool MigrationJournal::write(const StatePath& folder) {
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t size = 0;
    return serialize(bytes, size) && writeBytes(folder, bytes.get(), size);
}

// Writes under a temporary name, syncs, renames and syncs the folder, in that order, so the live
// name never shows half-written bytes. Only a true result means that the journal will survive a
// crash.
bool MigrationJournal::writeBytes(const StatePath& folder, const unsigned char* bytes, uint32_t size) {
    StatePath temporary, final;
    if (!temporaryPath(folder, _address, temporary) || !journalPath(folder, _address, "", final))
        return false;
    const int fd = fileSystem().open(temporary.text, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const bool written = writeWhole(fd, bytes, size) && fileSystem().fsync(fd) == 0;
    const bool closed = fileSystem().close(fd) == 0;
    // A failed close counts as well, since a write error may be reported only then. The live name
    // has not been touched up to here.
    if (!written || !closed || fileSystem().rename(temporary.text, final.text) != 0) {
        fileSystem().unlink(temporary.text);
        return false;
    }
    if (!syncFolder(folder.text)) {
        /* Not known to be durable: no destructive step may rely on it. */
        fileSystem().unlink(final.text);
        return false;
    }
    return true;
}

/* Reads a journal file whole. A symbolic link or a folder at the path is
 * unreadable, not untrusted: it names no journal to set aside, and the
 * container waits until the path holds one again. */
MigrationJournal::FileRead MigrationJournal::readFile(const char* path, std::unique_ptr<unsigned char[]>& bytes,
                                                      uint32_t& size, bool checkTrust) {
    FileSystem& files = fileSystem();
    /* O_NONBLOCK: a FIFO planted at the path must not hang the enumeration. */
    const int fd = files.open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? FileRead::Missing : FileRead::Unreadable;
    struct stat st {};
    FileRead result = FileRead::Read;
    // The checks use the open descriptor, so the file judged is the file read. Ownership is tested
    // before mode and links, which lets callers tell another user's file from one of ours that
    // others could write. Without checkTrust those tests are skipped, but only a regular file is
    // read.
    if (files.fstat(fd, &st) != 0 || S_ISDIR(st.st_mode))
        result = FileRead::Unreadable;
    else if (checkTrust && !ownOrRoots(st))
        result = FileRead::OtherOwner;
    else if (checkTrust && !trusted(st))
        result = FileRead::Untrusted;
    else if (!S_ISREG(st.st_mode))
        result = FileRead::Untrusted;
    /* A file larger than any journal is read as empty: damaged. */
    size = result == FileRead::Read && st.st_size <= off_t(kMaxJournalBytes) ? uint32_t(st.st_size) : 0;
    if (result == FileRead::Read) {
        bytes.reset(new (std::nothrow) unsigned char[size_t(size) + 1]);
        if (!bytes)
            result = FileRead::Unreadable;
    }
    // Reads no further than the size fstat gave, so a file that grows meanwhile cannot overrun the
    // buffer.
    for (uint32_t got = 0; result == FileRead::Read && got < size;) {
        const ssize_t r = files.read(fd, bytes.get() + got, size - got);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0)
            result = FileRead::Unreadable;
        else if (r == 0)
            size = got; /* shorter than it was: the parse decides */
        else
            got += uint32_t(r);
    }
    files.close(fd);
    return result;
}

// Only classifies what is at the path and moves nothing. SetAside here means that the journal
// ought to be set aside; load does it.
MigrationJournal::LoadResult MigrationJournal::inspect(const StatePath& folder, unsigned address) {
    StatePath path;
    if (!journalPath(folder, address, "", path))
        return LoadResult::Unreadable;
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t size = 0;
    const FileRead read = readFile(path.text, bytes, size, true);
    if (read == FileRead::Missing)
        return LoadResult::Missing;
    if (read == FileRead::Unreadable)
        return LoadResult::Unreadable;
    // Another user's file is reported but left in place, since load acts only on SetAside.
    if (read == FileRead::OtherOwner) {
        _setAsideReason = SetAsideReason::Untrusted;
        return LoadResult::Untrusted;
    }
    const bool parsed = read == FileRead::Read && size > 0 && parse(bytes.get(), size) && _address == address;
    if (parsed)
        return LoadResult::Loaded;
    _address = address; /* parse may have read another address: set aside under this one's name */
    _setAsideReason = read == FileRead::Untrusted ? SetAsideReason::Untrusted : SetAsideReason::Damaged;
    return LoadResult::SetAside;
}

MigrationJournal::LoadResult MigrationJournal::load(const StatePath& folder, unsigned address) {
    const LoadResult found = inspect(folder, address);
    if (found != LoadResult::SetAside)
        return found;
    const SetAsideReason reason = _setAsideReason;
    if (setAside(folder, reason))
        return LoadResult::SetAside;
    // A bad journal still sitting at the live name must not be reported as set aside; the caller
    // gets a result that says it is still there.
    return reason == SetAsideReason::Untrusted ? LoadResult::Untrusted : LoadResult::Unreadable;
}

// Reads a journal at any path without checking its owner or comparing its address, and leaves the
// file where it is even when it does not parse.
bool MigrationJournal::read(const char* path) {
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t size = 0;
    return readFile(path, bytes, size, false) == FileRead::Read && size > 0 && parse(bytes.get(), size);
}

bool MigrationJournal::setAside(const StatePath& folder, SetAsideReason reason) {
    _setAsideReason = reason;
    StatePath path;
    struct stat st {};
    // The lstat makes a missing journal a failure here, whereas setAsideAt alone would count it as
    // done.
    return journalPath(folder, _address, "", path) && fileSystem().lstat(path.text, &st) == 0 &&
           setAsideAt(folder, _address, reason);
}

bool MigrationJournal::setAsideAt(const StatePath& folder, unsigned address, SetAsideReason reason) {
    static unsigned counter = 0;
    StatePath from, to;
    char extra[96];
    /* The counter keeps two set-asides of one second and process apart:
     * rename would let the second replace the first. */
    std::snprintf(extra, sizeof extra, ".%s-%ld-%ld-%u", setAsideName(reason), long(std::time(nullptr)),
                  long(getpid()), __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED));
    if (!journalPath(folder, address, "", from) || !journalPath(folder, address, extra, to))
        return false;
    // When the journal is already gone, nothing is left at the live name and the goal is met.
    if (fileSystem().rename(from.text, to.text) != 0)
        return errno == ENOENT;
    // Until the folder is synced, a crash could bring the journal back under its live name.
    return syncFolder(folder.text);
}

bool MigrationJournal::remove(const StatePath& folder) {
    StatePath path;
    if (!journalPath(folder, _address, "", path))
        return false;
    // A file already missing still goes on to the folder sync, so calling this again after a
    // failed sync can make the earlier removal durable.
    if (fileSystem().unlink(path.text) != 0 && errno != ENOENT)
        return false;
    return syncFolder(folder.text);
}

} // namespace orvane
