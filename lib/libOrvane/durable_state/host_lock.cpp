/*
 * host_lock.cpp - the host-wide container locks (see host_lock.h).
 */
#include "host_lock.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>

#include "file_system.h"
#include "library_options.h"
#include "lock_wait.h"

#include "lock_failure.h"
#include "thread_heap.h"
#include "state_folder.h"

namespace orvane {

const char kUpdateLock[] = ".update.lock";
const char kMaintenanceLock[] = ".maintenance.lock";

namespace {

/* One descriptor per daemon a process uses; a process that uses more
 * daemons than this cannot lock the later ones (EMFILE, noted). */
constexpr int kLockFiles = 1024;

/* Counts forks: a descriptor opened before the latest one is the parent's. */
std::atomic<unsigned> gForks{0};

struct LockFile {
    StatePath path;
    int fd = -1;
    unsigned fork = 0;
};

struct LockFiles {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER; /* guards the table */
    LockFile files[kLockFiles];
    int count = 0;
};

LockFiles gLockFiles;

/* Opens the daemon's lock file, making it for any user when missing (a
 * folder an earlier version made without one). Made by this call: 0666 by
 * fchmod (umasks differ). Found: it must be a plain file of one link,
 * never a symlink, owned by root or this user (another user's could be
 * replaced by its owner under the locks held in it), and is used as it
 * is. */
int openLockFile(const char* path) {
    int fd = fileSystem().open(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        if (fileSystem().fchmod(fd, kLockFileMode) != 0) {
            const int error = errno;
            fileSystem().close(fd);
            errno = error;
            return -1;
        }
        return fd;
    }
    if (errno != EEXIST)
        return -1;
    fd = fileSystem().open(path, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fileSystem().fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink != 1 ||
        (st.st_uid != 0 && st.st_uid != geteuid())) {
        fileSystem().close(fd);
        errno = EPERM;
        return -1;
    }
    return fd;
}

/* This process's descriptor of the lock file at path: the table's entry,
 * opened on first use, and again in a forked child. -1 when it cannot be. */
int descriptorOf(const StatePath& path, unsigned& index, unsigned& fork) {
    LockFiles& t = gLockFiles;
    pthread_mutex_lock(&t.lock);
    const unsigned now = gForks.load(std::memory_order_relaxed);
    int found = -1;
    for (int i = 0; i < t.count && found < 0; ++i)
        if (std::strcmp(t.files[i].path.text, path.text) == 0)
            found = i;
    if (found < 0 && t.count == kLockFiles) {
        pthread_mutex_unlock(&t.lock);
        errno = EMFILE;
        return -1;
    }
    if (found < 0) {
        found = t.count;
        std::memcpy(t.files[found].path.text, path.text, std::strlen(path.text) + 1);
    }
    LockFile& file = t.files[found];
    if (file.fd < 0 || file.fork != now) {
        const int fd = openLockFile(path.text);
        if (fd < 0) {
            const int error = errno;
            pthread_mutex_unlock(&t.lock);
            errno = error;
            return -1;
        }
        file.fd = fd;
        file.fork = now;
        if (found == t.count)
            ++t.count;
    }
    index = unsigned(found);
    fork = file.fork;
    const int fd = file.fd;
    pthread_mutex_unlock(&t.lock);
    return fd;
}

/* Counts lock files found taken away (retire): a thread's remembered
 * descriptor from before is looked up again. */
std::atomic<unsigned> gRetired{0};

/* The table's descriptor of a site found unlinked is given up, unless a
 * thread has given it up already; it stays open (see lockByte). */
void retire(const LockSite& site) {
    LockFiles& t = gLockFiles;
    pthread_mutex_lock(&t.lock);
    LockFile& file = t.files[site.file];
    if (file.fd == site.fd && file.fork == site.fork) {
        file.fd = -1;
        gRetired.fetch_add(1, std::memory_order_relaxed);
    }
    pthread_mutex_unlock(&t.lock);
}

/* A thread's last lock file, for the locks of one door in a row. */
struct RecentFile {
    StatePath folder;
    int fd = -1;
    unsigned index = 0, fork = 0, retired = 0;
};

thread_local ThreadHeap<RecentFile> tRecent;

int purposeIndex(const char* purpose) {
    if (std::strcmp(purpose, kUpdateLock) == 0)
        return 0;
    if (std::strcmp(purpose, ".maintenance.lock") == 0)
        return 1;
    return -1;
}

/* How often a byte another process holds is asked for again. */
constexpr int kFilePollMs = 2;

/* How long a line byte may stay held while its byte stays free before the
 * waiter behind takes its holder for stopped: a waiter that runs takes a
 * free byte within one poll. */
constexpr long long kStalledLineMs = 50;

long long monotonicMs() {
    struct timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

int setLock(int fd, short type, off_t offset, bool wait) {
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = offset;
    lock.l_len = 1;
    int rc;
    do
        rc = fileSystem().lockRange(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock);
    while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

namespace {

/* The thread's remembered descriptor of the lock file in `folder`, looked
 * up again after a fork, a retirement, or for another folder. False: the
 * lock file that failed in `file`, errno set. */
bool rememberLockFile(const StatePath& folder, RecentFile& recent, StatePath& file) {
    const unsigned retired = gRetired.load(std::memory_order_relaxed);
    if (recent.fd >= 0 && recent.fork == gForks.load(std::memory_order_relaxed) && recent.retired == retired &&
        std::strcmp(recent.folder.text, folder.text) == 0)
        return true;
    std::memcpy(file.text, folder.text, std::strlen(folder.text) + 1);
    if (std::strlen(file.text) + 1 + std::strlen(kLockFileName) >= sizeof file.text) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::strcat(file.text, "/");
    std::strcat(file.text, kLockFileName);
    recent.fd = descriptorOf(file, recent.index, recent.fork);
    if (recent.fd < 0)
        return false;
    std::memcpy(recent.folder.text, folder.text, std::strlen(folder.text) + 1);
    recent.retired = retired;
    return true;
}

} // namespace

bool lockSiteOf(const char* door, unsigned address, const char* purpose, LockSite& site, bool forWriting) {
    const int purposeAt = purpose == nullptr ? -1 : purposeIndex(purpose);
    if (purposeAt < 0) {
        notePathFailure(purpose == nullptr ? "" : purpose, EINVAL);
        return false;
    }
    RecentFile unremembered; /* when the thread's cannot be allocated */
    RecentFile* remembered = tRecent.get();
    RecentFile& recent = remembered != nullptr ? *remembered : unremembered;
    for (int tries = 1;; ++tries) {
        StatePath folder, file;
        if (!stateFolderOf(door, folder, forWriting))
            return false;
        if (rememberLockFile(folder, recent, file))
            break;
        const int error = errno;
        forgetStateFolder(); /* the folder may have gone: resolve it again */
        /* Taken away by a prune since this thread resolved it: made anew
         * by the next resolution (or another thread's, lockByte). */
        if (error == ENOENT && tries == 1)
            continue;
        notePathFailure(file.text[0] != '\0' ? file.text : folder.text, error);
        return false;
    }
    site.fd = recent.fd;
    site.file = recent.index;
    site.fork = recent.fork;
    site.offset = off_t(address) * 2 + purposeAt;
    site.door = door;
    site.address = address;
    site.purpose = purpose;
    site.forWriting = forWriting;
    return true;
}

namespace {

/* Whether the site's open file is the one linked at its lock file's name. */
bool linkedAtName(const LockSite& site) {
    struct stat open {}, named {};
    return fileSystem().fstat(site.fd, &open) == 0 && open.st_nlink > 0 && fileSystem().stat(lockFilePath(site), &named) == 0 &&
           open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

/* How often a lock file found taken away is looked for again before the
 * lock fails: each look finds the folder made anew, so losing it again
 * means another prune meanwhile. */
constexpr int kRenewals = 3;

} // namespace

LockResult lockByte(LockSite& site, bool exclusive, bool wait) {
    for (int renewal = 0;; ++renewal) {
        if (setLock(site.fd, exclusive ? F_WRLCK : F_RDLCK, site.offset, wait) != 0)
            return !wait && (errno == EAGAIN || errno == EACCES) ? LockResult::Busy : LockResult::Failed;
        if (linkedAtName(site))
            return LockResult::Acquired;
        setLock(site.fd, F_UNLCK, site.offset, false);
        retire(site);
        forgetStateFolder(); /* its folder may be gone too: made again */
        LockSite renewed;
        if (renewal == kRenewals ||
            !lockSiteOf(site.door, site.address, site.purpose, renewed, site.forWriting)) {
            errno = ESTALE;
            return LockResult::Failed;
        }
        site = renewed;
    }
}

LockSite lineOf(const LockSite& site) {
    LockSite line = site;
    line.offset = kLineBase + site.offset;
    return line;
}

bool heldElsewhere(const LockSite& site) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = site.offset;
    lock.l_len = 1;
    return fileSystem().lockRange(site.fd, F_OFD_GETLK, &lock) != 0 || lock.l_type != F_UNLCK;
}

namespace {

enum class Place { First, PastStalled, WaitEnded, Failed };

/* Waits to be first in line for the site: its line byte held (First), or
 * the line's holder found stalled (PastStalled: the byte stayed free
 * kStalledLineMs under its hold). */
Place takeLine(const LockSite& site, const LockSite& line, LockWait& wait) {
    long long freeSince = -1;
    for (;;) {
        /* The line orders waiters only: a line byte of a file taken away
         * costs its order, never an exclusion. */
        if (setLock(line.fd, F_WRLCK, line.offset, false) == 0)
            return Place::First;
        if (errno != EAGAIN && errno != EACCES)
            return Place::Failed;
        if (heldElsewhere(site))
            freeSince = -1;
        else if (freeSince < 0)
            freeSince = monotonicMs();
        else if (monotonicMs() - freeSince >= kStalledLineMs)
            return Place::PastStalled;
        if (!wait.again(kFilePollMs))
            return Place::WaitEnded;
    }
}

} // namespace

LockResult lockByteInTurn(LockSite& site, std::optional<LockWait>& wait, int milliseconds) {
    const LockSite line = lineOf(site);
    /* Nobody in line: the byte is had at once when free. */
    if (!heldElsewhere(line)) {
        const LockResult r = lockByte(site, true, false);
        if (r != LockResult::Busy)
            return r;
    }
    if (!wait)
        wait.emplace(milliseconds);
    const Place place = takeLine(site, line, *wait);
    if (place == Place::WaitEnded || place == Place::Failed)
        return place == Place::Failed ? LockResult::Failed : LockResult::Busy;
    LockResult r = lockByte(site, true, false);
    while (r == LockResult::Busy && wait->again(kFilePollMs))
        r = lockByte(site, true, false);
    if (place == Place::First) {
        const int error = errno;
        setLock(line.fd, F_UNLCK, line.offset, false); /* the next in line may stand there now */
        errno = error;
    }
    return r;
}

const char* lockFilePath(const LockSite& site) {
    return gLockFiles.files[site.file].path.text; /* set once, before the site is handed out */
}

void unlockByte(const LockSite& site) {
    if (site.fd >= 0 && site.fork == gForks.load(std::memory_order_relaxed))
        setLock(site.fd, F_UNLCK, site.offset, false);
}

} // namespace orvane

/* ---- HostLock: the byte, with in-process exclusion ---------------------- */

namespace orvane {
namespace {

/* The bytes HostLocks of this process hold: a request waits here for the
 * process's own holders before it asks the file, since the file cannot
 * tell this process's holders apart. */
struct HeldByte {
    unsigned file;
    off_t offset;
    bool exclusive;
    bool asking; /* the first holder is still asking the file */
    int holders;
};

constexpr int kHeldBytes = 256;

struct HeldBytes {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    pthread_cond_t changed = PTHREAD_COND_INITIALIZER;
    HeldByte bytes[kHeldBytes] = {};
    int count = 0;
};

HeldBytes gHeld;

void dropHeld(HeldByte* held) {
    *held = gHeld.bytes[--gHeld.count];
    pthread_cond_broadcast(&gHeld.changed);
}

HeldByte* findHeld(const LockSite& site) {
    for (int i = 0; i < gHeld.count; ++i)
        if (gHeld.bytes[i].file == site.file && gHeld.bytes[i].offset == site.offset)
            return &gHeld.bytes[i];
    return nullptr;
}

/* How long a blocked try lasts before the waiter looks for a signal. */
constexpr int kSliceMs = 10;

/* Waits (under gHeld.lock) until this process holds the byte in no way
 * that conflicts, within `wait` (made on first need). False: the wait
 * ended first. */
bool waitForOwnHolders(const LockSite& site, bool exclusive, std::optional<LockWait>& wait, int milliseconds) {
    for (;;) {
        const HeldByte* held = findHeld(site);
        if (held == nullptr || (!exclusive && !held->exclusive && !held->asking))
            return true;
        if (!wait)
            wait.emplace(milliseconds);
        const struct timespec until = wait->tryUntil(kSliceMs);
        if (pthread_cond_timedwait(&gHeld.changed, &gHeld.lock, &until) == ETIMEDOUT &&
            !wait->again(0))
            return false;
    }
}

/* Asks the file for the byte, polling within `wait` while another process
 * holds it: a lock request neither times out nor (under SA_RESTART) ends
 * on a signal by itself. */
LockResult askFile(LockSite& site, bool exclusive, std::optional<LockWait>& wait, int milliseconds) {
    LockResult r = lockByte(site, exclusive, false);
    while (r == LockResult::Busy) {
        if (!wait)
            wait.emplace(milliseconds);
        if (!wait->again(kFilePollMs))
            return LockResult::Busy;
        r = lockByte(site, exclusive, false);
    }
    return r;
}

} // namespace

/* The lock a purpose names, for the failure report. */
static const char* lockName(const char* purpose) {
    return purpose != nullptr && std::strcmp(purpose, kUpdateLock) == 0 ? "update" : "maintenance";
}

HostLock::Attempt HostLock::take(const char* door, unsigned address, const char* purpose, bool exclusive,
                                 int milliseconds) {
    std::optional<LockWait> wait;
    const Attempt got = takeOnce(door, address, purpose, exclusive, wait, milliseconds);
    /* A wait that ended (timed out, or a signal) is a failure of the
     * lock asked for; a try or a reader's short shared wait is not. */
    const bool waitEnded = got == Attempt::Busy && exclusive && milliseconds != 0 && wait && wait->error() != 0;
    _waitEnded = waitEnded;
    if (waitEnded)
        notePathFailure(lockFilePath(_site), wait->error());
    if (got == Attempt::Unavailable || waitEnded)
        noteLockFailure(lockName(purpose));
    return got;
}

HostLock::Attempt HostLock::takeOnce(const char* door, unsigned address, const char* purpose, bool exclusive,
                                     std::optional<LockWait>& wait, int milliseconds) {
    release();
    LockSite site;
    /* A shared hold is a reader's: an unprivileged reader that comes first
     * makes no folder (root, or a writer, makes it), so that it does not
     * own what every other user must trust. */
    if (!lockSiteOf(door, address, purpose, site, exclusive))
        return Attempt::Unavailable;
    _site = site; /* named by a failure report; held only once _held */
    pthread_mutex_lock(&gHeld.lock);
    if (!waitForOwnHolders(site, exclusive, wait, milliseconds)) {
        pthread_mutex_unlock(&gHeld.lock);
        return Attempt::Busy;
    }
    HeldByte* shared = findHeld(site);
    if (shared == nullptr) {
        /* First holder in this process: the file decides, asked without
         * the table's lock (a wait for another process must not stop this
         * one's releases); others of this process wait meanwhile. */
        if (gHeld.count == kHeldBytes) {
            pthread_mutex_unlock(&gHeld.lock);
            notePathFailure(lockFilePath(site), EMFILE);
            return Attempt::Unavailable;
        }
        gHeld.bytes[gHeld.count++] = HeldByte{site.file, site.offset, exclusive, true, 0};
        pthread_mutex_unlock(&gHeld.lock);
        const LockResult r = askFile(site, exclusive, wait, milliseconds);
        const int error = errno;
        pthread_mutex_lock(&gHeld.lock);
        shared = findHeld(site);
        if (r != LockResult::Acquired) {
            dropHeld(shared);
            pthread_mutex_unlock(&gHeld.lock);
            if (r == LockResult::Failed)
                notePathFailure(lockFilePath(site), error);
            return r == LockResult::Busy ? Attempt::Busy : Attempt::Unavailable;
        }
        shared->asking = false;
        pthread_cond_broadcast(&gHeld.changed);
    }
    ++shared->holders;
    pthread_mutex_unlock(&gHeld.lock);
    _site = site;
    _held = true;
    _exclusive = exclusive;
    return Attempt::Acquired;
}

bool HostLock::acquire(const char* door, unsigned address, const char* purpose) {
    return take(door, address, purpose, true, updateLockWaitSetting()) == Attempt::Acquired;
}

HostLock::Attempt HostLock::tryAcquire(const char* door, unsigned address, const char* purpose) {
    return take(door, address, purpose, true, 0);
}

HostLock::Attempt HostLock::acquireShared(const char* door, unsigned address, const char* purpose,
                                          int milliseconds) {
    return take(door, address, purpose, false, milliseconds < 0 ? 0 : milliseconds);
}

void HostLock::release() {
    if (!_held)
        return;
    _held = false;
    if (_site.fork != gForks.load(std::memory_order_relaxed))
        return; /* the parent's hold, seen from a forked child: the parent keeps it */
    pthread_mutex_lock(&gHeld.lock);
    HeldByte* held = findHeld(_site);
    if (held != nullptr && --held->holders == 0) {
        unlockByte(_site);
        dropHeld(held);
    }
    pthread_mutex_unlock(&gHeld.lock);
}

/* ---- Fork (process_fork.cpp) --------------------------------------------- */

void holdLockFilesForFork() { pthread_mutex_lock(&gLockFiles.lock); }

void releaseLockFilesAfterFork() { pthread_mutex_unlock(&gLockFiles.lock); }

/* The parent's descriptors are closed: an open-file-description lock lives
 * as long as any descriptor of the description, so a child keeping them
 * would keep the parent's locks alive after the parent. The child opens
 * its own on its first lock. It holds none of the bytes its parent's
 * threads held, and none of its own holds survive (held by the parent). */
void forgetHostLocksInChild() {
    for (int i = 0; i < gLockFiles.count; ++i)
        if (gLockFiles.files[i].fd >= 0) {
            fileSystem().close(gLockFiles.files[i].fd);
            gLockFiles.files[i].fd = -1;
        }
    gForks.fetch_add(1, std::memory_order_relaxed);
    pthread_mutex_init(&gHeld.lock, nullptr);
    pthread_cond_init(&gHeld.changed, nullptr);
    gHeld.count = 0;
}

} // namespace orvane
