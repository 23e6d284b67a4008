/*
 * state_folder.h - where the library keeps what it shares with every other
 * process on the host that uses the same daemon: the daemon's lock file and
 * the migration journals.
 *
 * The base folder is the options' state folder (library_options.h), else
 * the host-wide /var/lib/orvane, whatever the user. Inside it each daemon
 * has a folder of its own, named by what the daemon is, not by how a
 * process spells it: a door that names an existing file-system object (a
 * store directory, a socket) by that object's device and inode,
 * "daemon-<device hex>-<inode hex>", so that every spelling (a symlink, a
 * trailing slash, a relative path, "..") reaches one folder; any other door
 * by its text, "door-" with every byte outside [A-Za-z0-9._-] written as
 * %XX, so that no door name leads outside the base.
 *
 * Modes, for root and unprivileged users sharing one host: the base and
 * every daemon folder are made sticky and world-writable (01777, like
 * /tmp, set with an explicit chmod since umasks differ); a symlink or a
 * non-folder where a folder should be, and a world-writable folder without
 * the sticky bit, are refused (fail closed). Every folder made is fsynced
 * into its parent, so a power cut cannot drop it with a journal inside.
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

/* The state folder of the door's daemon, made (with the base) when
 * missing. False when it cannot be named, made or trusted; the path and
 * errno are noted for the lock failure report (lock_failure.h). */
bool stateFolderOf(const char* door, StatePath& folder);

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
