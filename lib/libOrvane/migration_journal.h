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
 * Contract: the file is written to a unique temporary name, fsynced,
 * renamed and its folder fsynced; it is removed only by remove(). A journal
 * that fails its checks is renamed aside, never applied and never deleted.
 * No member throws; allocations are non-throwing and a failed one fails the
 * call.
 *
 * Thread safety: an object belongs to one thread. The file itself is only
 * touched under the container's maintenance lock (host_lock.h).
 */
#ifndef ORVANE_MIGRATION_JOURNAL_H
#define ORVANE_MIGRATION_JOURNAL_H

#include <cstdint>
#include <memory>

#include "qeld_client.h"
#include "state_folder.h"

namespace orvane {

/* One packet of the journaled segment. */
struct JournalPacket {
    tag_cell_t tag;
    uint32_t length;          /* payload bytes, as the tag gives them */
    const unsigned char* payload; /* into the journal's byte pool */
};

class MigrationJournal {
public:
    static constexpr uint16_t kVersion = 1;
    static constexpr unsigned kMaxFingerprint = 256;

    /* What load() found. */
    enum class LoadResult { Missing, Loaded, SetAside, Failed };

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

    /* Makes the journal durable in `folder`; false (and no journal file)
     * when it cannot be written whole. */
    bool write(const StatePath& folder);
    /* Reads the journal of `address` from `folder`. A file that is damaged,
     * of another version or of another address is renamed aside:
     * SetAside. Failed: the file exists but cannot be read now. */
    LoadResult load(const StatePath& folder, unsigned address);
    /* Renames the loaded journal aside with a reason ("foreign" for a
     * replaced board); false when it cannot be renamed. */
    bool setAside(const StatePath& folder, const char* reason);
    /* Deletes the journal file durably. */
    bool remove(const StatePath& folder);

    bool sameBoard(const unsigned char* fingerprint, unsigned length) const;

    unsigned address() const { return _address; }
    uint32_t section() const { return _section; }
    const segment_t& segment() const { return _segment; }
    uint16_t preexisting() const { return _preexisting; }
    int packetCount() const { return _packetCount; }
    const JournalPacket& packet(int i) const { return _packets[i]; }

private:
    bool serialize(std::unique_ptr<unsigned char[]>& bytes, uint32_t& size) const;
    bool parse(const unsigned char* bytes, uint32_t size);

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
};

} // namespace orvane

#endif
