// Helpers for tests that run work in forked child processes: a child that
// reports success through its exit status, and a lock of the callers' own
// (flock on a file) to serialise read-modify-writes across processes.
#ifndef QELD_TEST_CHILD_PROCESS_H
#define QELD_TEST_CHILD_PROCESS_H

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace qeld_test {

/* Runs body in a forked child, which exits 0 when body returns true. */
template <class Body>
pid_t spawn(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body() ? 0 : 1);
    return child;
}

inline bool exitedCleanly(pid_t child) {
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

/* Held from construction to destruction. */
class CallerLock {
public:
    explicit CallerLock(const std::string& path) : _fd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
        if (_fd >= 0) ::flock(_fd, LOCK_EX);
    }
    ~CallerLock() {
        if (_fd >= 0) ::close(_fd);
    }
    CallerLock(const CallerLock&) = delete;
    CallerLock& operator=(const CallerLock&) = delete;
    bool held() const { return _fd >= 0; }

private:
    int _fd;
};

} // namespace qeld_test

#endif
