/*
 * state_folder.h - where the library keeps what it shares with every other
 * process on the host that uses the same daemon: the per-container lock
 * files and the migration journals.
 *
 * The folder is $ORVANE_STATE_DIR when that is set and not empty; otherwise
 * /var/lib/orvane for root and $XDG_STATE_HOME/orvane (else
 * $HOME/.local/state/orvane) for any other user. Inside it each daemon door
 * has a sub-folder of its own, named by the door with every byte outside
 * [A-Za-z0-9._-] written as %XX, so two daemons never share a lock or a
 * journal and no door name can lead outside the folder.
 *
 * Thread safety: functions of the environment, with a per-thread memory of
 * the last folder resolved; safe from any thread. Nothing here throws or
 * allocates from the heap.
 */
#ifndef ORVANE_STATE_FOLDER_H
#define ORVANE_STATE_FOLDER_H

#include <climits>

namespace orvane {

struct StatePath {
    char text[PATH_MAX];
};

/* The state folder of the door, created (mode 0700, parents included) when
 * missing. False when it cannot be named or made. Each thread remembers the
 * last folder it resolved, for the same door and environment. */
bool stateFolderOf(const char* door, StatePath& folder);

/* Drops the calling thread's remembered folder: it was found removed. */
void forgetStateFolder();

/* folder + "/" + the container's file name "<address as 8 hex digits><suffix>".
 * False when the result does not fit. */
bool containerFile(const StatePath& folder, unsigned address, const char* suffix, StatePath& file);

/* fsyncs a folder, so that a rename or unlink inside it is durable. */
bool syncFolder(const char* folder);

} // namespace orvane

#endif
