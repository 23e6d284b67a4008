/*
 * host_lock.h - an exclusive advisory lock on one container, shared by every
 * process on the host that uses the same daemon door and state folder
 * (state_folder.h).
 *
 * The lock is a flock(2) on "<address><purpose>" in the state folder: it
 * belongs to the open file, so two locks taken in one process exclude each
 * other as two processes do, and a process that dies releases it. The file
 * is opened for each acquisition and closed on release: no descriptor is
 * kept between calls. The files are never removed (removal would let two
 * holders lock different files of one name).
 *
 * Thread safety: one HostLock object belongs to one thread; any number of
 * objects may be used at once.
 */
#ifndef ORVANE_HOST_LOCK_H
#define ORVANE_HOST_LOCK_H

namespace orvane {

class HostLock {
public:
    HostLock() = default;
    ~HostLock() { release(); }
    HostLock(const HostLock&) = delete;
    HostLock& operator=(const HostLock&) = delete;

    /* Waits for the lock of the container at `address` for `purpose` (a
     * file suffix such as ".maintenance.lock"), under the door's state
     * folder. False when the folder or the file cannot be made or opened. */
    bool acquire(const char* door, unsigned address, const char* purpose);

    /* The same without waiting: Busy when another holder has it. */
    enum class Attempt { Acquired, Busy, Unavailable };
    Attempt tryAcquire(const char* door, unsigned address, const char* purpose);

    void release();
    bool held() const { return _fd >= 0; }

private:
    int _fd = -1;
};

} // namespace orvane

#endif
