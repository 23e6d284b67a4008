/*
 * serve_cache.h - the snapshot `orvane serve` answers from, taken again once
 * it is older than the refresh interval, so that requests between refreshes
 * read no EEPROM and enumerate no container.
 *
 * Thread-safe: any number of request threads call current(); the one that
 * finds the snapshot stale takes a new one (the library is used by that
 * thread alone) while the others wait for it. A snapshot handed out stays
 * valid for as long as its holder keeps it.
 */
#ifndef ORVANE_TOOL_SERVE_CACHE_H
#define ORVANE_TOOL_SERVE_CACHE_H

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>

#include "serve_snapshot.h"

class ChassisCache {
public:
    using Reader = std::function<bool(ServedChassis&)>;

    /* refresh of zero takes a snapshot only when none is held. */
    ChassisCache(Reader reader, std::chrono::milliseconds refresh);

    /* The current snapshot, taken first when there is none or it is stale;
     * null when no snapshot could ever be taken. A failed refresh keeps
     * the older snapshot until the next interval. */
    std::shared_ptr<const ServedChassis> current();

    /* Snapshots taken so far. */
    unsigned long refreshes() const;

private:
    Reader reader_;
    std::chrono::milliseconds refresh_;
    mutable std::mutex mutex_;
    std::shared_ptr<const ServedChassis> held_;
    std::chrono::steady_clock::time_point takenAt_{};
    unsigned long refreshes_ = 0;
};

#endif
