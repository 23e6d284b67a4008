/*
 * file_system.cpp - the system's file calls (see file_system.h).
 */
#include "file_system.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h> /* renameat2 */
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace orvane {
namespace {

FileSystem gSystem;
// Never null: replaceFileSystem stores the system's object in place of a null, so fileSystem()
// needs no check.
std::atomic<FileSystem*> gCurrent{&gSystem};

} // namespace

// The leading :: matters in these members: without it the name would find the member itself and
// the call would recurse.
int FileSystem::open(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
int FileSystem::openat(int dir, const char* name, int flags, mode_t mode) { return ::openat(dir, name, flags, mode); }
ssize_t FileSystem::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
ssize_t FileSystem::write(int fd, const void* bytes, size_t size) { return ::write(fd, bytes, size); }
int FileSystem::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
int FileSystem::fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileSystem::fsync(int fd) { return ::fsync(fd); }
int FileSystem::close(int fd) { return ::close(fd); }
// One request only; a wait ended by a signal comes back as EINTR, and the caller decides whether
// to ask again.
int FileSystem::lockRange(int fd, int command, struct flock* range) { return ::fcntl(fd, command, range); }

int FileSystem::stat(const char* path, struct stat* st) { return ::stat(path, st); }
int FileSystem::lstat(const char* path, struct stat* st) { return ::lstat(path, st); }
int FileSystem::mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int FileSystem::rmdir(const char* path) { return ::rmdir(path); }
// Replaces an existing target, unlike renameNoReplace.
int FileSystem::rename(const char* from, const char* to) { return std::rename(from, to); }
int FileSystem::renameNoReplace(const char* from, const char* to) {
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
int FileSystem::unlink(const char* path) { return ::unlink(path); }
int FileSystem::unlinkat(int dir, const char* name, int flags) { return ::unlinkat(dir, name, flags); }
char* FileSystem::realpath(const char* path, char* resolved) { return ::realpath(path, resolved); }
char* FileSystem::getcwd(char* buffer, size_t size) { return ::getcwd(buffer, size); }

void* FileSystem::openFolder(const char* path) { return ::opendir(path); }

// The name belongs to the open folder: the next call or closeFolder may invalidate it, so a caller
// that keeps it must copy it.
const char* FileSystem::nextEntry(void* folder) {
    const dirent* entry = ::readdir(static_cast<DIR*>(folder));
    return entry != nullptr ? entry->d_name : nullptr;
}

void FileSystem::closeFolder(void* folder) { ::closedir(static_cast<DIR*>(folder)); }

// Contents go before their folder, since a folder must be empty to be removed. The first failed
// removal stops the walk and its result is returned, leaving the rest in place. The 16 limits the
// descriptors held open, not the depth.
int FileSystem::removeTree(const char* path) {
    /* Depth first, not following links: a link is removed, not what it names. */
    return ::nftw(
        path, [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); }, 16,
        FTW_DEPTH | FTW_PHYS);
}

// Acquire pairs with the exchange below, so a replacement is seen fully built.
FileSystem& fileSystem() { return *gCurrent.load(std::memory_order_acquire); }

// After A and then B are put in, the calls have returned null and A; passing back what a call
// returned restores the earlier state. A replacement must outlive any FolderEntries opened through
// it, which keeps a reference.
FileSystem* replaceFileSystem(FileSystem* replacement) {
    FileSystem* previous = gCurrent.exchange(replacement ? replacement : &gSystem, std::memory_order_acq_rel);
    return previous == &gSystem ? nullptr : previous;
}

} // namespace orvane
