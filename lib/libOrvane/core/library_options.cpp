/*
 * library_options.cpp - the library's settings (see library_options.h) and
 * the public pair that reads and sets them.
 */
#include "library_options.h"

#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace orvane {

// Holds the process-wide settings and hands them to the rest of the library. The first access
// through settings() seeds them from the environment, and setOptions later replaces them under the
// lock. Each change raises a generation number, so code that derived something from the settings
// can notice that it is stale by comparing numbers.
const char kHostStateFolder[] = "/var/lib/orvane";

namespace {

/* The 1.2 struct: the least a caller may pass (frozen); a caller of that
 * size neither sets nor reads what 1.3 added. */
constexpr size_t kOptionsSize1_2 = offsetof(OrvaneOptions, maintenance) + sizeof(int32_t);
constexpr size_t kOptionsSize1_3 = offsetof(OrvaneOptions, updateLockWaitMs) + sizeof(int32_t);
static_assert(kOptionsSize1_2 == 4104, "the 1.2 options struct is frozen");

constexpr int32_t kDefaultUpdateLockWaitMs = 10000;

// Only the folder spans many bytes and could be seen half written, so its readers take the lock;
// the atomics can be read without it.
struct Settings {
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER; /* guards folder */
    char folder[sizeof(OrvaneOptions::stateFolder)] = {};
    std::atomic<bool> maintenance{true};
    std::atomic<int32_t> updateLockWaitMs{kDefaultUpdateLockWaitMs};
    std::atomic<unsigned> generation{0};
};

Settings gSettings;
pthread_once_t gReadOnce = PTHREAD_ONCE_INIT;

// Cuts the text to size - 1 characters and always terminates it; null gives an empty string. The
// size must be at least 1, or size - 1 wraps round.
void copyText(char* to, size_t size, const char* from) {
    const size_t length = from == nullptr ? 0 : strnlen(from, size - 1);
    if (length > 0) std::memcpy(to, from, length);
    to[length] = '\0';
}

/* The environment, once; an empty or relative ORVANE_STATE_DIR names no
 * folder (the host-wide one serves). */
void readEnvironment() {
    const char* folder = std::getenv("ORVANE_STATE_DIR");
    const char* maintenance = std::getenv("ORVANE_MAINTENANCE");
    pthread_mutex_lock(&gSettings.lock);
    copyText(gSettings.folder, sizeof gSettings.folder, folder != nullptr && folder[0] == '/' ? folder : nullptr);
    // Only the exact text "off" turns maintenance off; unset, empty or "OFF" leaves it on.
    gSettings.maintenance.store(maintenance == nullptr || std::strcmp(maintenance, "off") != 0);
    gSettings.generation.fetch_add(1, std::memory_order_release);
    pthread_mutex_unlock(&gSettings.lock);
}

// Call this before taking the lock: the first call runs readEnvironment, which takes the same lock
// and would deadlock. Having the environment read first also keeps it from overwriting a later
// setOptions.
Settings& settings() {
    pthread_once(&gReadOnce, readEnvironment);
    return gSettings;
}

} // namespace

unsigned optionsGeneration() {
    return settings().generation.load(std::memory_order_acquire);
}

unsigned stateFolderSetting(char* folder, size_t size) {
    Settings& s = settings();
    pthread_mutex_lock(&s.lock);
    copyText(folder, size, s.folder[0] != '\0' ? s.folder : kHostStateFolder);
    // Read under the lock that guards the copy, so the number belongs to exactly this folder; the
    // lock gives the ordering, hence relaxed.
    const unsigned generation = s.generation.load(std::memory_order_relaxed);
    pthread_mutex_unlock(&s.lock);
    return generation;
}

bool maintenanceSetting() {
    return settings().maintenance.load(std::memory_order_relaxed);
}

int updateLockWaitSetting() {
    return settings().updateLockWaitMs.load(std::memory_order_relaxed);
}

// Uses gSettings directly, so that a fork does not itself set off the environment read.
void holdSettingsForFork() { pthread_mutex_lock(&gSettings.lock); }

void releaseSettingsAfterFork() { pthread_mutex_unlock(&gSettings.lock); }

} // namespace orvane

using namespace orvane;

int Orvane::setOptions(const OrvaneOptions& options) {
    if (options.size < kOptionsSize1_2) return FRU_INVALID_ARG;
    const size_t length = strnlen(options.stateFolder, sizeof options.stateFolder);
    // A length equal to the array size means no terminator was found. An empty folder passes and
    // selects the host-wide one. Both checks come before any store, so a refused call changes
    // nothing.
    if (length == sizeof options.stateFolder || (length > 0 && options.stateFolder[0] != '/'))
        return FRU_INVALID_ARG;
    Settings& s = settings();
    pthread_mutex_lock(&s.lock);
    copyText(s.folder, sizeof s.folder, options.stateFolder);
    s.maintenance.store(options.maintenance != 0);
    // A 1.2 caller's struct ends before this field, so reading it would run past the caller's
    // memory; the current wait stays.
    if (options.size >= kOptionsSize1_3) s.updateLockWaitMs.store(options.updateLockWaitMs);
    s.generation.fetch_add(1, std::memory_order_release);
    pthread_mutex_unlock(&s.lock);
    return FRU_SUCCESS;
}

int Orvane::getOptions(OrvaneOptions& options) {
    if (options.size < kOptionsSize1_2) return FRU_INVALID_ARG;
    Settings& s = settings();
    pthread_mutex_lock(&s.lock);
    // Gives the folder as set, empty if none, where stateFolderSetting would put in the host-wide
    // path; the result can thus be passed back to setOptions unchanged.
    copyText(options.stateFolder, sizeof options.stateFolder, s.folder);
    options.maintenance = s.maintenance.load() ? 1 : 0;
    if (options.size >= kOptionsSize1_3) options.updateLockWaitMs = s.updateLockWaitMs.load();
    pthread_mutex_unlock(&s.lock);
    return FRU_SUCCESS;
}
