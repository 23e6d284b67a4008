/*
 * fs_fault_shim.c - preloaded into a program under test (LD_PRELOAD) to
 * model what a file system does to it, for paths under one folder:
 *
 *   FS_SHIM_FAIL_DIR_FSYNC=<prefix>  fsync of a directory under prefix fails
 *                                    with EIO (after doing nothing);
 *   FS_SHIM_SCOPE=<prefix>           the paths whose changes are logged;
 *   FS_SHIM_LOG=<file>               one line per change, in order:
 *                                    "mkdir P", "create P", "rename A B [prev]",
 *                                    "unlink P prev", "syncdir D", "syncfile F";
 *   FS_SHIM_CUT=<n>                  the power cut: the program ends (_exit 86)
 *                                    just before its n-th logged change.
 *
 * Before a rename over an existing file or an unlink, the old file is kept
 * under a hard link (the "prev" name), so that a model of a power cut that
 * loses the change can put it back (power_cut_model.h).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

static int inScope(const char* path) {
    const char* scope = getenv("FS_SHIM_SCOPE");
    return scope != NULL && path != NULL && strncmp(path, scope, strlen(scope)) == 0;
}

static long gChanges = 0;
static long gKept = 0;

/* Logs one change, or ends the program where the cut falls. */
static void logChange(const char* what, const char* a, const char* b, const char* c) {
    const char* cut = getenv("FS_SHIM_CUT");
    if (cut != NULL && ++gChanges >= atol(cut)) _exit(86);
    const char* log = getenv("FS_SHIM_LOG");
    if (log == NULL) return;
    char line[3 * 4096 + 64];
    int n = snprintf(line, sizeof line, "%s %s%s%s%s%s\n", what, a, b ? " " : "", b ? b : "", c ? " " : "", c ? c : "");
    if (n <= 0 || n >= (int)sizeof line) return;
    int (*realOpen)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, "open");
    int fd = realOpen(log, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    ssize_t ignored = write(fd, line, (size_t)n);
    (void)ignored;
    close(fd);
}

static int pathOfDescriptor(int fd, char* path, size_t size) {
    char link[64];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, path, size - 1);
    if (n < 0) return -1;
    path[n] = '\0';
    return 0;
}

/* A hard link to the file at path, so that a lost change can be undone. */
static void keepPrevious(const char* path, char* kept, size_t size) {
    kept[0] = '\0';
    struct stat st;
    if (lstat(path, &st) != 0 || !S_ISREG(st.st_mode)) return;
    snprintf(kept, size, "%s.shim-prev-%ld-%ld", path, (long)getpid(), ++gKept);
    if (link(path, kept) != 0) kept[0] = '\0';
}

int mkdir(const char* path, mode_t mode) {
    int (*real)(const char*, mode_t) = (int (*)(const char*, mode_t))dlsym(RTLD_NEXT, "mkdir");
    struct stat st;
    if (inScope(path) && lstat(path, &st) != 0) logChange("mkdir", path, NULL, NULL);
    return real(path, mode);
}

static int openCommon(const char* symbol, int dirfd, const char* path, int flags, mode_t mode) {
    struct stat st;
    if ((flags & O_CREAT) && path[0] == '/' && inScope(path) && lstat(path, &st) != 0)
        logChange("create", path, NULL, NULL);
    if (dirfd == AT_FDCWD && strcmp(symbol, "openat") != 0 && strcmp(symbol, "openat64") != 0) {
        int (*real)(const char*, int, ...) = (int (*)(const char*, int, ...))dlsym(RTLD_NEXT, symbol);
        return real(path, flags, mode);
    }
    int (*real)(int, const char*, int, ...) = (int (*)(int, const char*, int, ...))dlsym(RTLD_NEXT, symbol);
    return real(dirfd, path, flags, mode);
}

#define MODE_ARGUMENT(flags, mode)                                                                                     \
    mode_t mode = 0;                                                                                                   \
    if ((flags) & (O_CREAT | O_TMPFILE)) {                                                                            \
        va_list args;                                                                                                  \
        va_start(args, flags);                                                                                         \
        mode = (mode_t)va_arg(args, int);                                                                              \
        va_end(args);                                                                                                  \
    }

int open(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode)
    return openCommon("open", AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode)
    return openCommon("open64", AT_FDCWD, path, flags, mode);
}
int openat(int dirfd, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode)
    return openCommon("openat", dirfd, path, flags, mode);
}
int openat64(int dirfd, const char* path, int flags, ...) {
    MODE_ARGUMENT(flags, mode)
    return openCommon("openat64", dirfd, path, flags, mode);
}

int rename(const char* from, const char* to) {
    int (*real)(const char*, const char*) = (int (*)(const char*, const char*))dlsym(RTLD_NEXT, "rename");
    if (inScope(to)) {
        char kept[4096 + 64];
        keepPrevious(to, kept, sizeof kept);
        logChange("rename", from, to, kept[0] ? kept : NULL);
    }
    return real(from, to);
}

int unlink(const char* path) {
    int (*real)(const char*) = (int (*)(const char*))dlsym(RTLD_NEXT, "unlink");
    if (inScope(path) && strstr(path, ".shim-prev-") == NULL) {
        char kept[4096 + 64];
        keepPrevious(path, kept, sizeof kept);
        if (kept[0]) logChange("unlink", path, kept, NULL);
    }
    return real(path);
}

static int syncCommon(const char* symbol, int fd) {
    int (*real)(int) = (int (*)(int))dlsym(RTLD_NEXT, symbol);
    char path[4096];
    struct stat st;
    if (pathOfDescriptor(fd, path, sizeof path) == 0 && fstat(fd, &st) == 0) {
        const char* failing = getenv("FS_SHIM_FAIL_DIR_FSYNC");
        if (S_ISDIR(st.st_mode) && failing != NULL && strncmp(path, failing, strlen(failing)) == 0) {
            errno = EIO;
            return -1;
        }
        if (inScope(path)) logChange(S_ISDIR(st.st_mode) ? "syncdir" : "syncfile", path, NULL, NULL);
    }
    return real(fd);
}

int fsync(int fd) { return syncCommon("fsync", fd); }
int fdatasync(int fd) { return syncCommon("fdatasync", fd); }
