// Pending journals that cannot be read, in place while the object lives (in
// this process): every open of one of them to read it fails with EIO, so
// that it can be neither finished nor set aside.
#ifndef UNREADABLE_JOURNALS_H
#define UNREADABLE_JOURNALS_H

#include <cerrno>
#include <string>
#include <vector>

#include "faulty_file_system.h"

class UnreadableJournals : public FaultyFileSystem {
public:
    explicit UnreadableJournals(const std::vector<std::string>& journals) {
        for (const std::string& journal : journals) fail(Call::Open, EIO, journal, true);
    }
};

#endif
