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

bool HostLock::acquire(const char* door, unsigned address, const char* purpose) {
    release();
    StatePath folder, file;
    if (!stateFolderOf(door, folder) || !containerFile(folder, address, purpose, file))
        return false;
    const int fd = ::open(file.text, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    int rc;
    do
        rc = ::flock(fd, LOCK_EX);
    while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        ::close(fd);
        return false;
    }
    _fd = fd;
    return true;
}

void HostLock::release() {
    if (_fd < 0)
        return;
    ::close(_fd); /* drops the flock */
    _fd = -1;
}

} // namespace orvane
