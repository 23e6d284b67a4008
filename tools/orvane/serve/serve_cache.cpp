/*
 * Runs the builder thread that reads the store, publishes each result by swapping a shared
 * pointer, and sleeps until the next round or the stop. The mutex guards the held snapshot, the
 * counters and the two end flags, while reading, rendering and logging run outside it, so a slow
 * store does not hold up current(). A published snapshot is const, so everything in it must be
 * filled in before the swap.
 */
#include "serve_cache.h"

#include "serve_fru_health.h"
#include "serve_metrics.h"
#include "serve_times.h"

#include <new>
#include <sstream>

/* What the builder shares with the cache; the builder keeps it alive so
 * that a builder left behind by the destructor touches nothing freed. */
struct ChassisCache::Shared {
    Reader reader;
    std::chrono::milliseconds refresh;
    Log log;
    /* The builder's alone: the failures since the last build that worked. */
    unsigned long failedInARow = 0;
    std::string lastFailure;
    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::shared_ptr<const ServedChassis> held;
    unsigned long refreshes = 0, failures = 0;
    bool stopping = false, finished = false;
};

ChassisCache::ChassisCache(Reader reader, std::chrono::milliseconds refresh, Log log)
    : shared_(std::make_shared<Shared>()) {
    shared_->reader = std::move(reader);
    shared_->refresh = refresh;
    shared_->log = std::move(log);
}

ChassisCache::~ChassisCache() {
    if (!builder_.joinable()) return;
    std::unique_lock<std::mutex> lock(shared_->mutex);
    shared_->stopping = true;
    shared_->changed.notify_all();
    // The wait releases the mutex, which the builder needs to see stopping and to set finished.
    // Joining only after finished is seen keeps the join short.
    const bool ended = shared_->changed.wait_for(lock, std::chrono::seconds(5), [this] { return shared_->finished; });
    lock.unlock();
    if (ended)
        builder_.join();
    else
        builder_.detach();
}

void ChassisCache::start() {
    if (!builder_.joinable()) builder_ = std::thread(build, shared_);
}

void ChassisCache::build(const std::shared_ptr<Shared>& shared) {
    for (;;) {
        std::shared_ptr<const ServedChassis> before;
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            // A pending listing is not passed on as the snapshot before; the reader and the log
            // get null until a build has completed.
            if (shared->held && shared->held->complete) before = shared->held;
        }
        std::shared_ptr<ServedChassis> fresh(new (std::nothrow) ServedChassis);
        std::ostringstream why;
        const bool built = fresh && shared->reader(*fresh, before.get(), [&shared](const ServedChassis& listed) {
            std::shared_ptr<ServedChassis> pending(new (std::nothrow) ServedChassis(listed));
            std::lock_guard<std::mutex> lock(shared->mutex);
            // The listing is stored only while nothing is held, so a later round cannot replace a
            // complete snapshot with a pending one.
            if (pending && !shared->held) shared->held = std::move(pending);
        }, why);
        if (!fresh) why << "out of memory";
        /* Here, on the builder's thread, so that no scrape renders it. */
        if (built) fresh->metrics = snapshotMetricsText(*fresh);
        // Must come before fresh is moved into held below, and runs unlocked so that a slow log
        // does not block readers.
        logBuild(*shared, before.get(), built ? fresh.get() : nullptr, why.str());
        std::unique_lock<std::mutex> lock(shared->mutex);
        if (built) {
            // Numbered before it is published, because readers see it as const; the first complete
            // snapshot is number 1.
            fresh->number = ++shared->refreshes;
            shared->held = std::move(fresh);
        } else {
            ++shared->failures;
        }
        shared->changed.notify_all();
        // With no interval the thread sleeps here until the destructor wakes it, even when its
        // single build failed. The predicates keep a stray wakeup from starting a build early.
        if (shared->refresh.count() <= 0)
            shared->changed.wait(lock, [&shared] { return shared->stopping; });
        else
            shared->changed.wait_for(lock, shared->refresh, [&shared] { return shared->stopping; });
        if (shared->stopping) {
            shared->finished = true;
            shared->changed.notify_all();
            return;
        }
    }
}

void ChassisCache::logBuild(Shared& shared, const ServedChassis* before, const ServedChassis* fresh,
                            const std::string& failure) {
    if (!shared.log) return;
    if (!fresh) {
        /* One line while the store fails for one reason, not one a refresh. */
        std::string reason = failure.substr(0, failure.find('\n'));
        if (reason.compare(0, 8, "orvane: ") == 0) reason.erase(0, 8);
        if (reason.empty()) reason = "the store cannot be read";
        // The count goes up on each failure, logged or not. Failures for reasons A, A, B log two
        // lines, and the next success reports 3 failed reads.
        if (shared.failedInARow++ == 0 || reason != shared.lastFailure)
            shared.log("reading the store failed: " + reason +
                       (before ? "; still serving the snapshot of " + isoTime(before->takenAt) : std::string()));
        shared.lastFailure = reason;
        return;
    }
    if (shared.failedInARow)
        shared.log("read the store again after " + std::to_string(shared.failedInARow) + " failed reads");
    shared.failedInARow = 0;
    shared.lastFailure.clear();
    for (const std::string& line : healthChanges(before, *fresh)) shared.log(line);
}

std::shared_ptr<const ServedChassis> ChassisCache::current() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->held;
}

unsigned long ChassisCache::refreshes() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->refreshes;
}

unsigned long ChassisCache::failures() const {
    std::lock_guard<std::mutex> lock(shared_->mutex);
    return shared_->failures;
}

bool ChassisCache::waitForComplete(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(shared_->mutex);
    // Failed builds notify too, so the predicate looks again at what is held; a pending listing
    // does not satisfy it.
    return shared_->changed.wait_for(lock, timeout, [this] { return shared_->held && shared_->held->complete; });
}
