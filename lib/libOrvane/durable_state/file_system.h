/*
 * file_system.h - every file call of the library's durable state (its
 * folders, journals, lock files and syncs) through one replaceable object,
 * after LevelDB's Env: tests put in a file system that fails a chosen call
 * with a chosen errno (EIO on a read or an fsync, EMFILE on an open, ...),
 * or that stops changing anything where a power cut would fall, and so
 * reach in-process the paths a real disk reaches only rarely. (The timed
 * waits for a lock, lock_wait.h, are waits, not file calls.)
 *
 * Contract: each member behaves as the POSIX call of its name (lockRange
 * as fcntl, a lock that waits ended by a signal with EINTR), returning
 * -1 (or null) with errno set on failure; the folder listing is opendir,
 * readdir and closedir, removeTree an nftw that removes. The default
 * object calls the system.
 *
 * Thread safety: the default object is stateless. Replacing it is for tests
 * only, while no other thread touches the durable state.
 */
#ifndef ORVANE_FILE_SYSTEM_H
#define ORVANE_FILE_SYSTEM_H

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace orvane {

class FileSystem {
public:
    virtual ~FileSystem() = default;

    /* Open files. lockRange is fcntl's F_OFD_SETLK, F_OFD_SETLKW or
     * F_OFD_GETLK on one range of the file. */
    virtual int open(const char* path, int flags, mode_t mode = 0);
    virtual int openat(int dir, const char* name, int flags, mode_t mode = 0);
    virtual ssize_t read(int fd, void* buffer, size_t size);
    virtual ssize_t write(int fd, const void* bytes, size_t size);
    virtual int fstat(int fd, struct stat* st);
    virtual int fchmod(int fd, mode_t mode);
    virtual int fsync(int fd);
    virtual int close(int fd);
    virtual int lockRange(int fd, int command, struct flock* range);

    /* Names. */
    virtual int stat(const char* path, struct stat* st);
    virtual int lstat(const char* path, struct stat* st);
    virtual int mkdir(const char* path, mode_t mode);
    virtual int rmdir(const char* path);
    virtual int rename(const char* from, const char* to);
    /* renameat2 with RENAME_NOREPLACE: EEXIST rather than replace; EINVAL
     * where the file system cannot be asked that. */
    virtual int renameNoReplace(const char* from, const char* to);
    virtual int unlink(const char* path);
    virtual int unlinkat(int dir, const char* name, int flags);
    /* `resolved` has room for PATH_MAX bytes. */
    virtual char* realpath(const char* path, char* resolved);
    virtual char* getcwd(char* buffer, size_t size);

    /* A folder's entries ("." and ".." too) as opendir, readdir and
     * closedir give them: null when it cannot be opened; the next name,
     * null at the end. */
    virtual void* openFolder(const char* path);
    virtual const char* nextEntry(void* folder);
    virtual void closeFolder(void* folder);
    /* What lies at path, removed with all it holds, without following a
     * symbolic link. */
    virtual int removeTree(const char* path);
};

/* The file system the durable state goes through now. */
FileSystem& fileSystem();

/* A folder's entries, closed when it goes. */
class FolderEntries {
public:
    explicit FolderEntries(const char* path) : _files(fileSystem()), _folder(_files.openFolder(path)) {}
    ~FolderEntries() {
        if (_folder != nullptr) _files.closeFolder(_folder);
    }
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;

    bool opened() const { return _folder != nullptr; }
    /* The next entry's name, null at the end. */
    const char* next() { return _folder != nullptr ? _files.nextEntry(_folder) : nullptr; }

private:
    FileSystem& _files;
    void* _folder;
};

/* Puts `replacement` in place (null: the system's again); returns the one
 * it replaced (null: the system's). The caller keeps ownership. */
FileSystem* replaceFileSystem(FileSystem* replacement);

} // namespace orvane

#endif
