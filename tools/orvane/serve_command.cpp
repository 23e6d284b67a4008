#include "commands.h"

#include <pthread.h>
#include <signal.h>

#include <sstream>

#include "maintenance_watch.h"
#include "orvane_cli.h"
#include "serve_http.h"

namespace {

/* Blocks SIGINT and SIGTERM in this thread and in every thread it starts
 * after, so that the server's threads leave them to sigwait. */
sigset_t blockStopSignals() {
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    return stopSignals;
}

} // namespace

int runServe(const ServeRequest& request, Output& io) {
    if (!request.maintain) enterReadOnly();
    std::string host;
    int port = 0;
    if (!parseListenAddress(request.listen, host, port)) {
        io.err << "orvane: --listen takes ADDR:PORT, such as 127.0.0.1:8080, not '" << request.listen << "'\n";
        return EXIT_USAGE;
    }
    const std::string store = request.store;
    /* The first snapshot says on err why it failed; a later one, taken on a
     * request thread, keeps the one before and says nothing. */
    bool first = true;
    ChassisCache cache(
        [store, &io, &first](ServedChassis& chassis) {
            std::ostringstream later;
            const bool taken = takeSnapshot(store, chassis, first ? io.err : later);
            first = false;
            return taken;
        },
        std::chrono::milliseconds(request.refreshSeconds * 1000));
    if (!cache.current()) return EXIT_FAILED;
    const sigset_t stopSignals = blockStopSignals();
    ChassisServer server(cache);
    if (!server.start(host, port, io.err)) {
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        return EXIT_FAILED;
    }
    io.err << "serving " << store << " on http://" << (host.find(':') != std::string::npos ? "[" + host + "]" : host)
           << ":" << server.port() << "/" << (request.maintain ? "" : " (read-only)") << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return EXIT_DONE;
}
