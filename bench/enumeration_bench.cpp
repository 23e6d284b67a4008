/*
 * enumeration_bench.cpp - the first lookup of a container: its enumeration
 * with whatever layout maintenance it needs, and the walk of long lists.
 *
 *   enumerate/<case>         getPackets on a container just stored as the
 *                            case gives it (enumeration_cases.h); packets
 *                            counts the nodes listed
 *   lookup_miss/plus_packets:N  getPacketHandle for a packet that is not
 *                            there, on the cached list of laid_out_plus_
 *                            packets:N (packets counts its nodes): the walk
 *   cold_start/sample_chassis  the first lookup of every FRU of the sample
 *                            chassis, as `orvane init` left it
 */
#include "bench_containers.h"
#include "bench_main.h"
#include "enumeration_cases.h"
#include "record_catalogue.h"

namespace {

unsigned listLength(const pktInfo* list) {
    unsigned n = 0;
    for (; list != nullptr; list = list->next) ++n;
    return n;
}

void enumerate(benchmark::State& state, Orvane* o, const bench::StoredFru* fru) {
    const std::vector<bench::StoredFru> one = {*fru};
    unsigned packets = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::restore(*o, one);
        state.ResumeTiming();
        const pktInfo* list = o->getPackets(fru->ci);
        if (list == nullptr) {
            state.SkipWithError("the enumeration failed");
            break;
        }
        packets = listLength(list);
    }
    state.counters["packets"] = packets;
}

void lookupMiss(benchmark::State& state, Orvane* o, const bench::StoredFru* fru) {
    const std::vector<bench::StoredFru> one = {*fru};
    bench::restore(*o, one);
    const unsigned packets = listLength(o->getPackets(fru->ci));
    for (auto _ : state) {
        unsigned long long handle = 0;
        const int rc = o->getPacketHandle(fru->ci, orvane::kRecords[orvane::RECORD_TEMPERATURE].name, nullptr, 255, handle);
        if (rc != FRU_PACKET_NOT_FOUND) {
            state.SkipWithError("the lookup did not walk the whole list");
            break;
        }
    }
    state.counters["packets"] = packets;
    state.counters["ns_per_node"] = benchmark::Counter(double(state.iterations()) * packets,
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void coldStart(benchmark::State& state, Orvane* o, const std::vector<bench::StoredFru>* frus) {
    for (auto _ : state) {
        state.PauseTiming();
        bench::restore(*o, *frus);
        state.ResumeTiming();
        for (const bench::StoredFru& fru : *frus)
            if (o->getPackets(fru.ci) == nullptr) {
                state.SkipWithError("an enumeration failed");
                return;
            }
    }
    state.counters["frus"] = double(frus->size());
    state.counters["per_fru"] = benchmark::Counter(double(state.iterations()) * double(frus->size()),
                                                   benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

} // namespace

int main(int argc, char** argv) {
    Orvane& o = bench::startLibrary();
    static std::vector<bench::EnumerationCase> cases = bench::enumerationCases(o);
    bench::require(cases.size() == 6, "enumeration cases");
    for (const bench::EnumerationCase& c : cases) {
        benchmark::RegisterBenchmark(("enumerate/" + c.name).c_str(), enumerate, &o, &c.fru);
        const std::string prefix = "laid_out_plus_packets:";
        if (c.name.compare(0, prefix.size(), prefix) == 0)
            benchmark::RegisterBenchmark(("lookup_miss/plus_packets:" + c.name.substr(prefix.size())).c_str(), lookupMiss,
                                         &o, &c.fru);
    }
    static std::vector<bench::StoredFru> sample;
    std::string context;
    if (bench::sampleChassis(o, sample, context))
        benchmark::RegisterBenchmark("cold_start/sample_chassis", coldStart, &o, &sample)->Unit(benchmark::kMillisecond);
    else
        std::fprintf(stderr, "no sample chassis: %s\n", context.c_str());
    return bench::runBenchmarks(argc, argv);
}
