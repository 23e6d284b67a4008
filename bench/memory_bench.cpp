/*
 * memory_bench.cpp - heap use of the library: what a cached container holds
 * and what an enumeration allocates (allocation_counter.h tells the
 * library's non-throwing allocations from the stand-in's).
 *
 *   memory/<case>       per first lookup of the case's container:
 *                       lib_allocs, lib_bytes_held (the cached list),
 *                       all_allocs (the stand-in's included), packets
 *   memory/sample_chassis  the same summed over every FRU of the sample
 *   memory/cached_record_ops  library allocations per cached record call
 *                       (every operation once per iteration)
 */
#include "allocation_counter.h"
#include "bench_containers.h"
#include "bench_main.h"
#include "enumeration_cases.h"

namespace {

/* Power supply 5: not one of the sample chassis, which replaces its FRUs
 * on every iteration. */
constexpr ContainerInfo_t kOwnContainer{2, 5, 0, 0};

unsigned listLength(const pktInfo* list) {
    unsigned n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
}

void average(benchmark::State& state, const char* name, double total) {
    state.counters[name] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}

/* First lookups of every FRU, heap counted around the lookups alone. */
void firstLookups(benchmark::State& state, Orvane* o, const std::vector<bench::StoredFru>* frus) {
    double libAllocs = 0, libHeld = 0, allAllocs = 0, packets = 0;
    for (auto _ : state) {
        bench::restore(*o, *frus);
        for (const bench::StoredFru& fru : *frus) {
            const bench::HeapPicture before = bench::heapPicture();
            const pktInfo* list = o->getPackets(fru.ci);
            const bench::HeapPicture change = bench::heapChange(before, bench::heapPicture());
            if (list == nullptr) {
                state.SkipWithError("an enumeration failed");
                return;
            }
            libAllocs += double(change.library.allocations);
            libHeld += double(change.library.liveBytes);
            allAllocs += double(change.all.allocations);
            packets += listLength(list);
        }
    }
    average(state, "lib_allocs", libAllocs);
    average(state, "lib_bytes_held", libHeld);
    average(state, "all_allocs", allAllocs);
    average(state, "packets", packets);
    state.counters["bytes_per_packet"] = packets > 0 ? libHeld / packets : 0;
}

void cachedRecordOps(benchmark::State& state, Orvane* o) {
    double libAllocs = 0, calls = 0;
    unsigned sequence = 0;
    for (auto _ : state) {
        for (const bench::RecordOperation* op : bench::recordOperations()) {
            const bench::HeapPicture before = bench::heapPicture();
            const int rc = op->run(*o, kOwnContainer, ++sequence);
            libAllocs += double(bench::heapChange(before, bench::heapPicture()).library.allocations);
            calls += 1;
            if (rc != FRU_SUCCESS) {
                state.SkipWithError(op->name());
                return;
            }
        }
    }
    state.counters["lib_allocs_per_call"] = calls > 0 ? libAllocs / calls : 0;
}

} // namespace

int main(int argc, char** argv) {
    Orvane& o = bench::startLibrary();
    static std::vector<bench::EnumerationCase> cases = bench::enumerationCases(o);
    bench::require(cases.size() == 6, "enumeration cases");
    static std::vector<std::vector<bench::StoredFru>> single;
    for (const bench::EnumerationCase& c : cases) single.push_back({c.fru});
    for (size_t i = 0; i < cases.size(); ++i)
        benchmark::RegisterBenchmark(("memory/" + cases[i].name).c_str(), firstLookups, &o, &single[i])
            ->Iterations(20);
    static std::vector<bench::StoredFru> sample;
    std::string context;
    if (bench::sampleChassis(o, sample, context))
        benchmark::RegisterBenchmark("memory/sample_chassis", firstLookups, &o, &sample)->Iterations(3);
    else
        std::fprintf(stderr, "no sample chassis: %s\n", context.c_str());
    bench::require(bench::installAndCache(o, kOwnContainer, bench::recordContent()), "layout");
    bench::require(bench::primeRecords(o, kOwnContainer), "ring entries");
    benchmark::RegisterBenchmark("memory/cached_record_ops", cachedRecordOps, &o)->Iterations(100);
    return bench::runBenchmarks(argc, argv);
}
