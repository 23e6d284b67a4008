/*
 * rewrite_journal.cpp - the journal of a rewrite (see rewrite_journal.h).
 */
#include "rewrite_journal.h"

#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "Orvane.h"
#include "big_endian.h"
#include "file_system.h"
#include "migration_journal.h"

namespace orvane {
namespace {

constexpr unsigned char kMagic[4] = {'O', 'R', 'V', 'R'};
constexpr uint16_t kVersion = 1;
const char kSuffix[] = ".journal";

} // namespace

bool RewriteJournal::write(const StatePath& folder, unsigned address, const unsigned char* fingerprint,
                           unsigned fingerprintLength, const ByteSink& found, const ByteSink& wanted) {
    if (fingerprintLength > kMaxFingerprint || found.failed() || wanted.failed())
        return false;
    ByteSink out;
    out.bytes(kMagic, 4);
    out.u16(kVersion);
    out.u16(0);
    out.u32(address);
    out.u16(uint16_t(fingerprintLength));
    out.bytes(fingerprint, fingerprintLength);
    out.u32(found.size());
    out.bytes(found.data(), found.size());
    out.u32(wanted.size());
    out.bytes(wanted.data(), wanted.size());
    out.u32(uint32_t(crc32(0L, out.data(), uInt(out.size()))));
    if (out.failed())
        return false;
    /* Written as the migration's journal is: the same name, the same care. */
    MigrationJournal files;
    files._address = address;
    return files.writeBytes(folder, out.data(), out.size());
}

RewriteJournal::Found RewriteJournal::load(const StatePath& folder, unsigned address) {
    StatePath path;
    if (!containerFile(folder, address, kSuffix, path))
        return Found::None;
    MigrationJournal files;
    if (files.readFile(path.text, _bytes, _size, true) != MigrationJournal::FileRead::Read || _size < 4 ||
        std::memcmp(_bytes.get(), kMagic, 4) != 0)
        return Found::None;
    return parse() && _address == address ? Found::Loaded : Found::Damaged;
}

bool RewriteJournal::read(const char* path) {
    MigrationJournal files;
    return files.readFile(path, _bytes, _size, false) == MigrationJournal::FileRead::Read && _size >= 4 &&
           std::memcmp(_bytes.get(), kMagic, 4) == 0 && parse();
}

bool RewriteJournal::parse() {
    const unsigned char* at = _bytes.get();
    const unsigned char* const end = at + _size;
    if (_size < 4 + 2 + 2 + 4 + 2 + 4 + 4 + 4 || loadBE32(end - 4) != uint32_t(crc32(0L, at, uInt(_size - 4))))
        return false;
    if (loadBE16(at + 4) != kVersion || loadBE16(at + 6) != 0)
        return false;
    _address = loadBE32(at + 8);
    _fingerprintLength = loadBE16(at + 12);
    at += 14;
    if (_fingerprintLength > kMaxFingerprint || uint32_t(end - 4 - at) < _fingerprintLength + 4)
        return false;
    _fingerprint = at;
    at += _fingerprintLength;
    _foundSize = loadBE32(at);
    at += 4;
    if (uint32_t(end - 4 - at) < uint64_t(_foundSize) + 4)
        return false;
    _foundAt = at;
    at += _foundSize;
    _wantedSize = loadBE32(at);
    at += 4;
    if (uint32_t(end - 4 - at) != _wantedSize)
        return false;
    _wantedAt = at;
    if (!_found.decode(_foundAt, _foundSize) || !_wanted.decode(_wantedAt, _wantedSize) ||
        _found.count() != _wanted.count())
        return false;
    /* What a rewrite journals was checked before it was written: anything
     * else is no rewrite's journal. */
    OrvaneImageProblem problem{};
    problem.size = sizeof problem;
    return Orvane::checkSectionImage(_wanted.sections(), _wanted.count(), problem) == FRU_SUCCESS;
}

bool RewriteJournal::remove(const StatePath& folder, unsigned address) {
    StatePath path;
    if (!containerFile(folder, address, kSuffix, path))
        return false;
    if (fileSystem().unlink(path.text) != 0 && errno != ENOENT)
        return false;
    return syncFolder(folder.text);
}

bool RewriteJournal::sameBoard(const unsigned char* fingerprint, unsigned length) const {
    return length == _fingerprintLength && std::memcmp(fingerprint, _fingerprint, length) == 0;
}

bool RewriteJournal::same(const ByteSink& image, const unsigned char* at, uint32_t size) {
    return !image.failed() && image.size() == size && (size == 0 || std::memcmp(image.data(), at, size) == 0);
}

} // namespace orvane
