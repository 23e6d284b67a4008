// `orvane serve` on a store of every container the chassis has (902), from
// its cached snapshot: /metrics and the chassis page over loopback, per
// request. A request that made the library enumerate a container would be
// a cache miss; the run fails if the library's counter moves.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>

#include <httplib.h>

#include "bench_containers.h"
#include "bench_main.h"
#include "serve_http.h"
#include "serve_metrics.h"
#include "store.h"

namespace {

struct ServedStore {
    std::string dir;
    std::unique_ptr<ChassisCache> cache;
    std::unique_ptr<ChassisServer> server;
    size_t containers = 0;
};

/* Every address the chassis table knows, each with an empty writable
 * section, served read-only. */
ServedStore& servedStore() {
    static ServedStore served;
    if (served.server) return served;
    OrvaneOptions readOnly{};
    readOnly.size = sizeof readOnly;
    Orvane::getOptions(readOnly);
    readOnly.maintenance = 0;
    Orvane::setOptions(readOnly);
    served.dir = bench::makeStoreDirectory();
    std::ostringstream err;
    if (served.dir.empty() || !openStore(served.dir, false, err)) {
        std::fprintf(stderr, "no store: %s\n", err.str().c_str());
        std::exit(1);
    }
    const qeld::Container content = bench::freshContainer();
    for (unsigned kind = 0; kind < 24; ++kind)
        for (unsigned index1 = 0; index1 < 256; ++index1)
            for (unsigned index2 = 0; index2 < 256; ++index2) {
                const unsigned address = qeld::address(uint8_t(kind), uint8_t(index1), uint8_t(index2));
                unsigned short number = 0;
                if (qeld::chassisContainerNum(address, number) != 0) continue;
                qeld::putContainer(address, content);
                ++served.containers;
            }
    const std::string dir = served.dir;
    served.cache.reset(new ChassisCache([dir](ServedChassis& chassis) {
        std::ostringstream ignored;
        return takeSnapshot(dir, chassis, ignored);
    }, std::chrono::milliseconds(0)));
    served.server.reset(new ChassisServer(*served.cache));
    if (!served.cache->current() || !served.server->start("127.0.0.1", 0, err)) {
        std::fprintf(stderr, "cannot serve: %s\n", err.str().c_str());
        std::exit(1);
    }
    return served;
}

void servePath(benchmark::State& state, const char* path) {
    ServedStore& served = servedStore();
    httplib::Client client("127.0.0.1", served.server->port());
    client.set_keep_alive(true);
    const uint64_t enumerations = libraryCounters().enumerations;
    size_t bytes = 0;
    for (auto _ : state) {
        auto reply = client.Get(path);
        if (!reply || reply->status != 200) {
            state.SkipWithError("request failed");
            break;
        }
        bytes = reply->body.size();
    }
    if (libraryCounters().enumerations != enumerations) state.SkipWithError("a request enumerated a container");
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.counters["containers"] = double(served.containers);
    state.counters["reply_bytes"] = double(bytes);
}

void BM_ServeMetrics(benchmark::State& state) {
    servePath(state, "/metrics");
}
void BM_ServeChassisPage(benchmark::State& state) {
    servePath(state, "/");
}

BENCHMARK(BM_ServeMetrics)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServeChassisPage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench::startLibrary();
    const int status = bench::runBenchmarks(argc, argv);
    ServedStore& served = servedStore();
    served.server.reset();
    std::error_code ec;
    std::filesystem::remove_all(served.dir, ec);
    return status;
}
