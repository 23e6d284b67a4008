/*
 * legacy_journal.cpp - journals left by earlier versions of the library
 * (see MigrationJournal::loadAdopting in migration_journal.h).
 *
 * Earlier versions kept a container's journal in a folder derived from how
 * the process spelled the door and from its user's environment. A
 * migration interrupted under such a version has its records only in that
 * journal; were it left unseen, the next enumeration would lay fresh
 * records over the half-finished migration. So, when the host-wide folder
 * holds no journal, the few folders this process can name are looked at
 * (one failed open each in the usual case: no journal anywhere), and a
 * journal found is brought into the host-wide folder, where recovery and
 * the operator's listing see it like any other.
 *
 * A move is a rename when both folders are on one file system; otherwise
 * the bytes are written to a temporary file in the new folder, fsynced,
 * renamed and the folder fsynced before the old file is removed, so that a
 * crash at any step leaves the journal in one place or both, never none.
 * A journal that cannot be moved whole stays where it is and keeps the
 * container pending, exactly as an unreadable one would.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "journal_file_system.h"
#include "migration_journal.h"
#include "state_folder.h"

namespace orvane {
namespace {

const char kJournalSuffix[] = ".journal";

/* Earlier versions made their folders 0700 for the user they ran as. A
 * folder another unprivileged user may write (or own) could hold a planted
 * file: it is not looked into at all, so that nobody can hold a container
 * pending by planting something there. */
bool trustedLegacyFolder(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool trusted = ::fstat(fd, &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid()) &&
                         ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
    ::close(fd);
    return trusted;
}

} // namespace

MigrationJournal::Adoption MigrationJournal::adopt(const StatePath& folder, const StatePath& legacy,
                                                   unsigned address) {
    StatePath from, to;
    if (!containerFile(legacy, address, kJournalSuffix, from) || !containerFile(folder, address, kJournalSuffix, to))
        return Adoption::None;
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t size = 0;
    const FileRead read = readFile(from.text, bytes, size, true);
    if (read == FileRead::Missing || !trustedLegacyFolder(legacy.text))
        return Adoption::None;
    if (read == FileRead::Unreadable)
        return Adoption::Stuck;
    _address = address;
    if (read == FileRead::Untrusted) {
        _setAsideReason = SetAsideReason::Untrusted;
        return setAsideAt(legacy, address, SetAsideReason::Untrusted) ? Adoption::SetAside : Adoption::Stuck;
    }
    JournalFileSystem& files = journalFileSystem();
    /* No journal can appear at `to` meanwhile: the maintenance lock is held. */
    if (files.rename(from.text, to.text) == 0)
        return syncFolder(folder.text) && syncFolder(legacy.text) ? Adoption::Moved : Adoption::Stuck;
    if (errno != EXDEV || !writeBytes(folder, bytes.get(), size))
        return Adoption::Stuck;
    if (files.unlink(from.text) != 0 && errno != ENOENT) {
        /* Not moved: one journal in two places could be recovered twice. */
        files.unlink(to.text);
        syncFolder(folder.text);
        return Adoption::Stuck;
    }
    return syncFolder(legacy.text) ? Adoption::Moved : Adoption::Stuck;
}

MigrationJournal::LoadResult MigrationJournal::loadAdopting(const StatePath& folder, unsigned address,
                                                            const char* door) {
    const LoadResult found = load(folder, address);
    if (found != LoadResult::Missing || door == nullptr)
        return found;
    std::unique_ptr<StatePath[]> legacy(new (std::nothrow) StatePath[kMaxLegacyFolders]);
    if (!legacy)
        return LoadResult::Unreadable; /* not known to be absent */
    const int count = legacyStateFolders(door, folder, legacy.get(), kMaxLegacyFolders);
    bool setAside = false;
    for (int i = 0; i < count; ++i) {
        switch (adopt(folder, legacy[i], address)) {
        case Adoption::None: break;
        case Adoption::SetAside: setAside = true; break;
        case Adoption::Moved: return load(folder, address);
        case Adoption::Stuck: return LoadResult::Unreadable;
        }
    }
    return setAside ? LoadResult::SetAside : LoadResult::Missing;
}

} // namespace orvane
