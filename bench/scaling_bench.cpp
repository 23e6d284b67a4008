/*
 * scaling_bench.cpp - aggregate throughput of cached record operations on
 * N threads, N = 1, 2, 4 and the machine's core count.
 *
 *   distinct/<operation>/threads:N  each thread on its own container; the
 *                                   containers have neighbouring slots
 *   one/<operation>/threads:N       every thread on the same container
 *   bare/<operation>/threads:N      every thread making the operation's
 *                                   bare daemon calls on that container's
 *                                   packet: the floor the library is held to
 *
 * items_per_second is the aggregate over all threads (real time);
 * run_all.sh divides it by N times the one-thread figure.
 */
#include <sched.h>

#include <cstring>
#include <thread>

#include "bench_containers.h"
#include "bench_main.h"

namespace {

std::vector<ContainerInfo_t> gContainers;

unsigned coreCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
    const unsigned n = std::thread::hardware_concurrency();
    return n != 0 ? n : 1;
}

enum class Mode { Distinct, One, Bare };

void onThreads(benchmark::State& state, Orvane* o, const bench::RecordOperation* op, Mode mode) {
    const ContainerInfo_t ci = gContainers[mode == Mode::Distinct ? size_t(state.thread_index()) : 0];
    if (mode != Mode::Bare) {
        bench::timeEachCall(state, "the library call failed", [&](unsigned sequence) { return op->run(*o, ci, sequence); });
        return;
    }
    unsigned long long handle = 0;
    bench::require(bench::packetHandleOf(*o, ci, *op, handle), "the packet");
    bench::timeEachCall(state, "the daemon call failed", [&](unsigned sequence) { return op->runBare(handle, sequence); });
}

const bench::RecordOperation* operationNamed(const char* name) {
    for (const bench::RecordOperation* op : bench::recordOperations())
        if (std::strcmp(op->name(), name) == 0) return op;
    return nullptr;
}

} // namespace

int main(int argc, char** argv) {
    Orvane& o = bench::startLibrary();
    const unsigned cores = coreCount();
    std::vector<int> threadCounts = {1, 2, 4, 8};
    if (cores > 8) threadCounts.push_back(int(cores));
    gContainers = bench::neighbouringContainers(cores > 8 ? cores : 8);
    for (size_t n = 0; n < gContainers.size(); ++n) {
        bench::require(bench::installAndCache(o, gContainers[n], bench::recordContent(uint8_t(n))), "layout");
        bench::require(bench::primeRecords(o, gContainers[n]), "ring entries");
    }
    for (const char* name : {"getManRec", "getPowerEventRecS", "getTemperatureRec", "updatePowerSummaryRec"}) {
        const bench::RecordOperation* op = operationNamed(name);
        bench::require(op != nullptr, name);
        for (const Mode mode : {Mode::Distinct, Mode::One, Mode::Bare}) {
            const char* prefix = mode == Mode::Distinct ? "distinct/" : mode == Mode::One ? "one/" : "bare/";
            const std::string label = prefix + std::string(name);
            auto* b = benchmark::RegisterBenchmark(label.c_str(), onThreads, &o, op, mode);
            for (int n : threadCounts) b->Threads(n);
            b->UseRealTime();
        }
    }
    return bench::runBenchmarks(argc, argv);
}
