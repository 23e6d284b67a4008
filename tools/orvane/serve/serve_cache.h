/*
 * serve_cache.h - the snapshot `orvane serve` answers from, built by a
 * thread of its own: once at start, then again each refresh interval after
 * the last build ended. A request never waits for a build, nor for the
 * library: it takes the last complete snapshot as it is, with its age. Until
 * the first build ends, the snapshot held is the listing of the store's
 * FRUs, each pending.
 *
 * What changes is logged, one line each, on the builder's thread: a FRU
 * whose presence or health differs from the snapshot before (in the first
 * snapshot, each FRU that is not healthy), a build that failed (once while
 * it fails for one reason), and the first build that succeeds after failed
 * ones.
 *
 * Thread-safe: any number of request threads call current() while the
 * builder runs; the builder is the only thread that uses the reader (and so
 * the library) and the log. A snapshot handed out stays valid for as long
 * as its holder keeps it.
 */
#ifndef ORVANE_TOOL_SERVE_CACHE_H
#define ORVANE_TOOL_SERVE_CACHE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>

#include "serve_snapshot.h"

class ChassisCache {
public:
    /* Builds a snapshot into its first argument from the store and the
     * complete snapshot before it (null for the first), calling listed once
     * the FRUs are listed; false, with the reason on err, when the store
     * cannot be read now. */
    using Reader = std::function<bool(ServedChassis& fresh, const ServedChassis* before, const ListedFrus& listed,
                                      std::ostream& err)>;
    /* Takes one line, without its newline. */
    using Log = std::function<void(const std::string& line)>;

    /* refresh of zero builds one snapshot only. */
    ChassisCache(Reader reader, std::chrono::milliseconds refresh, Log log = Log());
    /* Stops the builder; one stuck in the library is left to end with the
     * process after a few seconds rather than holding the exit. */
    ~ChassisCache();
    ChassisCache(const ChassisCache&) = delete;
    ChassisCache& operator=(const ChassisCache&) = delete;

    /* Starts the builder (once). */
    void start();

    /* The snapshot held now: the last complete one, else the pending
     * listing, else null (nothing listed yet, or the store unreadable). */
    std::shared_ptr<const ServedChassis> current() const;

    /* Complete snapshots built, and builds that failed, so far. */
    unsigned long refreshes() const;
    unsigned long failures() const;

    /* Waits up to timeout for a complete snapshot; whether one is held. */
    bool waitForComplete(std::chrono::milliseconds timeout) const;

private:
    struct Shared;
    static void build(const std::shared_ptr<Shared>& shared);
    static void logBuild(Shared& shared, const ServedChassis* before, const ServedChassis* fresh,
                         const std::string& failure);

    std::shared_ptr<Shared> shared_;
    std::thread builder_;
};

#endif
