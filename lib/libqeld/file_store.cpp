/*
 * file_store.cpp - the file store (see file_store.h).
 */
#include "file_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <map>
#include <mutex>
#include <new>
#include <unordered_map>
#include <utility>

#include "eeprom_image.h"
#include "fork_gate.h"
#include "image_file.h"
#include "image_names.h"

namespace qeld {
namespace detail {
namespace {

using RecordPtr = std::shared_ptr<ContainerRecord>;

/* A generation for a container that has no image yet: unlikely to equal one
 * that another process remembers of an earlier image at this address. */
uint32_t freshImageGeneration() {
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    const uint64_t mixed = uint64_t(now.tv_sec) * 1000000007ull ^ uint64_t(now.tv_nsec) ^ uint64_t(getpid()) << 20;
    const uint32_t generation = uint32_t(mixed ^ mixed >> 32);
    return generation != 0 ? generation : 1;
}

/* One container as this process knows it. Every field but the names is
 * guarded by `lock`. */
struct Entry {
    Entry(unsigned at, const std::string& directory)
        : address(at), imageName(imageFileName(at)), imagePath(directory + "/" + imageName),
          lockPath(directory + "/" + lockFileName(at)) {}

    const unsigned address;
    const std::string imageName, imagePath, lockPath;
    ForkGatedMutex lock;
    RecordPtr record;        /* null while the image is missing or unread */
    ImageIdentity identity;  /* of the image the record reflects */
    uint32_t imageGeneration = 0;
};

/* Opens a lock file for one call. A store the user may not write is still
 * read: its lock file is opened read-only, and when it is missing and cannot
 * be made the read goes on without one, since images are only ever replaced
 * whole. -1 with errno set, or -2 for "no lock file, read unlocked". */
int openLockFile(const std::string& path, Access access) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd >= 0 || access != Access::Read || (errno != EACCES && errno != EROFS && errno != EPERM)) return fd;
    const int readOnly = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    return readOnly >= 0 || errno != ENOENT ? readOnly : -2;
}

/* The container's file lock for one call: the file is opened here and closed
 * when the lock is released, so the process keeps no descriptor between
 * calls (and a child forked meanwhile never shares a lock it could keep). */
class ImageLock {
public:
    ImageLock(const Entry& entry, Access access) {
        const int failure = access == Access::Read ? QELD_READ_SEEPROM_FAILED : QELD_WRITE_SEEPROM_FAILED;
        _fd = openLockFile(entry.lockPath, access);
        if (_fd == -2) return;
        if (_fd < 0) {
            _result = failure;
            return;
        }
        int rc;
        do rc = ::flock(_fd, access == Access::Read ? LOCK_SH : LOCK_EX);
        while (rc != 0 && errno == EINTR);
        if (rc != 0) _result = failure;
    }
    ImageLock(const ImageLock&) = delete;
    ImageLock& operator=(const ImageLock&) = delete;
    ~ImageLock() {
        if (_fd < 0) return;
        ::flock(_fd, LOCK_UN); /* unlocks the open file, also for a copy a fork made */
        ::close(_fd);
    }
    int result() const { return _result; }

private:
    int _fd = -1;
    int _result = 0;
};

class FileStore final : public ContainerStore {
public:
    explicit FileStore(std::string directory) : _directory(std::move(directory)) {}

    int withGeneration(uint32_t generation, Access access, RecordWork work) override {
        Entry* entry = entryOfGeneration(generation);
        if (entry == nullptr) return QELD_SI_CACHE_IS_HOSED;
        std::lock_guard<ForkGatedMutex> hold(entry->lock);
        ImageLock locked(*entry, access);
        if (int rc = locked.result()) return rc;
        if (int rc = sync(*entry)) return rc;
        RecordPtr record = entry->record;
        if (!record || record->generation() != generation) return QELD_SI_CACHE_IS_HOSED;
        std::lock_guard<RecordLock> holdRecord(record->lock());
        return access == Access::Read ? work(*record) : change(*entry, *record, work);
    }

    int withAddress(unsigned address, RecordWork work) override {
        Entry* entry = nullptr;
        if (int rc = existingEntry(address, entry)) return rc;
        if (entry == nullptr) return QELD_NOT_SUPPORTED;
        std::lock_guard<ForkGatedMutex> hold(entry->lock);
        ImageLock locked(*entry, Access::Read);
        if (int rc = locked.result()) return rc;
        if (int rc = sync(*entry)) return rc;
        if (!entry->record) return QELD_NOT_SUPPORTED;
        std::lock_guard<RecordLock> holdRecord(entry->record->lock());
        return work(*entry->record);
    }

    void put(unsigned address, const Container& content) override {
        Entry& entry = entryOf(address);
        std::lock_guard<ForkGatedMutex> hold(entry.lock);
        ImageLock locked(entry, Access::Change);
        if (locked.result() != 0) return;
        /* Learn the image's generation; a damaged image is simply replaced. */
        const bool known = sync(entry) == 0 && entry.record;
        const uint32_t generation = known ? entry.imageGeneration + 1 : freshImageGeneration();
        ImageIdentity previous;
        if (statImage(entry.imagePath, previous) != 0) return;
        RecordPtr fresh = std::make_shared<ContainerRecord>(address, nextGeneration(), content);
        if (write(entry, generation, content, previous) != 0) return;
        entry.imageGeneration = generation;
        replaceRecord(entry, std::move(fresh));
    }

    bool erase(unsigned address) override {
        Entry* entry = nullptr;
        if (existingEntry(address, entry) != 0 || entry == nullptr) return false;
        std::lock_guard<ForkGatedMutex> hold(entry->lock);
        ImageLock locked(*entry, Access::Change);
        ImageIdentity now;
        if (locked.result() != 0 || statImage(entry->imagePath, now) != 0) return false;
        if (now.exists && removeImageFile(_directory, entry->imageName) != 0) return false;
        replaceRecord(*entry, nullptr);
        entry->identity = ImageIdentity{};
        return now.exists;
    }

    void clear() override {
        for (unsigned address : addresses()) erase(address);
    }

    bool read(unsigned address, Container& out) override {
        Entry* entry = nullptr;
        if (existingEntry(address, entry) != 0 || entry == nullptr) return false;
        std::lock_guard<ForkGatedMutex> hold(entry->lock);
        ImageLock locked(*entry, Access::Read);
        if (locked.result() != 0 || sync(*entry) != 0 || !entry->record) return false;
        std::lock_guard<RecordLock> holdRecord(entry->record->lock());
        out = entry->record->snapshot();
        return true;
    }

    std::vector<unsigned> addresses() override {
        std::vector<unsigned> list;
        DIR* dir = ::opendir(_directory.c_str());
        if (dir == nullptr) return list;
        while (const struct dirent* found = ::readdir(dir)) {
            unsigned address = 0;
            if (addressOfImageFile(found->d_name, address)) list.push_back(address);
        }
        ::closedir(dir);
        std::sort(list.begin(), list.end());
        return list;
    }

private:
    /* The entry of an address, created on first use. */
    Entry& entryOf(unsigned address) {
        std::lock_guard<ForkGatedMutex> hold(_registryLock);
        std::unique_ptr<Entry>& slot = _entries[address];
        if (!slot) slot.reset(new Entry(address, _directory));
        return *slot;
    }

    /* The entry of an address that this process knows or that has an image;
     * null entry for neither. Probing an absent container creates nothing. */
    int existingEntry(unsigned address, Entry*& entry) {
        {
            std::lock_guard<ForkGatedMutex> hold(_registryLock);
            auto found = _entries.find(address);
            if (found != _entries.end()) {
                entry = found->second.get();
                return 0;
            }
        }
        ImageIdentity now;
        if (int rc = statImage(_directory + "/" + imageFileName(address), now)) return rc;
        entry = now.exists ? &entryOf(address) : nullptr;
        return 0;
    }

    Entry* entryOfGeneration(uint32_t generation) {
        std::lock_guard<ForkGatedMutex> hold(_registryLock);
        auto found = _byGeneration.find(generation);
        return found == _byGeneration.end() ? nullptr : found->second;
    }

    /* Puts a new record (or none) in the entry's place and retires the old
     * one, whose handles die with it. The caller holds the entry's lock. */
    void replaceRecord(Entry& entry, RecordPtr fresh) {
        {
            std::lock_guard<ForkGatedMutex> hold(_registryLock);
            if (fresh) _byGeneration.emplace(fresh->generation(), &entry);
            if (entry.record) _byGeneration.erase(entry.record->generation());
        }
        RecordPtr old = std::move(entry.record);
        entry.record = std::move(fresh);
        if (old) {
            std::lock_guard<RecordLock> hold(old->lock());
            old->retire();
        }
    }

    /* Brings the entry's model up to the image on disk: 0, or the code of an
     * image that cannot be read or parsed (the model then stays as it was).
     * The caller holds the entry's lock and its file lock. */
    int sync(Entry& entry) {
        ImageIdentity now;
        if (int rc = statImage(entry.imagePath, now)) return rc;
        if (now.exists && entry.record && sameImage(now, entry.identity)) return 0;
        std::vector<uint8_t> bytes;
        if (now.exists)
            if (int rc = readImageFile(entry.imagePath, bytes, now)) return rc;
        if (!now.exists) {
            replaceRecord(entry, nullptr);
            entry.identity = now;
            return 0;
        }
        EepromImage image;
        if (int rc = decodeImage(bytes.data(), bytes.size(), image)) return rc;
        if (image.address != entry.address) return QELD_BAD_SECTION_HDR;
        adopt(entry, image);
        entry.identity = now;
        return 0;
    }

    /* Takes a loaded image into the model: new payloads keep the handles, a
     * new structure renews them all. */
    void adopt(Entry& entry, EepromImage& image) {
        if (entry.record && image.generation == entry.imageGeneration) {
            std::lock_guard<RecordLock> hold(entry.record->lock());
            if (entry.record->takePayloads(image.content)) return;
        }
        RecordPtr fresh = std::make_shared<ContainerRecord>(entry.address, nextGeneration(), image.content);
        replaceRecord(entry, std::move(fresh));
        entry.imageGeneration = image.generation;
    }

    /* Runs a changing call and writes what it changed; a failed write undoes
     * the change. The caller holds the entry's, the file's and the record's locks. */
    int change(Entry& entry, ContainerRecord& record, RecordWork work) {
        ContainerRecord::State saved = record.saveState();
        record.clearChange();
        const int rc = work(record);
        const ContainerRecord::Change changed = record.pendingChange();
        record.clearChange();
        if (rc != 0 || changed == ContainerRecord::Change::None) return rc;
        const uint32_t generation =
            changed == ContainerRecord::Change::Structure ? entry.imageGeneration + 1 : entry.imageGeneration;
        const int written = writeSnapshot(entry, record, generation);
        if (written != 0) {
            record.restoreState(std::move(saved));
            return written;
        }
        entry.imageGeneration = generation;
        return 0;
    }

    int writeSnapshot(Entry& entry, const ContainerRecord& record, uint32_t generation) {
        try {
            return write(entry, generation, record.snapshot(), entry.identity);
        } catch (const std::bad_alloc&) {
            return QELD_NO_SPACE;
        }
    }

    /* Writes the entry's image over the one of identity previous; on success
     * the entry knows the new image, on failure it knows none, so that the
     * next call reads whatever is on disk. */
    int write(Entry& entry, uint32_t generation, const Container& content, const ImageIdentity& previous) {
        EepromImage image;
        image.address = entry.address;
        image.generation = generation;
        image.content = content;
        std::vector<uint8_t> bytes;
        if (!encodeImage(image, bytes)) return QELD_WRITE_SEEPROM_FAILED;
        ImageIdentity written;
        const int rc = writeImageFile(_directory, entry.imageName, bytes, previous, written);
        if (rc != 0) {
            entry.identity = ImageIdentity{};
            return rc;
        }
        entry.identity = written;
        return 0;
    }

    const std::string _directory;
    ForkGatedMutex _registryLock;
    std::map<unsigned, std::unique_ptr<Entry>> _entries;
    std::unordered_map<uint32_t, Entry*> _byGeneration;
};

} // namespace

std::unique_ptr<ContainerStore> makeFileStore(const std::string& directory) {
    return std::unique_ptr<ContainerStore>(new FileStore(directory));
}

} // namespace detail
} // namespace qeld
