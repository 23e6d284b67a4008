/*
 * state_folder.cpp - the state folder (see state_folder.h).
 */
#include "state_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace orvane {
namespace {

bool appendText(StatePath& path, const char* text) {
    const size_t used = std::strlen(path.text);
    const size_t more = std::strlen(text);
    if (used + more >= sizeof path.text)
        return false;
    std::memcpy(path.text + used, text, more + 1);
    return true;
}

bool setText(StatePath& path, const char* text) {
    path.text[0] = '\0';
    return appendText(path, text);
}

bool nonEmpty(const char* value) { return value != nullptr && value[0] != '\0'; }

bool baseFolder(StatePath& base) {
    const char* configured = std::getenv("ORVANE_STATE_DIR");
    if (nonEmpty(configured))
        return setText(base, configured);
    if (geteuid() == 0)
        return setText(base, "/var/lib/orvane");
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (nonEmpty(xdg) && xdg[0] == '/')
        return setText(base, xdg) && appendText(base, "/orvane");
    const char* home = std::getenv("HOME");
    return nonEmpty(home) && setText(base, home) && appendText(base, "/.local/state/orvane");
}

bool plainByte(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

/* One path component; "." and ".." cannot arise since '.' alone is kept
 * only after the leading "door-" prefix. */
bool appendDoorComponent(StatePath& path, const char* door) {
    if (!appendText(path, "/door-"))
        return false;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(door); *c != '\0'; ++c) {
        char piece[4] = {char(*c), '\0'};
        if (!plainByte(*c))
            std::snprintf(piece, sizeof piece, "%%%02X", unsigned(*c));
        if (!appendText(path, piece))
            return false;
    }
    return true;
}

bool isFolder(const char* path) {
    struct stat st {};
    return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

/* mkdir -p, each missing level with mode 0700. */
bool makeFolders(const StatePath& path) {
    if (isFolder(path.text))
        return true; /* the common case: one system call */
    StatePath partial;
    if (!setText(partial, path.text))
        return false;
    for (char* c = partial.text + 1;; ++c) {
        const bool end = *c == '\0';
        if (*c == '/' || end) {
            *c = '\0';
            if (::mkdir(partial.text, 0700) != 0 && errno != EEXIST)
                return false;
            if (end)
                break;
            *c = '/';
        }
    }
    return isFolder(path.text);
}

} // namespace

namespace {

bool resolveStateFolder(const char* door, StatePath& folder) {
    if (door == nullptr || !baseFolder(folder) || folder.text[0] != '/')
        return false;
    return appendDoorComponent(folder, door) && makeFolders(folder);
}

/* The last folder this thread resolved, with what it was resolved from:
 * every record write asks for it, and the environment rarely changes. */
struct ResolvedFolder {
    bool valid = false;
    StatePath door, setting, folder;
};

thread_local ResolvedFolder tResolved;

bool sameText(const StatePath& kept, const char* text) {
    return std::strcmp(kept.text, text == nullptr ? "" : text) == 0;
}

} // namespace

bool stateFolderOf(const char* door, StatePath& folder) {
    if (door == nullptr)
        return false;
    const char* setting = std::getenv("ORVANE_STATE_DIR");
    ResolvedFolder& last = tResolved;
    if (last.valid && sameText(last.door, door) && sameText(last.setting, setting)) {
        std::memcpy(folder.text, last.folder.text, std::strlen(last.folder.text) + 1);
        return true;
    }
    last.valid = false;
    if (!resolveStateFolder(door, folder))
        return false;
    last.valid = setText(last.door, door) && setText(last.setting, setting == nullptr ? "" : setting) &&
                 setText(last.folder, folder.text);
    return true;
}

void forgetStateFolder() {
    tResolved.valid = false;
}

bool containerFile(const StatePath& folder, unsigned address, const char* suffix, StatePath& file) {
    char name[16];
    std::snprintf(name, sizeof name, "/%08X", address);
    return setText(file, folder.text) && appendText(file, name) && appendText(file, suffix);
}

bool syncFolder(const char* folder) {
    const int fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

} // namespace orvane
