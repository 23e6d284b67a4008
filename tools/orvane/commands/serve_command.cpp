#include "commands.h"

#include <pthread.h>
#include <signal.h>

#include <sstream>

#include "command_failure.h"
#include "command_definition.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "serve_http.h"
#include "serve_metrics.h"
#include "serve_times.h"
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
    if (!request.maintain) enterReadOnly(io.context);
    std::string host;
    int port = 0;
    if (!parseListenAddress(request.listen, host, port)) {
        return usageFailure(io, "--listen takes ADDR:PORT, such as 127.0.0.1:8080, not '" + request.listen + "'");
    }
    const std::string store = request.store;
    /* The store is checked before serving starts: a wrong --store fails at
     * once; later the builder reads it in the background. */
    if (!openStore(io.context, store, false, io.err)) return EXIT_FAILED;
    /* Once serving, the builder's thread alone writes here: health changes
     * and failed reads, a line each, with the time. */
    std::ostream& log = io.err;
    /* Read once, its notes in the log before serving starts: an edit takes
     * a restart, as the tool's other commands read it once each. */
    const SiteNames names = readSiteNames(log);
    labelledSiteNames(names, &log);
    ChassisCache cache(
        /* The builder's thread alone uses the command's context once serving. */
        [&context = io.context, store, names](ServedChassis& chassis, const ServedChassis* before,
                                              const ListedFrus& listed, std::ostream& err) {
            return takeSnapshot(context, store, chassis, err, listed, before, names);
        },
        std::chrono::milliseconds(request.refreshSeconds * 1000), [&log](const std::string& line) {
            log << "orvane serve: " << isoTime(std::chrono::system_clock::now()) << " " << line << std::endl;
        });
    const sigset_t stopSignals = blockStopSignals();
    ChassisServer server(cache);
    Failure notServing;
    if (!server.start(host, port, notServing)) {
        pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
        return commandFailed(io, notServing);
    }
    io.err << "serving " << store << " on http://" << (host.find(':') != std::string::npos ? "[" + host + "]" : host)
           << ":" << server.port() << "/" << (request.maintain ? "" : " (read-only)") << std::endl;
    cache.start();
    int received = 0;
    sigwait(&stopSignals, &received);
    server.stop();
    pthread_sigmask(SIG_UNBLOCK, &stopSignals, nullptr);
    return EXIT_DONE;
}

namespace {

class ServeCommand : public SingleCommand {
public:
    explicit ServeCommand(CLI::App* command) : SingleCommand(command) {
        command_->add_option("--listen", listen_, "the address to listen on (default 127.0.0.1:8080)")
            ->type_name("ADDR:PORT");
        command_->add_flag("--maintain", maintain_,
                           "let the library lay out and migrate FRUs as the other commands do (default: never write)");
        command_->add_option("--refresh", refreshSeconds_,
                             "read the store again once what is shown is this many seconds old (default 10)")
            ->type_name("SECONDS")
            ->check(CLI::Range(1u, 86400u));
    }
    int run(Output& io) override {
        return runServe(ServeRequest{io.context.store, listen_, maintain_, refreshSeconds_}, io);
    }

private:
    // The defaults come from ServeRequest, but the help texts above repeat them as plain words, so
    // a changed default has to be changed there too.
    std::string listen_ = ServeRequest().listen;
    bool maintain_ = false;
    unsigned refreshSeconds_ = ServeRequest().refreshSeconds;
};

} // namespace

std::unique_ptr<CommandDefinition> defineServe(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) ServeCommand(command));
}
