/*
 * update_lock_bench.cpp - what the update lock adds to a write, in the
 * in-memory store and in the file store.
 *
 *   <store>/<writer>        the writer takes the container's update lock
 *   <store>/<writer>/held   the caller already holds it: the writer only
 *                           counts one more hold, so the difference is the
 *                           lock's own cost (the mutex, and the host lock:
 *                           one fcntl on the daemon's lock file to take its
 *                           byte, one to give it back)
 *   <store>/hold            lockContainerUpdates and unlockContainerUpdates alone
 *
 * The file store's directory is made under $ORVANE_BENCH_STORE_DIR, else
 * /var/tmp, and removed at the end.
 */
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_containers.h"
#include "bench_main.h"

namespace {

constexpr ContainerInfo_t kMemoryContainer{2, 0, 0, 0};
constexpr ContainerInfo_t kFileContainer{2, 1, 0, 0};

struct Store {
    const char* name;
    std::string door;
    ContainerInfo_t ci;
};

void write(benchmark::State& state, Orvane* o, const Store* store, const bench::RecordOperation* op, bool held) {
    QELD_DOOR = store->door.c_str();
    if (held && o->lockContainerUpdates(store->ci) != 0) {
        state.SkipWithError("no hold");
        return;
    }
    bench::timeEachCall(state, "the write failed", [&](unsigned sequence) { return op->run(*o, store->ci, sequence); });
    if (held) o->unlockContainerUpdates(store->ci);
}

void hold(benchmark::State& state, Orvane* o, const Store* store) {
    QELD_DOOR = store->door.c_str();
    bench::timeEachCall(state, "no hold", [&](unsigned) {
        return o->lockContainerUpdates(store->ci) | o->unlockContainerUpdates(store->ci);
    });
}

} // namespace

int main(int argc, char** argv) {
    Orvane& o = bench::startLibrary();
    Store memory{"memory", QELD_DOOR, kMemoryContainer};
    bench::require(bench::installAndCache(o, memory.ci, bench::recordContent()), "memory layout");
    bench::require(bench::primeRecords(o, memory.ci), "memory ring entries");
    Store file{"file", bench::makeStoreDirectory(), kFileContainer};
    bench::require(!file.door.empty(), "store directory");
    QELD_DOOR = file.door.c_str();
    bench::require(bench::installAndCache(o, file.ci, bench::recordContent()), "file layout");
    bench::require(bench::primeRecords(o, file.ci), "file ring entries");

    for (const Store* store : {&memory, &file}) {
        for (const char* name : {"updatePowerSummaryRec", "updatePowerEventRec"}) {
            const bench::RecordOperation* op = bench::operationNamed(name);
            bench::require(op != nullptr, name);
            const std::string label = std::string(store->name) + "/" + name;
            benchmark::RegisterBenchmark(label.c_str(), write, &o, store, op, false);
            benchmark::RegisterBenchmark((label + "/held").c_str(), write, &o, store, op, true);
        }
        benchmark::RegisterBenchmark((std::string(store->name) + "/hold").c_str(), hold, &o, store);
    }
    const int rc = bench::runBenchmarks(argc, argv);

    QELD_DOOR = file.door.c_str();
    qeld::reset();
    std::error_code ignored;
    std::filesystem::remove_all(file.door, ignored);
    QELD_DOOR = memory.door.c_str();
    return rc;
}
