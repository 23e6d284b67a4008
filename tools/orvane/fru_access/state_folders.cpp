#include "state_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "Orvane.h"
#include "path_occupant.h"

namespace fs = std::filesystem;

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool daemonFolderName(const std::string& name) {
    return startsWith(name, "door-key-") || startsWith(name, "daemon-") || startsWith(name, "door-");
}

/* "door-%2Fvar%2Frun%2Fqeld_door" as earlier versions escaped it. */
std::string unescaped(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string recordedDoor(const std::string& folder) {
    std::ifstream in(folder + "/door");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

/* Whether any process has `file` open: a folder whose lock file is kept by
 * a running program (the library keeps it for the program's life) is in
 * use, whatever its door. */
bool openAnywhere(const std::string& file) {
    std::error_code ec;
    const fs::path target = fs::weakly_canonical(file, ec);
    for (fs::directory_iterator proc("/proc", ec), end; !ec && proc != end; proc.increment(ec)) {
        const std::string pid = proc->path().filename().string();
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::error_code fdError;
        for (fs::directory_iterator fd(proc->path() / "fd", fdError), fdEnd; !fdError && fd != fdEnd;
             fd.increment(fdError)) {
            std::error_code linkError;
            if (fs::read_symlink(fd->path(), linkError) == target) return true;
        }
    }
    return false;
}

StateFolder describe(const std::string& path, const std::string& name) {
    StateFolder folder;
    folder.path = path;
    folder.owner = ownerOf(path);
    if (startsWith(name, "door-key-")) {
        folder.door = recordedDoor(path);
        folder.doorKnown = !folder.door.empty();
    } else if (startsWith(name, "door-")) {
        folder.door = unescaped(name.substr(5));
        folder.doorKnown = true;
    }
    struct stat st {};
    folder.doorExists = folder.doorKnown && lstat(folder.door.c_str(), &st) == 0;
    std::error_code ec;
    for (fs::directory_iterator entry(path, ec), end; !ec && entry != end; entry.increment(ec)) {
        const std::string file = entry->path().filename().string();
        if (file == "locks") folder.lockFile = true;
        else if (file.find(".journal") != std::string::npos) ++folder.journals;
        else if (file != "door") ++folder.others;
    }
    folder.inUse = folder.lockFile && openAnywhere(path + "/locks");
    return folder;
}

} // namespace

std::string stateFolderInForce() {
    OrvaneOptions options{};
    options.size = sizeof options;
    if (Orvane::getOptions(options) == FRU_SUCCESS && options.stateFolder[0] != '\0') return options.stateFolder;
    return "/var/lib/orvane";
}

bool listStateFolders(const std::string& base, std::vector<StateFolder>& folders, std::string& problem) {
    std::error_code ec;
    fs::directory_iterator entry(base, ec);
    if (ec) {
        problem = base + ": " + ec.message();
        return false;
    }
    for (fs::directory_iterator end; !ec && entry != end; entry.increment(ec)) {
        const std::string name = entry->path().filename().string();
        if (daemonFolderName(name) && fs::is_directory(fs::symlink_status(entry->path())))
            folders.push_back(describe(entry->path().string(), name));
    }
    std::sort(folders.begin(), folders.end(),
              [](const StateFolder& a, const StateFolder& b) { return a.path < b.path; });
    return true;
}

bool prunable(const StateFolder& folder) {
    return !folder.doorExists && folder.journals == 0 && folder.others == 0 && !folder.inUse;
}

namespace {

/* The whole lock file, locked without waiting through a descriptor of
 * prune's own: refused while any process holds any byte of it. A process
 * that locks a byte after prune has taken the file away finds its file
 * unlinked and opens the one made anew (the library checks every byte it
 * gets), so the lock, not the look at /proc, is what keeps two lockers
 * from locking two files. */
bool lockWholeFile(int fd) {
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    return fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

} // namespace

bool removeStateFolder(const StateFolder& folder, std::string& problem) {
    const std::string lockFile = folder.path + "/locks";
    const int locks = open(lockFile.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
    if (locks < 0 && errno != ENOENT) {
        problem = lockFile + ": " + std::strerror(errno);
        return false;
    }
    if (locks >= 0 && !lockWholeFile(locks)) {
        problem = folder.path + ": in use (a process holds a lock in " + lockFile + ")";
        close(locks);
        return false;
    }
    /* Taken from its name first, under the lock: a locker that finds its
     * file gone makes a whole folder anew at the name, never a lock file
     * in this one, which is then emptied at leisure. A prune killed
     * meanwhile leaves "<folder>.pruned", whose door is gone: the next
     * prune removes it. */
    const std::string away = folder.path + ".pruned";
    bool removed = rename(folder.path.c_str(), away.c_str()) == 0;
    if (!removed)
        problem = folder.path + ": " + std::strerror(errno);
    for (const char* file : {"/locks", "/door"}) {
        const std::string path = away + file;
        if (removed && unlink(path.c_str()) != 0 && errno != ENOENT) {
            problem = path + ": " + std::strerror(errno);
            removed = false;
        }
    }
    if (removed && rmdir(away.c_str()) != 0) {
        /* Something appeared meanwhile (a journal, a file): kept. */
        problem = away + ": " + std::strerror(errno);
        removed = false;
    }
    if (locks >= 0)
        close(locks);
    return removed;
}
