/*
 * record_ops_bench.cpp - the time of every cached record operation beside
 * the bare daemon calls it wraps on the same packet.
 *
 *   lib/<operation>   the library call on a cached, laid-out container
 *   bare/<operation>  a proxy on the stack and getPayload (and, for a
 *                     writer, updatePayload) on the packet the library finds
 *
 * run_all.sh divides the medians: library / bare.
 */
#include "bench_containers.h"
#include "bench_main.h"

namespace {

void libraryCall(benchmark::State& state, Orvane* o, const bench::RecordOperation* op) {
    bench::timeEachCall(state, "the library call failed",
                        [&](unsigned sequence) { return op->run(*o, bench::kRecordContainer, sequence); });
}

void bareCall(benchmark::State& state, unsigned long long handle, const bench::RecordOperation* op) {
    bench::timeEachCall(state, "the daemon call failed",
                        [&](unsigned sequence) { return op->runBare(handle, sequence); });
}

} // namespace

int main(int argc, char** argv) {
    Orvane& o = bench::startLibrary();
    bench::require(bench::installAndCache(o, bench::kRecordContainer, bench::recordContent()), "layout");
    bench::require(bench::primeRecords(o, bench::kRecordContainer), "ring entries");
    for (const bench::RecordOperation* op : bench::recordOperations()) {
        unsigned long long handle = 0;
        bench::require(bench::packetHandleOf(o, bench::kRecordContainer, *op, handle), op->name());
        benchmark::RegisterBenchmark((std::string("lib/") + op->name()).c_str(), libraryCall, &o, op);
        benchmark::RegisterBenchmark((std::string("bare/") + op->name()).c_str(), bareCall, handle, op);
    }
    return bench::runBenchmarks(argc, argv);
}
