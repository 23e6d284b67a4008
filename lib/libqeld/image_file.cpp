/*
 * image_file.cpp - image files on disk (see image_file.h).
 */
#include "image_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "eeprom_image.h"
#include "fork_gate.h"
#include "qeld_client.h"
#include "qeld_control.h"

namespace qeld {
namespace detail {
namespace {

struct Counters {
    std::atomic<uint64_t> loads{0};
    std::atomic<uint64_t> writes{0};
    ForkGatedMutex failureLock;
    uint64_t failingWrite = 0; /* under failureLock: writes to go until one fails, 0 for none */
};

Counters& counters() {
    static Counters instance;
    return instance;
}

/* True when the injected failure is due at this write. */
bool writeFailureDue() {
    Counters& c = counters();
    std::lock_guard<ForkGatedMutex> hold(c.failureLock);
    if (c.failingWrite == 0) return false;
    return --c.failingWrite == 0;
}

ImageIdentity identityOf(const struct stat& st) {
    ImageIdentity id;
    id.exists = true;
    id.device = uint64_t(st.st_dev);
    id.inode = uint64_t(st.st_ino);
    id.size = int64_t(st.st_size);
    id.modifiedSeconds = int64_t(st.st_mtim.tv_sec);
    id.modifiedNanoseconds = int64_t(st.st_mtim.tv_nsec);
    id.changedSeconds = int64_t(st.st_ctim.tv_sec);
    id.changedNanoseconds = int64_t(st.st_ctim.tv_nsec);
    return id;
}

class FileDescriptor {
public:
    explicit FileDescriptor(int fd) : _fd(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { close(); }
    int get() const { return _fd; }
    bool valid() const { return _fd >= 0; }
    /* Closes now; false when the close reported an error. */
    bool close() {
        if (_fd < 0) return true;
        const int fd = _fd;
        _fd = -1;
        return ::close(fd) == 0;
    }

private:
    int _fd;
};

bool writeAll(int fd, const uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        bytes += written;
        length -= size_t(written);
    }
    return true;
}

bool readAll(int fd, uint8_t* bytes, size_t length) {
    while (length > 0) {
        const ssize_t got = ::read(fd, bytes, length);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        bytes += got;
        length -= size_t(got);
    }
    return true;
}

/* Now, but always after the image being replaced was modified. */
struct timespec modificationTimeAfter(const ImageIdentity& previous) {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    if (!previous.exists) return now;
    struct timespec next {};
    next.tv_sec = time_t(previous.modifiedSeconds);
    next.tv_nsec = long(previous.modifiedNanoseconds) + 1;
    if (next.tv_nsec >= 1000000000L) {
        next.tv_sec += 1;
        next.tv_nsec = 0;
    }
    const bool nowIsLater = now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec);
    return nowIsLater ? now : next;
}

bool syncDirectory(const std::string& directory) {
    FileDescriptor dir(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.valid() && ::fsync(dir.get()) == 0 && dir.close();
}

/* One line, written whole, so that lines of several writers never mix. */
void reportUnconfirmedDurability(const std::string& directory, int error) {
    char line[512];
    const int length = std::snprintf(line, sizeof line,
                                     "qeld: written, durability not confirmed: the store folder %s could not be "
                                     "synced after the image was replaced (%s)\n",
                                     directory.c_str(), std::strerror(error));
    if (length > 0) {
        const ssize_t ignored = ::write(STDERR_FILENO, line, size_t(length) < sizeof line ? size_t(length) : sizeof line - 1);
        (void)ignored;
    }
}

/* A name no other writer uses: this process's id and a count of its own. */
std::string temporaryName(const std::string& image) {
    static std::atomic<uint64_t> made{0};
    char suffix[48];
    std::snprintf(suffix, sizeof suffix, ".tmp-%ld-%llu", long(::getpid()),
                  static_cast<unsigned long long>(++made));
    return image + suffix;
}

/* Creates a temporary file of a name nobody holds: O_EXCL and O_NOFOLLOW,
 * so no file or link planted in the directory is ever opened. */
int createTemporary(const std::string& image, std::string& path) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        path = temporaryName(image);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    return -1;
}

/* Writes and flushes the temporary file; false leaves it to be removed. */
bool writeTemporary(FileDescriptor& fd, const std::vector<uint8_t>& bytes, const ImageIdentity& previous) {
    if (writeFailureDue()) {
        /* As a full disk would: part of the bytes reach the file, then the write fails. */
        writeAll(fd.get(), bytes.data(), bytes.size() / 2);
        return false;
    }
    const struct timespec times[2] = {{0, UTIME_OMIT}, modificationTimeAfter(previous)};
    return writeAll(fd.get(), bytes.data(), bytes.size()) && ::futimens(fd.get(), times) == 0 &&
           ::fsync(fd.get()) == 0 && fd.close();
}

} // namespace

bool sameImage(const ImageIdentity& a, const ImageIdentity& b) {
    return a.exists == b.exists && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds &&
           a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds;
}

int statImage(const std::string& path, ImageIdentity& identity) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return QELD_READ_SEEPROM_FAILED; /* a link or a device is no image */
        identity = identityOf(st);
        return 0;
    }
    if (errno != ENOENT) return QELD_READ_SEEPROM_FAILED;
    identity = ImageIdentity{};
    return 0;
}

int readImageFile(const std::string& path, std::vector<uint8_t>& bytes, ImageIdentity& identity) {
    bytes.clear();
    FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd.valid()) {
        if (errno != ENOENT) return QELD_READ_SEEPROM_FAILED;
        identity = ImageIdentity{};
        return 0;
    }
    ++counters().loads;
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return QELD_READ_SEEPROM_FAILED;
    if (uint64_t(st.st_size) > kMaxImageBytes) return QELD_BAD_SECTION_HDR;
    std::vector<uint8_t> content(size_t(st.st_size));
    if (!readAll(fd.get(), content.data(), content.size())) return QELD_READ_SEEPROM_FAILED;
    bytes.swap(content);
    identity = identityOf(st);
    return 0;
}

int writeImageFile(const std::string& directory, const std::string& name, const std::vector<uint8_t>& bytes,
                   const ImageIdentity& previous, ImageIdentity& written) {
    ++counters().writes;
    const std::string image = directory + "/" + name;
    ImageIdentity now;
    if (statImage(image, now) != 0) return QELD_WRITE_SEEPROM_FAILED; /* never replace a link planted there */
    std::string temporary;
    FileDescriptor fd(createTemporary(image, temporary));
    if (!fd.valid()) return QELD_WRITE_SEEPROM_FAILED;
    if (!writeTemporary(fd, bytes, previous) || ::rename(temporary.c_str(), image.c_str()) != 0) {
        ::unlink(temporary.c_str());
        return QELD_WRITE_SEEPROM_FAILED;
    }
    /* The new image is in place: the write is done, whatever the folder's
     * sync says. Reporting it failed would have the caller write it again
     * (a ring entry twice); the client interface has no result for "done,
     * not known durable", so the operator is told on stderr. */
    if (!syncDirectory(directory)) reportUnconfirmedDurability(directory, errno);
    /* The rename may have touched the inode's change time: take the identity now. */
    struct stat st {};
    if (::lstat(image.c_str(), &st) != 0) return QELD_WRITE_SEEPROM_FAILED;
    written = identityOf(st);
    return 0;
}

int removeImageFile(const std::string& directory, const std::string& name) {
    const std::string image = directory + "/" + name;
    if (::unlink(image.c_str()) != 0 && errno != ENOENT) return QELD_WRITE_SEEPROM_FAILED;
    if (!syncDirectory(directory)) reportUnconfirmedDurability(directory, errno); /* removed: done */
    return 0;
}

void resetImageCounters() {
    Counters& c = counters();
    c.loads = 0;
    c.writes = 0;
    std::lock_guard<detail::ForkGatedMutex> hold(c.failureLock);
    c.failingWrite = 0;
}

} // namespace detail

uint64_t imageLoads() {
    return detail::counters().loads;
}

uint64_t imageWrites() {
    return detail::counters().writes;
}

void injectImageWriteFailure(uint64_t nth) {
    detail::Counters& c = detail::counters();
    std::lock_guard<detail::ForkGatedMutex> hold(c.failureLock);
    c.failingWrite = nth == 0 ? 1 : nth;
}

} // namespace qeld
