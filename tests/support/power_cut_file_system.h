/*
 * power_cut_file_system.h - the library's file system (file_system.h) with
 * a power cut, in-process: every change under one folder is logged as
 * fs_fault_shim.c logs it ("mkdir P", "create P", "rename A B [prev]",
 * "unlink P prev", "syncdir D", "syncfile F"), the file a rename replaces
 * or an unlink removes kept under a hard link, so that power_cut_model.h
 * can undo what the cut would lose. The cut falls just before the n-th
 * change (0: never): that change is not made, `off` is called (the test
 * stops the daemon there), and from then on every call fails with EIO and
 * changes nothing, as nothing runs on a machine that is off. The cut may
 * fall in the daemon instead: once `daemonOff` says it has gone off, so
 * does the file system.
 *
 * For one thread: the library's own tests that run no other thread while
 * it is in place.
 */
#ifndef ORVANE_TEST_POWER_CUT_FILE_SYSTEM_H
#define ORVANE_TEST_POWER_CUT_FILE_SYSTEM_H

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <functional>
#include <string>

#include "tracked_file_system.h"

class PowerCutFileSystem : public TrackedFileSystem {
public:
    PowerCutFileSystem(std::string scope, std::string log, long cut, std::function<void()> off,
                       std::function<bool()> daemonOff = nullptr)
        : _scope(std::move(scope)), _log(std::move(log)), _cut(cut), _off(std::move(off)),
          _daemonOff(std::move(daemonOff)) {}

    /* The changes made (the cut one not among them). */
    long changes() const { return _changes; }
    bool wentOff() const { return _isOff; }

    int open(const char* path, int flags, mode_t mode) override {
        if (off() || (creates(path, flags) && !change("create", path))) return -1;
        return opened(FileSystem::open(path, flags, mode), path);
    }
    int openat(int dir, const char* name, int flags, mode_t mode) override {
        const std::string path = pathOf(dir) + "/" + name;
        if (off() || (creates(path, flags) && !change("create", path))) return -1;
        return opened(FileSystem::openat(dir, name, flags, mode), path);
    }
    ssize_t read(int fd, void* buffer, size_t size) override {
        return off() ? -1 : FileSystem::read(fd, buffer, size);
    }
    ssize_t write(int fd, const void* bytes, size_t size) override {
        return off() ? -1 : FileSystem::write(fd, bytes, size);
    }
    int fstat(int fd, struct stat* st) override { return off() ? -1 : FileSystem::fstat(fd, st); }
    int fchmod(int fd, mode_t mode) override { return off() ? -1 : FileSystem::fchmod(fd, mode); }
    int fsync(int fd) override {
        struct stat st {};
        const std::string path = pathOf(fd);
        if (off() || FileSystem::fstat(fd, &st) != 0) return -1;
        if (!change(S_ISDIR(st.st_mode) ? "syncdir" : "syncfile", path)) return -1;
        return FileSystem::fsync(fd);
    }
    /* close: a descriptor goes with the process, on or off. */
    int stat(const char* path, struct stat* st) override { return off() ? -1 : FileSystem::stat(path, st); }
    int lstat(const char* path, struct stat* st) override { return off() ? -1 : FileSystem::lstat(path, st); }
    int mkdir(const char* path, mode_t mode) override {
        struct stat st {};
        if (off() || (FileSystem::lstat(path, &st) != 0 && !change("mkdir", path))) return -1;
        return FileSystem::mkdir(path, mode);
    }
    int rmdir(const char* path) override { return off() ? -1 : FileSystem::rmdir(path); }
    int rename(const char* from, const char* to) override {
        if (off() || !change("rename", from, to, keep(to))) return -1;
        return FileSystem::rename(from, to);
    }
    int renameNoReplace(const char* from, const char* to) override {
        if (off() || !change("rename", from, to)) return -1;
        return FileSystem::renameNoReplace(from, to);
    }
    int unlink(const char* path) override {
        if (off()) return -1;
        const std::string kept = keep(path);
        if (!kept.empty() && !change("unlink", path, kept)) return -1;
        return FileSystem::unlink(path);
    }
    int unlinkat(int dir, const char* name, int flags) override {
        const std::string path = pathOf(dir) + "/" + name;
        if (off()) return -1;
        const std::string kept = (flags & AT_REMOVEDIR) != 0 ? std::string() : keep(path);
        if (!kept.empty() && !change("unlink", path, kept)) return -1;
        return FileSystem::unlinkat(dir, name, flags);
    }
    char* realpath(const char* path, char* resolved) override {
        return off() ? nullptr : FileSystem::realpath(path, resolved);
    }
    void* openFolder(const char* path) override { return off() ? nullptr : FileSystem::openFolder(path); }
    int removeTree(const char* path) override { return off() ? -1 : FileSystem::removeTree(path); }

private:
    bool inScope(const std::string& path) const { return path.rfind(_scope, 0) == 0; }
    bool off() {
        _isOff = _isOff || (_daemonOff && _daemonOff());
        if (_isOff) errno = EIO;
        return _isOff;
    }
    bool creates(const std::string& path, int flags) {
        struct stat st {};
        return (flags & O_CREAT) != 0 && FileSystem::lstat(path.c_str(), &st) != 0;
    }
    /* Logs one change in scope, or goes off where the cut falls: false. */
    bool change(const char* what, const std::string& a, const std::string& b = "", const std::string& c = "") {
        if (!inScope(a)) return true;
        if (off()) return false;
        if (_cut > 0 && _changes + 1 >= _cut) {
            _isOff = true;
            _off();
            errno = EIO;
            return false;
        }
        ++_changes;
        std::ofstream(_log, std::ios::app) << what << " " << a << (b.empty() ? "" : " " + b)
                                           << (c.empty() ? "" : " " + c) << "\n";
        return true;
    }
    /* A hard link to the regular file at path, for a lost change to put back. */
    std::string keep(const std::string& path) {
        struct stat st {};
        if (!inScope(path) || FileSystem::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return "";
        const std::string kept = path + ".shim-prev-" + std::to_string(getpid()) + "-" + std::to_string(++_kept);
        return ::link(path.c_str(), kept.c_str()) == 0 ? kept : "";
    }
    std::string _scope, _log;
    long _cut;
    std::function<void()> _off;
    std::function<bool()> _daemonOff;
    long _changes = 0;
    long _kept = 0;
    bool _isOff = false;
};

#endif
