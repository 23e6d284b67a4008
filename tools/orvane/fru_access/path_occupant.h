/*
 * path_occupant.h - what occupies a path of the library's state folder, in
 * words for an operator: its kind and its owner, and whether the library
 * would trust it there (root's or this user's). Single-threaded.
 */
#ifndef ORVANE_TOOL_PATH_OCCUPANT_H
#define ORVANE_TOOL_PATH_OCCUPANT_H

#include <string>

/* "a symbolic link owned by nobody (uid 65534)"; "" when nothing is there. */
std::string occupantOf(const std::string& path);

/* "nobody (uid 65534)"; "" when nothing is there. */
std::string ownerOf(const std::string& path);

/* Whether the path is held by someone other than root or this user. */
bool ownedByAnotherUser(const std::string& path);

#endif
