/*
 * state_folder.cpp - the state folder (see state_folder.h).
 */
#include "state_folder.h"
#include "thread_heap.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "library_options.h"
#include "lock_failure.h"

namespace orvane {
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

/* The daemon's own name: the object its door names, else the door's text. */
bool appendDaemonName(StatePath& path, const char* door) {
    struct stat st {};
    if (::stat(door, &st) != 0)
        return appendDoorText(path, door);
    char name[64];
    std::snprintf(name, sizeof name, "/daemon-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                  static_cast<unsigned long long>(st.st_ino));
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

/* A folder others may write is trusted only when sticky: nobody else can
 * then rename or remove what this process keeps in it. */
bool trustedFolder(const struct stat& st) {
    return S_ISDIR(st.st_mode) && ((st.st_mode & S_IWOTH) == 0 || (st.st_mode & S_ISVTX) != 0);
}

bool isSymlink(const char* path) {
    struct stat st {};
    return ::lstat(path, &st) == 0 && S_ISLNK(st.st_mode);
}

/* Opens an existing folder, never through a symlink. -1 with errno. */
int openFolder(const char* path) {
    return ::open(path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

/* Makes path (whose parent exists) with `mode`, durable in its parent.
 * EEXIST when another process made it first. */
bool makeFolder(const char* path, unsigned mode) {
    if (::mkdir(path, 0700) != 0)
        return false;
    const int fd = openFolder(path);
    if (fd < 0)
        return false;
    struct stat st {};
    /* chmod only what this user made: never a folder swapped in meanwhile. */
    const bool made = ::fstat(fd, &st) == 0 && st.st_uid == geteuid() && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    const int error = made ? 0 : (errno != 0 ? errno : EPERM);
    ::close(fd);
    if (!made) {
        errno = error;
        return false;
    }
    StatePath parent;
    return parentOf(path, parent) && syncFolder(parent.text);
}

/* The folder at path, made with `mode` when missing (parents first, when
 * makeParents). Fails closed on a symlink, a non-folder or an untrusted
 * folder. */
bool ensureFolder(const char* path, unsigned mode, bool makeParents) {
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = openFolder(path);
        if (fd >= 0) {
            struct stat st {};
            const bool trusted = ::fstat(fd, &st) == 0 && trustedFolder(st);
            ::close(fd);
            return trusted ? true : failed(path, EPERM);
        }
        const int error = errno;
        if (error != ENOENT)
            return failed(path, error == ENOTDIR && isSymlink(path) ? ELOOP : error);
        StatePath parent;
        if (makeParents && parentOf(path, parent) && std::strcmp(parent.text, path) != 0 &&
            !ensureFolder(parent.text, 0755, true))
            return false;
        if (makeFolder(path, mode) || errno == EEXIST)
            continue;
        return failed(path, errno);
    }
    return failed(path, ELOOP);
}

bool resolveStateFolder(const char* door, StatePath& folder) {
    stateFolderSetting(folder.text, sizeof folder.text);
    if (folder.text[0] != '/')
        return failed(folder.text, EINVAL);
    if (!ensureFolder(folder.text, kSharedFolderMode, true))
        return false;
    if (!appendDaemonName(folder, door))
        return failed(folder.text, ENAMETOOLONG);
    return ensureFolder(folder.text, kSharedFolderMode, false);
}

/* The last folder this thread resolved, with what it was resolved from:
 * every lock asks for it. Kept for a second, so that a store replaced
 * under a running process (a new inode) is found within that time. */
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

bool stateFolderOf(const char* door, StatePath& folder) {
    if (door == nullptr)
        return failed("", EINVAL);
    ResolvedFolder* remembered = tResolved.get();
    if (remembered == nullptr)
        return resolveStateFolder(door, folder); /* nothing to remember it in */
    ResolvedFolder& last = *remembered;
    const unsigned generation = optionsGeneration();
    const time_t second = coarseSecond();
    if (last.valid && last.generation == generation && last.second == second &&
        std::strcmp(last.door.text, door) == 0) {
        std::memcpy(folder.text, last.folder.text, std::strlen(last.folder.text) + 1);
        return true;
    }
    last.valid = false;
    if (!resolveStateFolder(door, folder))
        return false;
    last.valid = setText(last.door, door) && setText(last.folder, folder.text);
    last.generation = generation;
    last.second = second;
    return true;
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
    const bool named = ::realpath(door, canonical) != nullptr;
    struct stat st {};
    if (named && ::stat(canonical, &st) == 0 && S_ISDIR(st.st_mode) && setText(bases[baseCount], canonical) &&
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
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace orvane
