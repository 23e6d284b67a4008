/*
 * minimal_container.h - the second client library's model of one container
 * and its file: sections, segments and packets, each with an identifier
 * that stays its own while others come and go, kept in the door's folder as
 * one file per container (integers big-endian), replaced whole on every
 * change (temporary file, fsync, rename, folder fsync).
 *
 * Not thread-safe: the proxy calls in under one lock.
 */
#ifndef MINIMAL_CONTAINER_H
#define MINIMAL_CONTAINER_H

#include <cstdint>
#include <string>
#include <vector>

#include "qeld_client.h"

namespace minimal {

struct Packet {
    uint32_t id = 0;
    tag_cell_t tag{};
    std::vector<uint8_t> payload;
};

struct Segment {
    uint32_t id = 0;
    char name[2] = {0, 0};
    uint32_t descriptor = 0, offset = 0, length = 0;
    std::vector<Packet> packets;
};

struct Section {
    uint32_t id = 0;
    bool writeProtected = false;
    uint32_t capacity = 0; /* bytes its segments may take */
    std::vector<Segment> segments;
};

struct Container {
    uint32_t nextId = 1; /* identifier 0 is the container itself */
    std::vector<Section> sections;
};

/* The bytes a packet takes in its segment: tag and payload; 0 for a tag
 * cell that names no tag type. */
unsigned tagSize(const tag_cell_t& tag);
/* The payload length a tag names; -1 when it names no tag type. */
long long tagPayloadLength(const tag_cell_t& tag);

/* The file of a container in the door's folder. */
std::string containerFile(const std::string& door, unsigned address);
/* False when the file is missing or damaged. */
bool loadContainer(const std::string& path, Container& out);
bool saveContainer(const std::string& path, const Container& container);

/* With MINIMAL_QELD_REPLACE_DOOR=1 in the environment the library behaves
 * as a daemon that makes its door anew, as a real one does at every start:
 * every call that writes gives the door folder a new inode (its files
 * linked into a fresh folder, swapped in with one rename). Calls of all
 * processes are then serialised, as one daemon process would serialise
 * them, by a lock on "<door>.lock" beside the door. The new folder keeps
 * the old one's mode and the lock file takes its read and write bits, so
 * every user the door admits keeps a way in, as with one daemon. */
bool replacesDoor();
/* Holds the daemon's call lock of `door` for its life. */
class DoorCallLock {
public:
    explicit DoorCallLock(const std::string& door);
    ~DoorCallLock();
    DoorCallLock(const DoorCallLock&) = delete;
    DoorCallLock& operator=(const DoorCallLock&) = delete;

private:
    int _fd = -1;
};
/* The door folder given a new inode, its content unchanged. */
bool replaceDoorFolder(const std::string& door);

} // namespace minimal

#endif
