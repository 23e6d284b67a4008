/*
 * scaling_bench.cpp - aggregate throughput of cached record operations on
 * N threads, N = 1, 2, 4 and the machine's core count.
 *
 *   distinct/<operation>/threads:N  each thread on its own container; the
 *                                   containers have neighbouring slots
 *   one/<operation>/threads:N       every thread on the same container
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

void onThreads(benchmark::State& state, Orvane* o, const bench::RecordOperation* op, bool distinct) {
    const ContainerInfo_t ci = gContainers[distinct ? size_t(state.thread_index()) : 0];
    bench::timeEachCall(state, "the library call failed", [&](unsigned sequence) { return op->run(*o, ci, sequence); });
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
    std::vector<int> threadCounts = {1, 2, 4};
    if (cores > 4) threadCounts.push_back(int(cores));
    gContainers = bench::neighbouringContainers(cores > 4 ? cores : 4);
    for (size_t n = 0; n < gContainers.size(); ++n) {
        bench::require(bench::installAndCache(o, gContainers[n], bench::recordContent(uint8_t(n))), "layout");
        bench::require(bench::primeRecords(o, gContainers[n]), "ring entries");
    }
    for (const char* name : {"getManRec", "getPowerEventRecS", "updatePowerSummaryRec"}) {
        const bench::RecordOperation* op = operationNamed(name);
        bench::require(op != nullptr, name);
        for (const bool distinct : {true, false}) {
            const std::string label = std::string(distinct ? "distinct/" : "one/") + name;
            auto* b = benchmark::RegisterBenchmark(label.c_str(), onThreads, &o, op, distinct);
            for (int n : threadCounts) b->Threads(n);
            b->UseRealTime();
        }
    }
    return bench::runBenchmarks(argc, argv);
}
