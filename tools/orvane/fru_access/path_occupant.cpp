/*
 * Describes what lies at a path through lstat, so a symbolic link is reported as itself and not as
 * its target. When lstat fails for whatever reason, the answer is the same as for an empty path.
 */
#include "path_occupant.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* kindOf(mode_t mode) {
    if (S_ISLNK(mode)) return "a symbolic link";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISREG(mode)) return "a file";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    return "a device";
}

std::string ownerName(uid_t uid) {
    // Null when the uid has no account entry; the text is then the bare number, such as "uid
    // 1234".
    const struct passwd* user = getpwuid(uid);
    const std::string number = "uid " + std::to_string(uid);
    return user ? std::string(user->pw_name) + " (" + number + ")" : number;
}

} // namespace

std::string occupantOf(const std::string& path) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return std::string();
    return std::string(kindOf(st.st_mode)) + " owned by " + ownerName(st.st_uid);
}

std::string ownerOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? ownerName(st.st_uid) : std::string();
}

bool ownedByAnotherUser(const std::string& path) {
    struct stat st {};
    // Root's paths never count as another user's, and the comparison uses the effective uid, not
    // the real one.
    return lstat(path.c_str(), &st) == 0 && st.st_uid != 0 && st.st_uid != geteuid();
}
