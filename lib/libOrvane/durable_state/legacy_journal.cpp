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
#include <cstdio>
#include <cstring>
#include <new>

#include "library_options.h"

#include "file_system.h"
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
    const int fd = fileSystem().open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    const bool trusted = fileSystem().fstat(fd, &st) == 0 && (st.st_uid == 0 || st.st_uid == geteuid()) &&
                         ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
    fileSystem().close(fd);
    return trusted;
}

} // namespace

/* What a journal found outside the daemon's folder must record to be
 * adopted: the canonical path of this door and, read when first needed,
 * this container's identity. `anyJournal`: a folder that was this door's
 * (an earlier spelling, the previous key) where journals without the
 * record are adopted too, as they were recovered there. */
struct MigrationJournal::Claim {
    StatePath door;
    ContainerIdentity* source = nullptr;
    bool identityRead = false;
    uint32_t identity = 0;
    bool anyJournal = false;

    /* False: the identity cannot be read now. */
    bool identityOf(uint32_t& out) {
        if (!identityRead && (source == nullptr || !source->read(identity)))
            return false;
        identityRead = true;
        out = identity;
        return true;
    }
};

MigrationJournal::Adoption MigrationJournal::adopt(const StatePath& folder, const StatePath& legacy,
                                                   unsigned address, Claim& claim) {
    StatePath from, to;
    if (!containerFile(legacy, address, kJournalSuffix, from) || !containerFile(folder, address, kJournalSuffix, to))
        return Adoption::None;
    std::unique_ptr<unsigned char[]> bytes;
    uint32_t size = 0;
    const FileRead read = readFile(from.text, bytes, size, true);
    if (read == FileRead::Missing || read == FileRead::OtherOwner || !trustedLegacyFolder(legacy.text))
        return Adoption::None;
    if (read == FileRead::Unreadable)
        return claim.anyJournal ? Adoption::Stuck : Adoption::None;
    if (read == FileRead::Untrusted) {
        if (!claim.anyJournal)
            return Adoption::None; /* someone else's folder and file: not ours to judge */
        _address = address;
        _setAsideReason = SetAsideReason::Untrusted;
        return setAsideAt(legacy, address, SetAsideReason::Untrusted) ? Adoption::SetAside : Adoption::Stuck;
    }
    const bool parsed = size > 0 && parse(bytes.get(), size) && _address == address;
    if (parsed && _hasOrigin) {
        if (std::strcmp(_originDoor, claim.door.text) != 0)
            return Adoption::None; /* another door's journal */
        uint32_t identity = 0;
        if (!claim.identityOf(identity))
            return Adoption::Stuck;
        if (identity != _identity) {
            /* This door's, but of a container in another state: never applied. */
            _setAsideReason = SetAsideReason::Foreign;
            return setAsideAt(legacy, address, SetAsideReason::Foreign) ? Adoption::SetAside : Adoption::Stuck;
        }
    } else if (!claim.anyJournal) {
        return Adoption::None; /* nothing says whose it is */
    }
    _address = address;
    FileSystem& files = fileSystem();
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

namespace {

bool listedFolder(const StatePath* folders, int count, const char* candidate) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(folders[i].text, candidate) == 0)
            return true;
    return false;
}

/* A folder name of this version's keys or of an earlier one's. */
bool daemonFolderName(const char* name) {
    return std::strncmp(name, "daemon-", 7) == 0 || std::strncmp(name, "door-", 5) == 0;
}

} // namespace

MigrationJournal::Adoption MigrationJournal::adoptFromOtherKeys(const StatePath& folder, const StatePath* tried,
                                                                int triedCount, unsigned address, Claim& claim) {
    StatePath base;
    stateFolderSetting(base.text, sizeof base.text);
    if (base.text[0] != '/')
        return Adoption::None;
    FolderEntries entries(base.text);
    if (!entries.opened())
        return Adoption::None;
    claim.anyJournal = false;
    Adoption result = Adoption::None;
    while (const char* name = entries.next()) {
        StatePath other;
        const int length = std::snprintf(other.text, sizeof other.text, "%s/%s", base.text, name);
        if (!daemonFolderName(name) || length < 0 || size_t(length) >= sizeof other.text ||
            std::strcmp(other.text, folder.text) == 0 || listedFolder(tried, triedCount, other.text))
            continue;
        const Adoption found = adopt(folder, other, address, claim);
        if (found == Adoption::Moved || found == Adoption::Stuck) {
            result = found;
            break;
        }
        if (found == Adoption::SetAside)
            result = found;
    }
    return result;
}

MigrationJournal::LoadResult MigrationJournal::loadAdopting(const StatePath& folder, unsigned address,
                                                            const char* door, ContainerIdentity* identity) {
    const LoadResult found = load(folder, address);
    if (found != LoadResult::Missing || door == nullptr)
        return found;
    constexpr int kKnown = kMaxLegacyFolders + 1;
    std::unique_ptr<StatePath[]> known(new (std::nothrow) StatePath[kKnown]);
    std::unique_ptr<Claim> claim(new (std::nothrow) Claim);
    if (!known || !claim || !canonicalDoor(door, claim->door))
        return LoadResult::Unreadable; /* not known to be absent */
    claim->source = identity;
    int count = legacyStateFolders(door, folder, known.get(), kMaxLegacyFolders);
    if (inodeFolderOf(door, known[count]) && !listedFolder(known.get(), count, known[count].text))
        ++count;
    bool setAside = false;
    claim->anyJournal = true;
    for (int i = 0; i < count; ++i) {
        switch (adopt(folder, known[i], address, *claim)) {
        case Adoption::None: break;
        case Adoption::SetAside: setAside = true; break;
        case Adoption::Moved: return load(folder, address);
        case Adoption::Stuck: return LoadResult::Unreadable;
        }
    }
    switch (adoptFromOtherKeys(folder, known.get(), count, address, *claim)) {
    case Adoption::None: break;
    case Adoption::SetAside: setAside = true; break;
    case Adoption::Moved: return load(folder, address);
    case Adoption::Stuck: return LoadResult::Unreadable;
    }
    return setAside ? LoadResult::SetAside : LoadResult::Missing;
}

} // namespace orvane
