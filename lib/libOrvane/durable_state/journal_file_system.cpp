/*
 * journal_file_system.cpp - the system's file calls (see journal_file_system.h).
 */
#include "journal_file_system.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>

namespace orvane {
namespace {

JournalFileSystem gSystem;
// Holds a valid object at all times, since replaceJournalFileSystem stores &gSystem when it is
// given null; journalFileSystem can therefore dereference it unchecked.
std::atomic<JournalFileSystem*> gCurrent{&gSystem};

} // namespace

int JournalFileSystem::open(const char* path, int flags) { return ::open(path, flags); }
int JournalFileSystem::fstat(int fd, struct stat* st) { return ::fstat(fd, st); }
ssize_t JournalFileSystem::read(int fd, void* buffer, size_t size) { return ::read(fd, buffer, size); }
int JournalFileSystem::close(int fd) { return ::close(fd); }
int JournalFileSystem::rename(const char* from, const char* to) { return std::rename(from, to); }
int JournalFileSystem::unlink(const char* path) { return ::unlink(path); }

// The acquire load pairs with the exchange in replaceJournalFileSystem, so a thread that gets the
// replacement also sees it fully constructed.
JournalFileSystem& journalFileSystem() { return *gCurrent.load(std::memory_order_acquire); }

JournalFileSystem* replaceJournalFileSystem(JournalFileSystem* replacement) {
    JournalFileSystem* previous = gCurrent.exchange(replacement ? replacement : &gSystem, std::memory_order_acq_rel);
    // The system object is reported as null, so handing the returned value back to this function
    // restores whatever was in place before.
    return previous == &gSystem ? nullptr : previous;
}

} // namespace orvane
