/*
 * rewrite_journal.h - the write-ahead record of one rewrite of a
 * container's writable sections (Orvane::rewriteWritableSections).
 *
 * Before the first change, the sections as found and as wanted are made
 * durable here, with the container's address and the payload of its
 * "ManR" as a fingerprint of the board. The file is the container's
 * journal, "<address>.journal" in the state folder, as a migration's is:
 * a container has one journal at a time, and everything that looks for a
 * pending journal (its enumeration, the writers, listJournals, discard,
 * the set-asides) meets a rewrite's too. The two kinds are told apart by
 * their first four bytes: "ORVR" here, "ORVJ" for a migration.
 *
 * Layout, every integer big-endian: "ORVR", version u16 (1), flags u16
 * (0), address u32, fingerprint length u16 and bytes, the found image's
 * length u32 and bytes, the wanted image's length u32 and bytes (images
 * as section_image_bytes.h encodes them), a CRC-32 (zlib) of everything
 * before it.
 *
 * Files are written and trusted as a migration's journal is (written to a
 * unique temporary name, fsynced, renamed, the folder fsynced; read only
 * when no other unprivileged user could have written it). No member
 * throws; a failed allocation fails the call. An object belongs to one
 * thread; the file is only touched under the container's maintenance lock.
 */
#ifndef ORVANE_REWRITE_JOURNAL_H
#define ORVANE_REWRITE_JOURNAL_H

#include <cstdint>
#include <memory>

#include "section_image_bytes.h"
#include "state_folder.h"

namespace orvane {

class RewriteJournal {
public:
    static constexpr unsigned kMaxFingerprint = 256;

    /* What load() found. None: no rewrite's journal at the path (none at
     * all, a migration's, or one that cannot be read or trusted: the
     * migration's recovery deals with those as with its own). Damaged: a
     * rewrite's whose checks fail. */
    enum class Found { None, Loaded, Damaged };

    /* Makes the journal durable in `folder`; false (and no journal file)
     * when it cannot be written whole. */
    static bool write(const StatePath& folder, unsigned address, const unsigned char* fingerprint,
                      unsigned fingerprintLength, const ByteSink& found, const ByteSink& wanted);
    /* The container's journal in `folder`, when it is a rewrite's. */
    Found load(const StatePath& folder, unsigned address);
    /* The file at `path`, whatever its name, for an operator's look: true
     * when it is a whole rewrite's journal. */
    bool read(const char* path);
    unsigned address() const { return _address; }
    /* Deletes the journal file durably. */
    static bool remove(const StatePath& folder, unsigned address);

    bool sameBoard(const unsigned char* fingerprint, unsigned length) const;
    const DecodedImage& found() const { return _found; }
    const DecodedImage& wanted() const { return _wanted; }
    /* The images' bytes, for comparisons with the container's. */
    bool isFound(const ByteSink& image) const { return same(image, _foundAt, _foundSize); }
    bool isWanted(const ByteSink& image) const { return same(image, _wantedAt, _wantedSize); }

private:
    static bool same(const ByteSink& image, const unsigned char* at, uint32_t size);
    bool parse();

    std::unique_ptr<unsigned char[]> _bytes;
    uint32_t _size = 0;
    unsigned _address = 0;
    const unsigned char* _fingerprint = nullptr;
    unsigned _fingerprintLength = 0;
    const unsigned char* _foundAt = nullptr;
    uint32_t _foundSize = 0;
    const unsigned char* _wantedAt = nullptr;
    uint32_t _wantedSize = 0;
    DecodedImage _found;
    DecodedImage _wanted;
};

} // namespace orvane

#endif
