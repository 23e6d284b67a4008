/*
 * image_file.h - reading, replacing and removing image files on disk.
 *
 * An image is never changed in place: writeImageFile writes the new bytes
 * to a temporary file in the same directory, flushes it, renames it over the
 * image and flushes the directory, so that a writer killed at any moment
 * leaves either the old image or the new one. The temporary file is created
 * under a name of its own (O_EXCL, O_NOFOLLOW), and an image path that holds
 * anything but a regular file (a planted symbolic link) is neither read nor
 * replaced, so no file planted in the directory can redirect a write. Each new image gets a
 * modification time later than its predecessor's, so that the identity of an
 * image (device, inode, size, modification and change times) tells a reader
 * whether the image changed since it last looked, even when the file system
 * hands a freed inode number out again.
 *
 * The caller holds the container's lock (shared to read, exclusive to write
 * or remove). The counters and the write-failure hook are process-wide and
 * thread-safe.
 */
#ifndef QELD_IMAGE_FILE_H
#define QELD_IMAGE_FILE_H

#include <cstdint>
#include <string>
#include <vector>

namespace qeld {
namespace detail {

struct ImageIdentity {
    bool exists = false;
    uint64_t device = 0, inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
    int64_t changedSeconds = 0, changedNanoseconds = 0;
};

bool sameImage(const ImageIdentity& a, const ImageIdentity& b);

/* 0 with the identity of the file at path (exists false when there is
 * none), or QELD_READ_SEEPROM_FAILED, also for a path that is no regular
 * file. */
int statImage(const std::string& path, ImageIdentity& identity);

/* The whole file and the identity of what was read: 0 (exists false and
 * bytes empty when there is no file), QELD_READ_SEEPROM_FAILED, or
 * QELD_BAD_SECTION_HDR for a file larger than any image. Counts a load. */
int readImageFile(const std::string& path, std::vector<uint8_t>& bytes, ImageIdentity& identity);

/* Replaces directory/name by bytes atomically; previous is the identity of
 * the image being replaced. 0 with the new image's identity, or
 * QELD_WRITE_SEEPROM_FAILED with the old image in place. Once the new image
 * is renamed into place the write is done: when the directory cannot be
 * flushed after the rename the result is still 0, and one line on stderr
 * ("written, durability not confirmed", the folder, the system's reason)
 * tells the operator, since the client interface has no result for it.
 * Counts a write. */
int writeImageFile(const std::string& directory, const std::string& name, const std::vector<uint8_t>& bytes,
                   const ImageIdentity& previous, ImageIdentity& written);

/* Removes directory/name and flushes the directory: 0, or
 * QELD_WRITE_SEEPROM_FAILED. */
int removeImageFile(const std::string& directory, const std::string& name);

void resetImageCounters();

} // namespace detail
} // namespace qeld

#endif
