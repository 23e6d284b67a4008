/*
 * migration_journal.h - the write-ahead record of one "FD" migration.
 *
 * Before an outdated "FD" is deleted, everything a full restore needs is
 * made durable here: every packet of the segment in order (tag cell and
 * payload), the segment's name, descriptor, offset and length, which
 * standard segments the section held before, the container's address and
 * the payload of its "ManR" as a fingerprint of the board. The file is
 * "<address>.journal" in the state folder of the daemon door
 * (state_folder.h); docs/migration-journal.md gives the byte format.
 *
 * Beside the packets the journal holds a digest of every state the
 * migration may leave a record in, in the segments where it replaces what
 * is there (the record's fresh template and its own copy): recovery applies
 * the journal only over those states, since anything else was written
 * after the migration stopped.
 *
 * Trust: a journal is read only when it is a regular file with one link,
 * owned by root or by this process's effective user and writable by no
 * group or other user. A file of another owner is left as it is and keeps
 * the container pending (untrusted): it may be that user's own journal,
 * which that user's next use recovers, and it is not this process's to
 * move; one of this user's that fails the rest is renamed aside
 * (untrusted). A file
 * that cannot be opened or read (other than one that does not exist: EIO,
 * EMFILE, EACCES, a symbolic link or a folder at its path), or one that
 * ought to be set aside but cannot be renamed, is pending: the container
 * is left as it stands until the journal can be dealt with.
 *
 * Contract: the file is written to a unique temporary name, fsynced,
 * renamed and its folder fsynced; it is removed only by remove(). A journal
 * that fails its checks is renamed aside, never applied and never deleted.
 * Every file call goes through fileSystem() (file_system.h).
 * No member throws; allocations are non-throwing and a failed one fails the
 * call.
 *
 * Thread safety: an object belongs to one thread. The file itself is only
 * touched under the container's maintenance lock (host_lock.h).
 */
#ifndef ORVANE_MIGRATION_JOURNAL_H
#define ORVANE_MIGRATION_JOURNAL_H

#include <climits>
#include <cstdint>
#include <memory>

#include "qeld_client.h"
#include "set_aside_reason.h"
#include "state_folder.h"

namespace orvane {

/* One packet of the journaled segment. */
struct JournalPacket {
    tag_cell_t tag;
    uint32_t length;          /* payload bytes, as the tag gives them */
    const unsigned char* payload; /* into the journal's byte pool */
};

/* One state the migration may leave a standard record in: the record of
 * `slot` in standard segment `segment`, `length` bytes whose CRC-32 is `crc`. */
struct JournalDigest {
    uint8_t segment;
    uint8_t slot;
    uint32_t length;
    uint32_t crc;
};

/* The identity of the container a journal is for (a digest of its
 * write-protected sections), read only when a journal found under another
 * folder's key needs it: it costs daemon calls. */
class ContainerIdentity {
public:
    /* False when it cannot be read now. */
    virtual bool read(uint32_t& identity) = 0;

protected:
    ~ContainerIdentity() = default;
};

/* The name of a reason, part of the file's name once it is set aside. */
const char* setAsideName(SetAsideReason reason);

/* The CRC-32 (zlib) of a payload, as digests hold it. */
uint32_t payloadDigest(const unsigned char* bytes, uint32_t length);

class MigrationJournal {
public:
    static constexpr uint16_t kVersion = 1;
    static constexpr unsigned kMaxFingerprint = 256;
    static constexpr int kMaxDigests = 64;
    /* flags: the digest follows the packets. Journals without it (written
     * before it existed) are judged by the states this library derives. */
    static constexpr uint16_t kHasDigest = 1;
    /* flags: the door's canonical path and the container's identity
     * follow the digest. Journals without them (written before) are
     * recovered only from the folder they were written in. */
    static constexpr uint16_t kHasOrigin = 2;

    /* What load() found. Unreadable: the file is there but cannot be
     * opened or read now. Untrusted: it is not to be trusted and could not
     * be renamed aside. Both leave the journal pending. */
    enum class LoadResult { Missing, Loaded, SetAside, Unreadable, Untrusted };

    MigrationJournal() = default;
    MigrationJournal(const MigrationJournal&) = delete;
    MigrationJournal& operator=(const MigrationJournal&) = delete;

    /* Starts an empty journal for a segment of `packetCount` packets whose
     * payloads total `payloadBytes`. False when memory runs out. */
    bool begin(unsigned address, uint32_t section, const segment_t& segment, int packetCount, uint32_t payloadBytes);
    /* Appends the next packet; false when it does not fit what begin() was told. */
    bool addPacket(const tag_cell_t& tag, const unsigned char* payload, uint32_t length);
    bool setFingerprint(const unsigned char* bytes, unsigned length);
    void setPreexisting(uint16_t segments) { _preexisting = segments; }
    /* Adds a state the migration may leave; false when the digest is full. */
    bool addDigest(const JournalDigest& digest);
    /* Records whose journal this is: the canonical path of `door` and the
     * container's identity. False when the path cannot be had. */
    bool setOrigin(const char* door, uint32_t identity);

    /* Makes the journal durable in `folder`; false (and no journal file)
     * when it cannot be written whole. */
    bool write(const StatePath& folder);
    /* Reads the journal of `address` from `folder`. A file that is damaged,
     * of another version or of another address is renamed aside (damaged),
     * one that is not to be trusted too (untrusted): SetAside, with
     * setAsideReason() saying which. */
    LoadResult load(const StatePath& folder, unsigned address);
    /* What load() would find, renaming nothing: SetAside here is a file
     * load() would set aside, setAsideReason() saying why. For a look that
     * must not write (what maintenance would do). */
    LoadResult inspect(const StatePath& folder, unsigned address);
    /* load(), and when `folder` holds no journal, a look for one left by an
     * earlier version or under another key (legacy_journal.cpp): in the
     * folders legacyStateFolders() names for `door` and the door's
     * "daemon-<device>-<inode>" folder, any journal; in every other daemon
     * folder of the base, only a journal that records this door's
     * canonical path and `identity`'s. One found in a folder that only
     * root or this user can write is checked as load() checks any
     * journal: an untrusted one is renamed aside where it is (SetAside),
     * one recording this door but another identity too (foreign); a
     * trusted one is moved into `folder` durably, then loaded. One that
     * cannot be read or moved is Unreadable: pending. For maintenance
     * only, under the container's maintenance lock. */
    LoadResult loadAdopting(const StatePath& folder, unsigned address, const char* door, ContainerIdentity* identity);
    /* Reads the file at `path` whatever its name says, for an operator's
     * look (nothing is renamed): true when it parses whole. */
    bool read(const char* path);
    /* Renames the journal of address() aside with a reason; false when it
     * cannot be renamed. */
    bool setAside(const StatePath& folder, SetAsideReason reason);
    /* The same for the journal of `address`, loaded or not: true also when
     * there is none. */
    static bool setAsideAt(const StatePath& folder, unsigned address, SetAsideReason reason);
    SetAsideReason setAsideReason() const { return _setAsideReason; }
    /* Deletes the journal file durably. */
    bool remove(const StatePath& folder);

    bool sameBoard(const unsigned char* fingerprint, unsigned length) const;
    const unsigned char* fingerprint() const { return _fingerprint; }
    unsigned fingerprintLength() const { return _fingerprintLength; }

    unsigned address() const { return _address; }
    uint32_t section() const { return _section; }
    const segment_t& segment() const { return _segment; }
    uint16_t preexisting() const { return _preexisting; }
    int packetCount() const { return _packetCount; }
    const JournalPacket& packet(int i) const { return _packets[i]; }
    bool hasDigest() const { return _hasDigest; }
    int digestCount() const { return _digestCount; }
    bool hasOrigin() const { return _hasOrigin; }
    const char* originDoor() const { return _originDoor; }
    uint32_t identity() const { return _identity; }
    const JournalDigest& digest(int i) const { return _digests[i]; }

private:
    /* A rewrite's journal lies at the same name, read and written as this
     * one is (rewrite_journal.h). */
    friend class RewriteJournal;
    bool serialize(std::unique_ptr<unsigned char[]>& bytes, uint32_t& size) const;
    bool parse(const unsigned char* bytes, uint32_t size);
    /* OtherOwner: a file of another unprivileged user, which is never
     * used, renamed or removed by this process (its owner, or root's
     * discard, deals with it). */
    enum class FileRead { Read, Missing, Unreadable, Untrusted, OtherOwner };
    FileRead readFile(const char* path, std::unique_ptr<unsigned char[]>& bytes, uint32_t& size, bool checkTrust);
    /* Writes `size` bytes as the journal of _address in `folder`, durably. */
    bool writeBytes(const StatePath& folder, const unsigned char* bytes, uint32_t size);
    enum class Adoption { None, Moved, SetAside, Stuck };
    struct Claim; /* what a journal found elsewhere must record to be adopted */
    Adoption adopt(const StatePath& folder, const StatePath& legacy, unsigned address, Claim& claim);
    Adoption adoptFromOtherKeys(const StatePath& folder, const StatePath* tried, int triedCount, unsigned address,
                                Claim& claim);

    unsigned _address = 0;
    uint32_t _section = 0;
    segment_t _segment{};
    uint16_t _preexisting = 0;
    unsigned char _fingerprint[kMaxFingerprint] = {};
    unsigned _fingerprintLength = 0;
    std::unique_ptr<JournalPacket[]> _packets;
    int _packetCapacity = 0;
    int _packetCount = 0;
    std::unique_ptr<unsigned char[]> _pool;
    uint32_t _poolCapacity = 0;
    uint32_t _poolUsed = 0;
    JournalDigest _digests[kMaxDigests] = {};
    int _digestCount = 0;
    bool _hasDigest = false;
    bool _hasOrigin = false;
    char _originDoor[PATH_MAX] = {};
    uint32_t _identity = 0;
    SetAsideReason _setAsideReason = SetAsideReason::Damaged;
};

} // namespace orvane

#endif
