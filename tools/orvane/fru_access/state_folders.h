/*
 * state_folders.h - the daemon folders of the library's state folder, as
 * an operator keeps it tidy: each with the door it is for, whether that
 * door still exists, and what it holds; and the removal of those that
 * serve no door and hold no journal. Single-threaded.
 *
 * The library makes a folder per door ("door-key-<digest>", its door's
 * canonical path in its file "door") and never removes one; folders of
 * earlier versions ("daemon-<device>-<inode>", "door-<escaped door>") are
 * listed too, their journals being adopted from there.
 */
#ifndef ORVANE_TOOL_STATE_FOLDERS_H
#define ORVANE_TOOL_STATE_FOLDERS_H

#include <string>
#include <vector>

struct StateFolder {
    std::string path;
    std::string door;       /* the door it is for; empty when only its device and inode are known */
    bool doorExists = false;
    bool doorKnown = false; /* false: "daemon-<device>-<inode>", whose door cannot be named */
    int journals = 0;       /* files of a journal's name: pending, set aside, or anything at one */
    bool lockFile = false;
    int others = 0;         /* anything else */
    std::string owner;      /* "root", "nobody (uid 65534)" */
    bool inUse = false;     /* a process has its lock file open */
};

/* The state folder in force: the library's option, else /var/lib/orvane. */
std::string stateFolderInForce();

/* Every daemon folder of `base`, by name; false (with the reason) when
 * `base` cannot be read. */
bool listStateFolders(const std::string& base, std::vector<StateFolder>& folders, std::string& problem);

/* Whether prune removes it: its door gone (or never named by this version),
 * no journal in it, its lock file open in no process. */
bool prunable(const StateFolder& folder);

/* Removes the folder and what it holds (a lock file, the door's record);
 * false with the reason. */
bool removeStateFolder(const StateFolder& folder, std::string& problem);

#endif
