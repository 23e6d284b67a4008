/*
 * state_folder.h - where the library keeps what it shares with every other
 * process on the host that uses the same daemon: the daemon's lock file and
 * the migration journals.
 *
 * The base folder is the options' state folder (library_options.h), else
 * the host-wide /var/lib/orvane, whatever the user. Inside it each daemon
 * has a folder of its own, named by the door's canonical path, which lasts
 * as long as the daemon's name does (across restarts that make the door
 * anew, reboots, a store restored by copy): the resolved absolute path
 * when the door exists, else its absolute text with the part that exists
 * resolved and ".", ".." and repeated or trailing slashes taken out. So a
 * symlink, a trailing slash, a relative path and ".." all reach one
 * folder. The folder is "door-key-<64-bit digest of that path, hex>", and
 * holds the path itself in its file "door" (a digest shared by two paths
 * is refused, not shared).
 *
 * Modes, for root and unprivileged users sharing one host: the base and
 * every daemon folder are made sticky and world-writable (01777, like
 * /tmp, set with an explicit chmod since umasks differ); a daemon folder's
 * "door" record and lock file are made while the folder is still its
 * maker's alone, so that no other user can plant them first. A folder is
 * used only when it is owned by root or by the effective user and, when
 * others may write it, sticky; a symlink or a non-folder where a folder
 * should be is refused (fail closed). Every folder made is fsynced into
 * its parent, so a power cut cannot drop it with a journal inside.
 *
 * Thread safety: any thread; each thread remembers the last folder it
 * resolved (for the same door and options) for at most a second. Nothing
 * here throws or allocates from the heap.
 */
#ifndef ORVANE_STATE_FOLDER_H
#define ORVANE_STATE_FOLDER_H

#include <climits>

namespace orvane {

struct StatePath {
    char text[PATH_MAX];
};

/* The name of every daemon folder begins with this; its door's record
 * and its lock file are these files in it. */
extern const char kDaemonFolderPrefix[]; /* "door-key-" */
extern const char kDoorRecordName[];     /* "door" */
extern const char kLockFileName[];       /* "locks" */
constexpr unsigned kLockFileMode = 0666;

/* The state folder of the door's daemon, made (with the base) when
 * missing by root, or by another user only `forWriting` (a writer's or a
 * maintainer's exclusive lock): an unprivileged look leaves no folder of
 * its own for root to refuse.
 * False when it cannot be named, made or trusted (EPERM: not root's nor
 * this user's, or open to others without the sticky bit; EEXIST: another
 * door's); the path and errno are noted for the lock failure report
 * (lock_failure.h). */
bool stateFolderOf(const char* door, StatePath& folder, bool forWriting = false);

/* The door's canonical path (see above); false when it does not fit. */
bool canonicalDoor(const char* door, StatePath& canonical);

/* The folder the previous version kept the door's state in,
 * "daemon-<device hex>-<inode hex>" of the object the door names now
 * under the base in force; false when the door names nothing. */
bool inodeFolderOf(const char* door, StatePath& folder);

/* Drops the calling thread's remembered folder: it was found removed. */
void forgetStateFolder();

/* folder + "/" + the container's file name "<address as 8 hex digits><suffix>".
 * False when the result does not fit. */
bool containerFile(const StatePath& folder, unsigned address, const char* suffix, StatePath& file);

/* The folders where earlier versions of the library kept the door's
 * journals, as far as this process can name them: "door-<escaped door>"
 * (the door as given, and its canonical absolute spelling) under the base
 * in force, under "<door>/.orvane-state" when the door is a folder (the
 * tool's old default), and, for a caller other than root, under its own
 * $XDG_STATE_HOME/orvane or $HOME/.local/state/orvane. `current` and
 * repeats are left out. Writes at most `room` folders, made of nothing
 * but path text (nothing is created or checked); returns how many. */
constexpr int kMaxLegacyFolders = 6;
int legacyStateFolders(const char* door, const StatePath& current, StatePath* folders, int room);

/* fsyncs a folder, so that a rename or unlink inside it is durable. */
bool syncFolder(const char* folder);

/* The mode of every folder the library makes. */
constexpr unsigned kSharedFolderMode = 01777;

} // namespace orvane

#endif
