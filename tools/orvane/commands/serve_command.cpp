#include "commands.h"

#include <pthread.h>
#include <signal.h>

#include <sstream>

#include "maintenance_watch.h"
#include "exit_status.h"
#include "serve_http.h"
#include "store.h"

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
    /* The store is checked before serving starts: a wrong --store fails at
     * once; later the builder reads it in the background. */
    if (!openStore(store, false, io.err)) return EXIT_FAILED;
    ChassisCache cache(
        [store](ServedChassis& chassis, const ListedFrus& listed) {
            std::ostringstream ignored; /* a failed refresh keeps the snapshot before and is counted */
            return takeSnapshot(store, chassis, ignored, listed);
        },
        std::chrono::milliseconds(request.refreshSeconds * 1000));
    const sigset_t stopSignals = blockStopSignals();
    ChassisServer server(cache);
    if (!server.start(host, port, io.err)) {
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        return EXIT_FAILED;
    }
    cache.start();
    io.err << "serving " << store << " on http://" << (host.find(':') != std::string::npos ? "[" + host + "]" : host)
           << ":" << server.port() << "/" << (request.maintain ? "" : " (read-only)") << std::endl;
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return EXIT_DONE;
}
