/*
 * journal_file_system.h - the file calls through which the migration
 * journals are read, set aside and removed, as one replaceable object
 * (after LevelDB's Env): tests put in a file system that fails a chosen call
 * with a chosen errno (EIO on a read, EMFILE on an open, ...) and so reach
 * the paths a real disk reaches only rarely.
 *
 * Contract: each member behaves as the POSIX call of its name, returning
 * -1 with errno set on failure. The default object calls the system.
 *
 * Thread safety: the default object is stateless. Replacing it is for tests
 * only, while no other thread touches a journal.
 */
#ifndef ORVANE_JOURNAL_FILE_SYSTEM_H
#define ORVANE_JOURNAL_FILE_SYSTEM_H

#include <sys/stat.h>
#include <sys/types.h>

namespace orvane {

class JournalFileSystem {
public:
    virtual ~JournalFileSystem() = default;
    virtual int open(const char* path, int flags);
    virtual int fstat(int fd, struct stat* st);
    virtual ssize_t read(int fd, void* buffer, size_t size);
    virtual int close(int fd);
    virtual int rename(const char* from, const char* to);
    virtual int unlink(const char* path);
};

/* The file system journals are read through now. */
JournalFileSystem& journalFileSystem();

/* Puts `replacement` in place (null: the system's again); returns the one
 * it replaced. The caller keeps ownership. */
JournalFileSystem* replaceJournalFileSystem(JournalFileSystem* replacement);

} // namespace orvane

#endif
