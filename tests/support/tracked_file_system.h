/*
 * tracked_file_system.h - the base of the tests' file systems
 * (file_system.h): in place of the library's while it lives, with the path
 * each open descriptor was opened by, so that a call on a descriptor can
 * be judged by its path.
 */
#ifndef ORVANE_TEST_TRACKED_FILE_SYSTEM_H
#define ORVANE_TEST_TRACKED_FILE_SYSTEM_H

#include <map>
#include <string>

#include "file_system.h"

class TrackedFileSystem : public orvane::FileSystem {
public:
    TrackedFileSystem() : _previous(orvane::replaceFileSystem(this)) {}
    ~TrackedFileSystem() override { orvane::replaceFileSystem(_previous); }
    TrackedFileSystem(const TrackedFileSystem&) = delete;
    TrackedFileSystem& operator=(const TrackedFileSystem&) = delete;

    int close(int fd) override {
        _paths.erase(fd);
        return FileSystem::close(fd);
    }

protected:
    int opened(int fd, const std::string& path) {
        if (fd >= 0) _paths[fd] = path;
        return fd;
    }
    std::string pathOf(int fd) const {
        const auto known = _paths.find(fd);
        return known != _paths.end() ? known->second : std::string();
    }

private:
    orvane::FileSystem* _previous;
    std::map<int, std::string> _paths;
};

#endif
