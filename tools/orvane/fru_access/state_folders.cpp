#include "state_folders.h"

#include <dirent.h>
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

bool removeStateFolder(const StateFolder& folder, std::string& problem) {
    for (const char* file : {"/locks", "/door"}) {
        const std::string path = folder.path + file;
        if (unlink(path.c_str()) != 0 && errno != ENOENT) {
            problem = path + ": " + std::strerror(errno);
            return false;
        }
    }
    if (rmdir(folder.path.c_str()) != 0) {
        /* Something appeared meanwhile (a journal, a file): kept. */
        problem = folder.path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}
