// `orvane serve` on a store of every container the chassis has (902), from
// its snapshot: /metrics and the chassis page over loopback, per request,
// alone and with 20 slow clients that each trickle a request in, one header
// byte every 500 ms, on connections of their own. A request that made the
// library enumerate a container would be a snapshot miss; the run fails if
// the library's counter moves.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <sstream>
#include <thread>
#include <vector>

#include <httplib.h>

#include "bench_containers.h"
#include "bench_main.h"
#include "fru_kinds.h"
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

/* Every address the chassis numbers (as the library lists them), each with
 * an empty writable section, served read-only. */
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
    /* The benchmark's one command: the process serves one store. */
    static CommandContext context;
    if (served.dir.empty() || !openStore(context, served.dir, false, err)) {
        std::fprintf(stderr, "no store: %s\n", err.str().c_str());
        std::exit(1);
    }
    const qeld::Container content = bench::freshContainer();
    std::vector<uint32_t> addresses(size_t(orvaneChassisAddresses(nullptr, 0)));
    orvaneChassisAddresses(addresses.data(), int(addresses.size()));
    for (uint32_t address : addresses) qeld::putContainer(address, content);
    served.containers = addresses.size();
    const std::string dir = served.dir;
    served.cache.reset(new ChassisCache(
        [dir](ServedChassis& chassis, const ServedChassis* before, const ListedFrus& listed, std::ostream& err) {
            return takeSnapshot(context, dir, chassis, err, listed, before);
        },
        std::chrono::milliseconds(0)));
    served.cache->start();
    served.server.reset(new ChassisServer(*served.cache));
    Failure notServing;
    if (!served.cache->waitForComplete(std::chrono::minutes(2)) || !served.server->start("127.0.0.1", 0, notServing)) {
        std::fprintf(stderr, "cannot serve: %s\n", notServing.message.c_str());
        std::exit(1);
    }
    return served;
}

/* Clients that trickle a request in, one byte every 500 ms, each from a
 * loopback address of its own, until destroyed. */
class SlowClients {
public:
    SlowClients(int port, int count) {
        for (int i = 0; i < count; ++i)
            threads_.emplace_back([this, port, i] {
                while (!done_) trickle(port, "127.0.3." + std::to_string(i + 1));
            });
    }
    ~SlowClients() {
        done_ = true;
        for (std::thread& thread : threads_) thread.join();
    }

private:
    /* One connection, held until the server cuts it or the run ends. */
    void trickle(int port, const std::string& source) {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in from{}, to{};
        from.sin_family = to.sin_family = AF_INET;
        inet_pton(AF_INET, source.c_str(), &from.sin_addr);
        to.sin_port = htons(uint16_t(port));
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
            ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0 &&
            ::send(fd, "GET / HTTP/1.1\r\nX-Slow: ", 24, MSG_NOSIGNAL) == 24)
            while (!done_ && ::send(fd, "a", 1, MSG_NOSIGNAL) == 1)
                for (int i = 0; i < 10 && !done_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (fd >= 0) ::close(fd);
    }

    std::atomic<bool> done_{false};
    std::vector<std::thread> threads_;
};

void servePath(benchmark::State& state, const char* path) {
    ServedStore& served = servedStore();
    SlowClients slow(served.server->port(), int(state.range(0)));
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
    state.counters["slow_clients"] = double(state.range(0));
}

void BM_ServeMetrics(benchmark::State& state) {
    servePath(state, "/metrics");
}
void BM_ServeChassisPage(benchmark::State& state) {
    servePath(state, "/");
}
void BM_ServeApiFru(benchmark::State& state) {
    servePath(state, "/api/v1/frus/8:1:0");
}

BENCHMARK(BM_ServeMetrics)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServeChassisPage)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ServeApiFru)->Arg(0)->Arg(20)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    bench::startLibrary();
    const int status = bench::runBenchmarks(argc, argv);
    ServedStore& served = servedStore();
    served.server.reset();
    served.cache.reset();
    std::error_code ec;
    std::filesystem::remove_all(served.dir, ec);
    return status;
}
