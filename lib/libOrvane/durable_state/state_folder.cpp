/*
 * state_folder.cpp - the state folder (see state_folder.h).
 */
#include "state_folder.h"
#include "file_system.h"
#include "thread_heap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library_options.h"
#include "lock_failure.h"

namespace orvane {

const char kDaemonFolderPrefix[] = "door-key-";
const char kDoorRecordName[] = "door";
const char kLockFileName[] = "locks";

namespace {

bool appendText(StatePath& path, const char* text) {
    const size_t used = std::strlen(path.text);
    const size_t more = std::strlen(text);
    if (used + more >= sizeof path.text)
        return false;
    std::memcpy(path.text + used, text, more + 1);
    return true;
}

bool setText(StatePath& path, const char* text) {
    path.text[0] = '\0';
    return appendText(path, text);
}

bool failed(const char* path, int error) {
    notePathFailure(path, error);
    errno = error;
    return false;
}

bool plainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

/* "door-" and the door's text escaped: one path component ("." and ".."
 * cannot arise behind the prefix). */
bool appendDoorText(StatePath& path, const char* door) {
    if (!appendText(path, "/door-"))
        return false;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(door); *c != '\0'; ++c) {
        char piece[4] = {char(*c), '\0'};
        if (!plainByte(*c))
            std::snprintf(piece, sizeof piece, "%%%02X", unsigned(*c));
        if (!appendText(path, piece))
            return false;
    }
    return true;
}

/* The name of a door's folder: a digest of its canonical path (a path may
 * be longer than a file name), the path itself recorded inside. FNV-1a,
 * 64 bits: two paths of one digest are told apart by the record. */
bool appendDaemonName(StatePath& path, const StatePath& canonical) {
    uint64_t digest = 14695981039346656037ull;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(canonical.text); *c != '\0'; ++c)
        digest = (digest ^ *c) * 1099511628211ull;
    char name[32];
    std::snprintf(name, sizeof name, "/%s%016llx", kDaemonFolderPrefix, static_cast<unsigned long long>(digest));
    return appendText(path, name);
}

/* The folder holding path's last component. */
bool parentOf(const char* path, StatePath& parent) {
    if (!setText(parent, path))
        return false;
    char* slash = std::strrchr(parent.text, '/');
    if (slash == nullptr)
        return false;
    if (slash == parent.text)
        slash[1] = '\0';
    else
        *slash = '\0';
    return true;
}

/* A folder is trusted when it is root's or this user's (its owner may
 * remove or replace anything in it, sticky or not), and, when others may
 * write it, sticky: nobody else can then rename or remove what this
 * process keeps in it. */
bool trustedFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && (st.st_uid == 0 || st.st_uid == geteuid()) &&
           ((st.st_mode & (S_IWGRP | S_IWOTH)) == 0 || (st.st_mode & S_ISVTX) != 0);
}

/* Appends one component, resolving it when it exists; `exists` turns
 * false for good at the first that does not. */
bool appendComponent(StatePath& path, const char* component, size_t length, bool& exists) {
    if (length == 1 && component[0] == '.')
        return true;
    if (length == 2 && component[0] == '.' && component[1] == '.') {
        char* slash = std::strrchr(path.text, '/');
        if (slash != nullptr)
            slash[slash == path.text ? 1 : 0] = '\0';
        return true;
    }
    const size_t used = std::strlen(path.text);
    const bool root = used == 1;
    if (used + length + 2 > sizeof path.text)
        return false;
    if (!root)
        path.text[used] = '/';
    std::memcpy(path.text + used + (root ? 0 : 1), component, length);
    path.text[used + (root ? 0 : 1) + length] = '\0';
    char resolved[PATH_MAX];
    if (exists && fileSystem().realpath(path.text, resolved) != nullptr)
        return setText(path, resolved);
    exists = false;
    return true;
}

bool isSymlink(const char* path) {
    struct stat st {};
    return fileSystem().lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

/* Opens an existing folder, never through a symlink. -1 with errno. */
int openFolder(const char* path) {
    return fileSystem().open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/* Writes `text` whole as the file `name` inside the open folder `dir`,
 * durably, never over anything there. */
bool writeRecordFile(int dir, const char* name, const char* text, unsigned mode) {
    const int fd = fileSystem().openat(dir, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const size_t length = std::strlen(text);
    const bool written = fileSystem().write(fd, text, length) == ssize_t(length) && fileSystem().fchmod(fd, mode) == 0 && fileSystem().fsync(fd) == 0;
    fileSystem().close(fd);
    if (!written)
        fileSystem().unlinkat(dir, name, 0);
    return written;
}

/* Fills the folder just made at `path` (this user's alone, mode 0700):
 * with `door`, the door's record and the lock file; then gives it `mode`,
 * durably. Half filled (no room, say), it is emptied and removed. */
bool fillNewFolder(const char* path, unsigned mode, const char* door) {
    const int fd = openFolder(path);
    if (fd < 0)
        return false;
    struct stat st {};
    /* chmod only what this user made: never a folder swapped in meanwhile.
     * A process (or thread) of this user that found the folder may have
     * made the record or the lock file first, and may lock in that file
     * already: it is used as it is, never removed. */
    bool madeRecord = false, madeLock = false;
    const bool made =
        fileSystem().fstat(fd, &st) == 0 && st.st_uid == geteuid() &&
        (door == nullptr ||
         (((madeRecord = writeRecordFile(fd, kDoorRecordName, door, 0644)) || errno == EEXIST) &&
          ((madeLock = writeRecordFile(fd, kLockFileName, "", kLockFileMode)) || errno == EEXIST))) &&
        fileSystem().fchmod(fd, mode) == 0 && fileSystem().fsync(fd) == 0;
    const int error = made ? 0 : (errno != 0 ? errno : EPERM);
    if (!made && st.st_uid == geteuid()) {
        /* Half made (no room, say): not left closed to everyone else. */
        if (madeRecord)
            fileSystem().unlinkat(fd, kDoorRecordName, 0);
        if (madeLock)
            fileSystem().unlinkat(fd, kLockFileName, 0);
        fileSystem().rmdir(path); /* fails while another's file is in it */
    }
    fileSystem().close(fd);
    errno = error;
    return made;
}

/* A name beside `path` for the daemon folder being made: hidden from the
 * scans of daemon folders (they match the folders' prefixes), and this
 * process's own. */
bool makingName(const char* path, StatePath& making) {
    StatePath parent;
    const char* base = std::strrchr(path, '/');
    if (base == nullptr || !parentOf(path, parent))
        return false;
    static unsigned counter = 0;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    char suffix[96];
    std::snprintf(suffix, sizeof suffix, "/.making-%s-%ld-%u-%ld", base + 1, long(getpid()),
                  __atomic_add_fetch(&counter, 1, __ATOMIC_RELAXED), long(now.tv_nsec));
    return setText(making, parent.text) && appendText(making, std::strcmp(parent.text, "/") == 0 ? suffix + 1 : suffix);
}

/* Renames a filled folder to `to`, never over a folder there. Where the
 * file system cannot be asked that, a plain rename still never replaces a
 * daemon folder: each is born holding its files, and rename(2) replaces
 * only an empty one. */
bool renameNoReplace(const char* from, const char* to) {
    if (fileSystem().renameNoReplace(from, to) == 0)
        return true;
    return errno == EINVAL && fileSystem().rename(from, to) == 0;
}

/* Makes path (whose parent exists) with `mode`, durable in its parent;
 * EEXIST when another process made it first. A daemon's folder (`door`)
 * is filled under a name of its own, then renamed into place, never over
 * anything: another process sees it whole, its door's record and its lock
 * file in it, or not at all. Made in place, a second process could take
 * the half-made folder for its own and make a lock file of its own, which
 * the first then removes as half made: two lock files, and the lock
 * excludes nothing. */
bool makeFolder(const char* path, unsigned mode, const char* door) {
    StatePath making;
    if (door == nullptr) {
        if (fileSystem().mkdir(path, 0700) != 0 || !fillNewFolder(path, mode, nullptr))
            return false;
    } else {
        if (!makingName(path, making))
            return failed(path, ENAMETOOLONG);
        if (fileSystem().mkdir(making.text, 0700) != 0 || !fillNewFolder(making.text, mode, door))
            return false;
        if (!renameNoReplace(making.text, path)) {
            const int error = errno == ENOTEMPTY ? EEXIST : errno;
            const int fd = openFolder(making.text);
            if (fd >= 0) {
                fileSystem().unlinkat(fd, kDoorRecordName, 0);
                fileSystem().unlinkat(fd, kLockFileName, 0);
                fileSystem().close(fd);
            }
            fileSystem().rmdir(making.text);
            errno = error;
            return false;
        }
    }
    StatePath parent;
    return parentOf(path, parent) && syncFolder(parent.text);
}

/* Whether the daemon folder open at `fd` is the door's: its record names
 * the door (one made by an earlier version without a record gets it). */
bool recordsDoor(int fd, const char* door) {
    char held[PATH_MAX + 1];
    const int record = fileSystem().openat(fd, kDoorRecordName, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (record < 0)
        return errno == ENOENT && (writeRecordFile(fd, kDoorRecordName, door, 0644) || errno == EEXIST);
    const ssize_t got = fileSystem().read(record, held, sizeof held - 1);
    fileSystem().close(record);
    if (got < 0)
        return false;
    held[got] = '\0';
    return std::strcmp(held, door) == 0;
}

/* The folder at path, made with `mode` when missing (parents first, when
 * makeParents; not at all unless `create`). With `door`, a daemon's
 * folder, which must record that door. Fails closed on a symlink, a
 * non-folder, an untrusted folder, or another door's. */
bool ensureFolder(const char* path, unsigned mode, bool makeParents, bool create, const char* door = nullptr) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = openFolder(path);
        if (fd >= 0) {
            struct stat st {};
            const bool trusted = fileSystem().fstat(fd, &st) == 0 && trustedFolder(st);
            const bool ours = trusted && (door == nullptr || recordsDoor(fd, door));
            fileSystem().close(fd);
            return ours ? true : failed(path, trusted ? EEXIST : EPERM);
        }
        const int error = errno;
        if (error != ENOENT || !create)
            return failed(path, error == ENOTDIR && isSymlink(path) ? ELOOP : error);
        StatePath parent;
        if (makeParents && parentOf(path, parent) && std::strcmp(parent.text, path) != 0 &&
            !ensureFolder(parent.text, 0755, true, true))
            return false;
        if (makeFolder(path, mode, door) || errno == EEXIST)
            continue;
        return failed(path, errno);
    }
    return failed(path, ELOOP);
}

bool resolveStateFolder(const char* door, StatePath& folder, bool create) {
    stateFolderSetting(folder.text, sizeof folder.text);
    if (folder.text[0] != '/')
        return failed(folder.text, EINVAL);
    if (!ensureFolder(folder.text, kSharedFolderMode, true, create))
        return false;
    StatePath canonical;
    if (!canonicalDoor(door, canonical))
        return failed(door, ENAMETOOLONG);
    if (!appendDaemonName(folder, canonical))
        return failed(folder.text, ENAMETOOLONG);
    return ensureFolder(folder.text, kSharedFolderMode, false, create, canonical.text);
}

/* The last folder this thread resolved, with what it was resolved from:
 * every lock asks for it. Kept for a second, so that a symlink of the
 * door turned elsewhere under a running process is followed within that
 * time. */
struct ResolvedFolder {
    bool valid = false;
    unsigned generation = 0;
    time_t second = 0;
    StatePath door, folder;
};

thread_local ThreadHeap<ResolvedFolder> tResolved;

time_t coarseSecond() {
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
    return now.tv_sec;
}

} // namespace

bool stateFolderOf(const char* door, StatePath& folder, bool forWriting) {
    if (door == nullptr)
        return failed("", EINVAL);
    /* An unprivileged look makes nothing: what it made would be its own,
     * and root could not trust it (root makes it, or the first writer). */
    const bool create = forWriting || geteuid() == 0;
    ResolvedFolder* remembered = tResolved.get();
    if (remembered == nullptr)
        return resolveStateFolder(door, folder, create); /* nothing to remember it in */
    ResolvedFolder& last = *remembered;
    const unsigned generation = optionsGeneration();
    const time_t second = coarseSecond();
    if (last.valid && last.generation == generation && last.second == second &&
        std::strcmp(last.door.text, door) == 0) {
        std::memcpy(folder.text, last.folder.text, std::strlen(last.folder.text) + 1);
        return true;
    }
    last.valid = false;
    if (!resolveStateFolder(door, folder, create))
        return false;
    last.valid = setText(last.door, door) && setText(last.folder, folder.text);
    last.generation = generation;
    last.second = second;
    return true;
}

bool canonicalDoor(const char* door, StatePath& canonical) {
    char resolved[PATH_MAX];
    if (fileSystem().realpath(door, resolved) != nullptr)
        return setText(canonical, resolved);
    /* Gone or never there: the part that exists resolved, the rest as
     * written less ".", ".." and repeated or trailing slashes. */
    if (door[0] == '/')
        setText(canonical, "/");
    else if (fileSystem().getcwd(canonical.text, sizeof canonical.text) == nullptr)
        return false;
    bool exists = true;
    for (const char* at = door; *at != '\0';) {
        while (*at == '/')
            ++at;
        const char* end = at;
        while (*end != '\0' && *end != '/')
            ++end;
        if (end > at && !appendComponent(canonical, at, size_t(end - at), exists))
            return false;
        at = end;
    }
    return true;
}

bool inodeFolderOf(const char* door, StatePath& folder) {
    struct stat st {};
    if (fileSystem().stat(door, &st) != 0)
        return false;
    stateFolderSetting(folder.text, sizeof folder.text);
    char name[64];
    std::snprintf(name, sizeof name, "/daemon-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
    return folder.text[0] == '/' && appendText(folder, name);
}

void forgetStateFolder() {
    if (ResolvedFolder* last = tResolved.peek())
        last->valid = false;
}

bool containerFile(const StatePath& folder, unsigned address, const char* suffix, StatePath& file) {
    char name[16];
    std::snprintf(name, sizeof name, "/%08X", address);
    return setText(file, folder.text) && appendText(file, name) && appendText(file, suffix);
}

namespace {

/* The per-user base earlier versions used for a caller other than root. */
bool userStateBase(StatePath& base) {
    const char* xdg = ::secure_getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/')
        return setText(base, xdg) && appendText(base, "/orvane");
    const char* home = ::secure_getenv("HOME");
    return home != nullptr && home[0] == '/' && setText(base, home) && appendText(base, "/.local/state/orvane");
}

bool listed(const StatePath* folders, int count, const char* candidate) {
    for (int i = 0; i < count; ++i)
        if (std::strcmp(folders[i].text, candidate) == 0)
            return true;
    return false;
}

} // namespace

int legacyStateFolders(const char* door, const StatePath& current, StatePath* folders, int room) {
    StatePath bases[3];
    int baseCount = 0;
    stateFolderSetting(bases[0].text, sizeof bases[0].text);
    if (bases[0].text[0] == '/')
        ++baseCount;
    char canonical[PATH_MAX];
    const bool named = fileSystem().realpath(door, canonical) != nullptr;
    struct stat st {};
    if (named && fileSystem().stat(canonical, &st) == 0 && S_ISDIR(st.st_mode) && setText(bases[baseCount], canonical) &&
        appendText(bases[baseCount], "/.orvane-state"))
        ++baseCount;
    if (geteuid() != 0 && userStateBase(bases[baseCount]))
        ++baseCount;
    const char* spellings[2] = {door, named && std::strcmp(canonical, door) != 0 ? canonical : nullptr};
    int count = 0;
    StatePath candidate;
    for (int b = 0; b < baseCount; ++b)
        for (const char* spelling : spellings)
            if (spelling != nullptr && count < room && setText(candidate, bases[b].text) &&
                appendDoorText(candidate, spelling) && std::strcmp(candidate.text, current.text) != 0 &&
                !listed(folders, count, candidate.text))
                std::memcpy(folders[count++].text, candidate.text, std::strlen(candidate.text) + 1);
    return count;
}

bool syncFolder(const char* folder) {
    const int fd = fileSystem().open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = fileSystem().fsync(fd) == 0;
    fileSystem().close(fd);
    return synced;
}

} // namespace orvane
