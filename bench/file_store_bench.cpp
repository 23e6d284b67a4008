/*
 * file_store_bench.cpp - cached record calls through the stand-in's file
 * store (containers kept as image files in a directory) beside the same
 * calls through the in-memory store.
 *
 *   memory/<operation>, file/<operation>
 *
 * A cached read through the file store checks that the image is unchanged
 * and loads nothing (image_loads per call 0); a write writes the image
 * durably (image_writes per call 1). The store directory is made under
 * $ORVANE_BENCH_STORE_DIR, else /var/tmp (a disk, where a write must reach
 * the device), and removed at the end.
 */
#include <cstring>
#include <filesystem>
#include <string>

#include "bench_containers.h"
#include "bench_main.h"

namespace {

/* Different containers, so that the library's cache keeps one list per store. */
constexpr ContainerInfo_t kMemoryContainer{2, 0, 0, 0};
constexpr ContainerInfo_t kFileContainer{2, 1, 0, 0};

const char* gMemoryDoor = nullptr;
std::string gFileDoor;

void onStore(benchmark::State& state, Orvane* o, const bench::RecordOperation* op, bool fileStore) {
    QELD_DOOR = fileStore ? gFileDoor.c_str() : gMemoryDoor;
    const ContainerInfo_t ci = fileStore ? kFileContainer : kMemoryContainer;
    const uint64_t loads = qeld::imageLoads(), writes = qeld::imageWrites();
    bench::timeEachCall(state, "the library call failed", [&](unsigned sequence) { return op->run(*o, ci, sequence); });
    state.counters["image_loads_per_call"] =
        benchmark::Counter(double(qeld::imageLoads() - loads), benchmark::Counter::kAvgIterations);
    state.counters["image_writes_per_call"] =
        benchmark::Counter(double(qeld::imageWrites() - writes), benchmark::Counter::kAvgIterations);
}

} // namespace

int main(int argc, char** argv) {
    Orvane& o = bench::startLibrary();
    gMemoryDoor = QELD_DOOR;
    bench::require(bench::installAndCache(o, kMemoryContainer, bench::recordContent()), "memory layout");
    bench::require(bench::primeRecords(o, kMemoryContainer), "memory ring entries");

    gFileDoor = bench::makeStoreDirectory();
    bench::require(!gFileDoor.empty(), "store directory");
    QELD_DOOR = gFileDoor.c_str();
    bench::require(bench::installAndCache(o, kFileContainer, bench::recordContent()), "file layout");
    bench::require(bench::primeRecords(o, kFileContainer), "file ring entries");

    for (const char* name : {"getManRec", "getPowerEventRecS", "updatePowerSummaryRec", "updatePowerEventRec"}) {
        const bench::RecordOperation* op = bench::operationNamed(name);
        bench::require(op != nullptr, name);
        benchmark::RegisterBenchmark((std::string("memory/") + name).c_str(), onStore, &o, op, false);
        benchmark::RegisterBenchmark((std::string("file/") + name).c_str(), onStore, &o, op, true);
    }
    const int rc = bench::runBenchmarks(argc, argv);

    QELD_DOOR = gFileDoor.c_str();
    qeld::reset();
    std::error_code ignored;
    std::filesystem::remove_all(gFileDoor, ignored);
    QELD_DOOR = gMemoryDoor;
    return rc;
}
