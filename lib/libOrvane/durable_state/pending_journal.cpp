/*
 * pending_journal.cpp - whether a container has a journal (see
 * pending_journal.h).
 */
#include "pending_journal.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "daemon_door.h"
#include "file_system.h"
#include "lock_failure.h"
#include "orvane_internal.h"
#include "state_folder.h"

namespace orvane {
namespace {

/* Whether a journal the library would apply lies at the path: a regular
 * file of root or of this user, readable now or not. Anything else there
 * (a symbolic link, a folder, another user's file) is never applied, and
 * holds no write back: it is named in warnings until root clears it.
 * `error` is the errno of a look that failed, which counts as a journal
 * there (fail closed). */
bool occupied(const StatePath& path, int& error) {
    struct stat st {};
    error = 0;
    if (fileSystem().lstat(path.text, &st) == 0)
        return S_ISREG(st.st_mode) && (st.st_uid == 0 || st.st_uid == ::geteuid());
    error = errno;
    return error != ENOENT;
}

} // namespace

bool journalPresent(ContainerInfo_t ci, char (&journal)[PATH_MAX], int& error) {
    StatePath folder, path;
    error = 0;
    journal[0] = '\0';
    if (!stateFolderOf(daemonDoor(), folder) || !containerFile(folder, OrvaneInternal::addressWord(ci), ".journal", path))
        return false;
    std::memcpy(journal, path.text, sizeof path.text);
    return occupied(path, error);
}

int refuseWhileJournalPresent(ContainerInfo_t ci) {
    char journal[PATH_MAX];
    int error = 0;
    if (!journalPresent(ci, journal, error))
        return FRU_SUCCESS;
    notePathFailure(journal, error);
    noteLockFailure("journal");
    return FRU_JOURNAL_PENDING;
}

} // namespace orvane
