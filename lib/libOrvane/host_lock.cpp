/*
 * host_lock.cpp - the host-wide container lock (see host_lock.h).
 */
#include "host_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "state_folder.h"

namespace orvane {

namespace {

int openLockFile(const char* door, unsigned address, const char* purpose) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        StatePath folder, file;
        if (!stateFolderOf(door, folder) || !containerFile(folder, address, purpose, file))
            return -1;
        // Close-on-exec keeps an executed program from inheriting the open file, which would keep
        // the flock alive after release().
        const int fd = ::open(file.text, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // O_CREAT makes a missing file, so ENOENT means a folder on the path is gone: the
        // remembered path can outlive it.
        if (fd >= 0 || errno != ENOENT)
            return fd;
        forgetStateFolder(); /* the folder went away: make it again */
    }
    return -1;
}

int lockFile(int fd, int how) {
    int rc;
    do
        rc = ::flock(fd, how);
    while (rc != 0 && errno == EINTR);
    return rc;
}

} // namespace

bool HostLock::acquire(const char* door, unsigned address, const char* purpose) {
    // A lock this object already holds is dropped first, even if the new one then fails; otherwise
    // its descriptor would be overwritten and leak.
    release();
    const int fd = openLockFile(door, address, purpose);
    if (fd < 0)
        return false;
    if (lockFile(fd, LOCK_EX) != 0) {
        ::close(fd);
        return false;
    }
    _fd = fd;
    return true;
}

HostLock::Attempt HostLock::tryAcquire(const char* door, unsigned address, const char* purpose) {
    release();
    const int fd = openLockFile(door, address, purpose);
    if (fd < 0)
        return Attempt::Unavailable;
    if (lockFile(fd, LOCK_EX | LOCK_NB) != 0) {
        // Read before close(), which may change errno.
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Attempt::Busy : Attempt::Unavailable;
    }
    _fd = fd;
    return Attempt::Acquired;
}

void HostLock::release() {
    if (_fd < 0)
        return;
    ::close(_fd); /* drops the flock */
    // Makes a repeated release, such as the destructor's, do nothing instead of closing a number
    // since reused.
    _fd = -1;
}

} // namespace orvane
