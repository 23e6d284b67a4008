/*
 * journal_access.cpp - the migration journals as the public interface
 * offers them (migration_journals.h): listed, read, discarded, and set
 * aside by a program that restores a container's image.
 *
 * A journal file is named "<address as 8 hex digits>.journal", and
 * "<...>.journal.<reason>-<time>-<pid>-<n>" once set aside; temporary
 * files (".journal.tmp-...") are a writer's and never listed. Only files
 * of these names in the door's state folder are ever discarded.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Orvane.h"
#include "daemon_door.h"
#include "file_system.h"
#include "host_lock.h"
#include "migration_journal.h"
#include "orvane_internal.h"
#include "rewrite_journal.h"
#include "standard_layout.h"
#include "state_folder.h"
#include "statistics.h"
#include "update_lock.h"

using namespace orvane;

namespace {

const char kJournal[] = ".journal";
constexpr size_t kAddressDigits = 8;

struct Reason {
    const char* name;
    OrvaneJournalState state;
};
constexpr Reason kReasons[] = {{"damaged", ORVANE_JOURNAL_DAMAGED},         {"foreign", ORVANE_JOURNAL_FOREIGN},
                               {"unplaceable", ORVANE_JOURNAL_UNPLACEABLE}, {"untrusted", ORVANE_JOURNAL_UNTRUSTED},
                               {"superseded", ORVANE_JOURNAL_SUPERSEDED}};

/* The digits as containerFile writes them: upper case. A name in any
 * other spelling is no file recovery would read. */
bool hexAddress(const char* name, unsigned& address) {
    static const char kDigits[] = "0123456789ABCDEF";
    unsigned value = 0;
    for (size_t i = 0; i < kAddressDigits; ++i) {
        const char* digit = name[i] == '\0' ? nullptr : std::strchr(kDigits, name[i]);
        if (digit == nullptr)
            return false;
        value = value << 4 | unsigned(digit - kDigits);
    }
    address = value;
    return true;
}

/* folder + "/" + name into `out` of `room` bytes; false (refused) when it
 * does not fit. */
bool joinPath(const char* folder, const char* name, char* out, size_t room) {
    const int length = std::snprintf(out, room, "%s/%s", folder, name);
    return length >= 0 && size_t(length) < room;
}

/* The state a journal file's name gives it, or -1 for any other file. The
 * journal itself is pending, or unreadable when its path holds no regular
 * file (or is too long to be looked at). */
int stateOfName(const char* folder, const char* name, unsigned& address) {
    if (std::strlen(name) < kAddressDigits + sizeof kJournal - 1 || !hexAddress(name, address) ||
        std::strncmp(name + kAddressDigits, kJournal, sizeof kJournal - 1) != 0)
        return -1;
    const char* rest = name + kAddressDigits + sizeof kJournal - 1;
    if (*rest == '\0') {
        StatePath file;
        struct stat st {};
        const bool regular = joinPath(folder, name, file.text, sizeof file.text) && fileSystem().lstat(file.text, &st) == 0 &&
                             S_ISREG(st.st_mode);
        if (regular && st.st_uid != 0 && st.st_uid != geteuid())
            return ORVANE_JOURNAL_UNTRUSTED; /* another user's: pending, never used by this one */
        return regular ? ORVANE_JOURNAL_PENDING : ORVANE_JOURNAL_UNREADABLE;
    }
    for (const Reason& reason : kReasons) {
        const size_t length = std::strlen(reason.name);
        if (rest[0] == '.' && std::strncmp(rest + 1, reason.name, length) == 0 && rest[1 + length] == '-')
            return reason.state;
    }
    return -1;
}

/* Keeps `name` among the first `room` names of `files` (`kept` of them
 * so far, in name order), dropping the last when they are full. The
 * caller's array is the only store: nothing is allocated. */
void keepInOrder(OrvaneJournalFile* files, int room, int& kept, const char* name, int state) {
    int at = kept;
    while (at > 0 && std::strcmp(files[at - 1].path, name) > 0)
        --at;
    if (at >= room)
        return;
    const int moved = (kept < room ? kept : room - 1) - at;
    std::memmove(&files[at + 1], &files[at], size_t(moved) * sizeof *files);
    std::memcpy(files[at].path, name, std::strlen(name) + 1); /* a directory entry's name always fits */
    files[at].state = state;
    if (kept < room)
        ++kept;
}

/* The journal files of `address` in the folder: the first `room` by name
 * into `files` (their names alone), how many there are into `found`;
 * false when the folder cannot be read. */
bool listFolder(const StatePath& folder, unsigned address, OrvaneJournalFile* files, int room, int& found) {
    FolderEntries entries(folder.text);
    if (!entries.opened())
        return false;
    int kept = 0;
    found = 0;
    while (const char* name = entries.next()) {
        unsigned of = 0;
        const int state = stateOfName(folder.text, name, of);
        if (state < 0 || of != address)
            continue;
        ++found;
        keepInOrder(files, room, kept, name, state);
    }
    return true;
}

/* The folder and base name of a path, when the folder is the door's state
 * folder (compared resolved, so any spelling of it will do). A path whose
 * folder does not fit a path buffer is refused. */
bool inStateFolder(const char* path, StatePath& folder, const char*& base) {
    const char* slash = std::strrchr(path, '/');
    base = slash == nullptr ? path : slash + 1;
    StatePath dir;
    const size_t length = slash == nullptr ? 0 : slash == path ? 1 : size_t(slash - path);
    if (length >= sizeof dir.text)
        return false;
    if (slash == nullptr)
        std::memcpy(dir.text, ".", 2);
    else {
        std::memcpy(dir.text, path, length);
        dir.text[length] = '\0';
    }
    char given[PATH_MAX], ours[PATH_MAX];
    return fileSystem().realpath(dir.text, given) != nullptr && stateFolderOf(daemonDoor(), folder) &&
           fileSystem().realpath(folder.text, ours) != nullptr && std::strcmp(given, ours) == 0;
}

/* Removes what occupies a journal's name: a file, a symlink (never what
 * it points to), or a folder planted there with everything in it (never
 * following a symlink inside). */
bool removeOccupant(const char* path) {
    struct stat st {};
    if (fileSystem().lstat(path, &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        return fileSystem().unlink(path) == 0;
    return fileSystem().removeTree(path) == 0;
}

/* Maintenance locks held by beginRestore, by container number. Each entry
 * is touched only by the thread holding that container's update lock. */
HostLock gRestoreLocks[MAX_CONTAINERS];
unsigned gRestoreAddresses[MAX_CONTAINERS]; /* the container each holds */

/* The restore this thread holds for ci; resolving ci is a daemon call that
 * may fail, and the hold must be given back all the same. -1: none. */
int restoreNumberOf(ContainerInfo_t ci) {
    const int number = OrvaneInternal::containerNumber(ci);
    if (number >= 0)
        return number;
    const unsigned address = OrvaneInternal::addressWord(ci);
    for (int i = 0; i < MAX_CONTAINERS; ++i)
        if (gRestoreLocks[i].held() && gRestoreAddresses[i] == address)
            return i;
    return -1;
}

struct RecordContext {
    const Orvane& o;
    ContainerInfo_t ci;
};

/* Where the current layout keeps a journaled packet on its FRU. */
const char* homeNameOf(const RecordContext& at, const JournalPacket& packet) {
    const bool readable = packet.length > unsigned(kInstanceByte) || !isTemperatureTag(at.o, packet.tag);
    const int slot = readable ? salvageSlotOf(at.o, packet.tag, packet.payload) : -1;
    const int home = slot < 0 ? -1 : homeSegmentOf(at.ci, slot);
    return standardSegmentName(Orvane::DFRUSegment(home < 0 ? Orvane::SEG_FD : home));
}

} // namespace

int Orvane::listJournals(ContainerInfo_t ci, OrvaneJournalFile* files, int& count) {
    if ((files == nullptr && count > 0) || OrvaneInternal::containerNumber(ci) < 0)
        return FRU_INVALID_ARG;
    const int given = count;
    const int room = given < 0 ? 0 : given;
    StatePath folder;
    int found = 0;
    if (!stateFolderOf(daemonDoor(), folder) || !listFolder(folder, OrvaneInternal::addressWord(ci), files, room, found))
        return FRU_READ_FAILED;
    count = found;
    /* The names kept become paths in place; one too long for the caller's
     * path buffer fails the listing. */
    for (int i = 0; i < room && i < found; ++i) {
        StatePath path;
        if (!joinPath(folder.text, files[i].path, path.text, sizeof files[i].path))
            return FRU_READ_FAILED;
        std::memcpy(files[i].path, path.text, std::strlen(path.text) + 1);
    }
    return found > given ? FRU_BUFFER_TOO_SMALL : FRU_SUCCESS;
}

namespace {

/* A rewrite's journal: the packets it is to write, each in its segment. */
int readRewriteJournal(const char* path, OrvaneJournalRecordSink sink, void* context, unsigned& address) {
    RewriteJournal journal;
    if (!journal.read(path))
        return FRU_BAD_DATA;
    address = journal.address();
    const DecodedImage& wanted = journal.wanted();
    for (uint32_t s = 0; s < wanted.count(); ++s)
        for (uint32_t g = 0; g < wanted.sections()[s].segmentCount; ++g) {
            const OrvaneImageSegment& segment = wanted.sections()[s].segments[g];
            for (uint32_t p = 0; p < segment.packetCount; ++p) {
                OrvaneJournalRecord record{};
                std::memcpy(record.segment, segment.name, 2);
                std::memcpy(record.tag, segment.packets[p].tag.bytes, sizeof record.tag);
                record.length = segment.packets[p].length;
                record.payload = segment.packets[p].payload;
                sink(record, context);
            }
        }
    return FRU_SUCCESS;
}

} // namespace

int Orvane::readJournal(const char* path, OrvaneJournalRecordSink sink, void* context, unsigned& address) {
    if (path == nullptr || sink == nullptr)
        return FRU_INVALID_ARG;
    MigrationJournal journal;
    if (!journal.read(path))
        return readRewriteJournal(path, sink, context, address);
    address = journal.address();
    const RecordContext at{*this, ContainerInfo_t{uint8_t(address >> 24), uint8_t(address >> 16),
                                                  uint8_t(address >> 8), uint8_t(address)}};
    for (int i = 0; i < journal.packetCount(); ++i) {
        const JournalPacket& packet = journal.packet(i);
        OrvaneJournalRecord record{};
        std::memcpy(record.segment, homeNameOf(at, packet), 2);
        std::memcpy(record.tag, packet.tag.bytes, sizeof record.tag);
        record.length = packet.length;
        record.payload = packet.payload;
        sink(record, context);
    }
    return FRU_SUCCESS;
}

int Orvane::discardJournal(const char* path) {
    StatePath folder, file;
    const char* base = nullptr;
    unsigned address = 0;
    if (path == nullptr || !inStateFolder(path, folder, base) || stateOfName(folder.text, base, address) < 0)
        return FRU_INVALID_ARG;
    /* Not under a recovery of the same container in another process. */
    HostLock lock;
    if (!lock.acquire(daemonDoor(), address, kMaintenanceLock) || !joinPath(folder.text, base, file.text, sizeof file.text))
        return FRU_WRITE_FAILED;
    if (!removeOccupant(file.text) || !syncFolder(folder.text))
        return errno == ENOENT ? FRU_INVALID_ARG : FRU_WRITE_FAILED;
    count(Event::JournalDiscarded);
    return FRU_SUCCESS;
}

int Orvane::beginRestore(ContainerInfo_t ci) {
    const int number = OrvaneInternal::containerNumber(ci);
    if (number < 0)
        return FRU_INVALID_ARG;
    const int held = holdUpdates(ci, -1);
    if (held != FRU_SUCCESS)
        return held;
    /* The slot lock is taken before the maintenance lock, as an enumeration
     * takes them, never while holding it. */
    refreshContainerCache(ci);
    StatePath folder;
    const unsigned address = OrvaneInternal::addressWord(ci);
    HostLock& lock = gRestoreLocks[number];
    if (!stateFolderOf(daemonDoor(), folder) || !lock.acquire(daemonDoor(), address, kMaintenanceLock)) {
        releaseUpdates(ci);
        return lock.waitEnded() ? FRU_LOCK_TIMEOUT : FRU_BAD_PERMISSION;
    }
    struct stat st {};
    StatePath journal;
    const bool pending = containerFile(folder, address, kJournal, journal) && fileSystem().lstat(journal.text, &st) == 0;
    if (pending && !MigrationJournal::setAsideAt(folder, address, SetAsideReason::Superseded)) {
        lock.release();
        releaseUpdates(ci);
        return FRU_BAD_PERMISSION;
    }
    if (pending)
        countSetAside(SetAsideReason::Superseded);
    gRestoreAddresses[number] = address;
    return FRU_SUCCESS;
}

int Orvane::endRestore(ContainerInfo_t ci) {
    const int number = restoreNumberOf(ci);
    if (number < 0 || !gRestoreLocks[number].held())
        return FRU_INVALID_ARG;
    gRestoreLocks[number].release();
    refreshContainerCache(ci);
    return releaseUpdates(ci);
}
