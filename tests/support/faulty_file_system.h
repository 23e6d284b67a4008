/*
 * faulty_file_system.h - the library's file system (file_system.h) with
 * chosen calls failing, in place while the object lives: each rule names a
 * call, the path it fails on (the path itself, or any path under it as a
 * folder; every path when empty) and the errno it fails with. Calls on a
 * descriptor fail by the path it was opened with. Every call that matches
 * no rule is the system's. For one thread: the library's own tests that
 * run no other thread while it is in place.
 *
 * What the library did is counted per call, so that a test can tell that
 * the call it fails was reached.
 */
#ifndef ORVANE_TEST_FAULTY_FILE_SYSTEM_H
#define ORVANE_TEST_FAULTY_FILE_SYSTEM_H

#include <fcntl.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tracked_file_system.h"

class FaultyFileSystem : public TrackedFileSystem {
public:
    enum class Call { Open, OpenFolder, Read, Write, Fsync, Rename, Unlink, Mkdir, Lstat };

    /* From now on `call` fails with `error` on `path` and under it. An
     * open fails as the kind of open it is: with `forReading`, only an
     * open of a file to read. */
    FaultyFileSystem& fail(Call call, int error, std::string path = "", bool forReading = false) {
        _rules.push_back({call, error, std::move(path), forReading});
        return *this;
    }
    /* How often `call` was made on `path` or under it, failed or not. */
    int calls(Call call, const std::string& path = "") const {
        int n = 0;
        for (const Made& made : _made)
            if (made.call == call && within(made.path, path)) ++n;
        return n;
    }

    int open(const char* path, int flags, mode_t mode) override {
        const bool reading = (flags & O_ACCMODE) == O_RDONLY && (flags & O_DIRECTORY) == 0;
        if (failing(Call::Open, path, reading)) return -1;
        return opened(FileSystem::open(path, flags, mode), path);
    }
    int openat(int dir, const char* name, int flags, mode_t mode) override {
        const std::string path = pathOf(dir) + "/" + name;
        const bool reading = (flags & O_ACCMODE) == O_RDONLY && (flags & O_DIRECTORY) == 0;
        if (failing(Call::Open, path, reading)) return -1;
        return opened(FileSystem::openat(dir, name, flags, mode), path);
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        return failing(Call::Read, pathOf(fd)) ? -1 : FileSystem::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* bytes, size_t size) override {
        return failing(Call::Write, pathOf(fd)) ? -1 : FileSystem::write(fd, bytes, size);
    }
    int fsync(int fd) override { return failing(Call::Fsync, pathOf(fd)) ? -1 : FileSystem::fsync(fd); }
    int lstat(const char* path, struct stat* st) override {
        return failing(Call::Lstat, path) ? -1 : FileSystem::lstat(path, st);
    }
    int mkdir(const char* path, mode_t mode) override {
        return failing(Call::Mkdir, path) ? -1 : FileSystem::mkdir(path, mode);
    }
    int rename(const char* from, const char* to) override {
        return failing(Call::Rename, from) ? -1 : FileSystem::rename(from, to);
    }
    int unlink(const char* path) override { return failing(Call::Unlink, path) ? -1 : FileSystem::unlink(path); }
    void* openFolder(const char* path) override {
        return failing(Call::OpenFolder, path) ? nullptr : FileSystem::openFolder(path);
    }

private:
    struct Rule {
        Call call;
        int error;
        std::string path;
        bool forReading;
    };
    struct Made {
        Call call;
        std::string path;
    };

    static bool within(const std::string& path, const std::string& place) {
        return place.empty() || path == place || path.rfind(place + "/", 0) == 0;
    }
    bool failing(Call call, const std::string& path, bool reading = false) {
        _made.push_back({call, path});
        for (const Rule& rule : _rules)
            if (rule.call == call && within(path, rule.path) && (!rule.forReading || reading)) {
                errno = rule.error;
                return true;
            }
        return false;
    }
    std::vector<Rule> _rules;
    std::vector<Made> _made;
};

#endif
