// A journal file system on which every journal open fails with EIO, in
// place while it lives (in this process): a pending journal that cannot
// be read, so that it can be neither finished nor set aside.
#ifndef UNREADABLE_JOURNALS_H
#define UNREADABLE_JOURNALS_H

#include <cerrno>

#include "journal_file_system.h"

class UnreadableJournals : public orvane::JournalFileSystem {
public:
    UnreadableJournals() : _previous(orvane::replaceJournalFileSystem(this)) {}
    ~UnreadableJournals() override { orvane::replaceJournalFileSystem(_previous); }
    UnreadableJournals(const UnreadableJournals&) = delete;
    UnreadableJournals& operator=(const UnreadableJournals&) = delete;
    int open(const char*, int) override {
        errno = EIO;
        return -1;
    }

private:
    orvane::JournalFileSystem* _previous;
};

#endif
