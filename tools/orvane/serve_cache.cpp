#include "serve_cache.h"

#include <new>

ChassisCache::ChassisCache(Reader reader, std::chrono::milliseconds refresh)
    : reader_(std::move(reader)), refresh_(refresh) {}

std::shared_ptr<const ServedChassis> ChassisCache::current() {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto now = std::chrono::steady_clock::now();
    const bool stale = !held_ || (refresh_.count() > 0 && now - takenAt_ >= refresh_);
    if (!stale) return held_;
    std::shared_ptr<ServedChassis> fresh(new (std::nothrow) ServedChassis);
    if (fresh && reader_(*fresh)) {
        held_ = std::move(fresh);
        ++refreshes_;
    }
    /* A store that cannot be read now is tried again after the interval,
     * not by every request. */
    takenAt_ = now;
    return held_;
}

unsigned long ChassisCache::refreshes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return refreshes_;
}
