#include "orvane_cli.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <CLI/CLI.hpp>

#include "command_definition.h"
#include "commands.h"
#include "completion_script.h"
#include "failure_json.h"
#include "maintenance_watch.h"
#include "record_format.h"
#include "store.h"
#include "version.h"
#include "watched_stream.h"

namespace {

/* Everything the command line binds; CLI11 keeps references into it. */
struct CommandLine {
    GlobalOptions global{defaultStoreDir()};
    bool listFrus = false;
    CLI::App* completion = nullptr;
    CommandDefinitions commands; /* in the order of the help */
};

void addStoreOption(CLI::App* command, CommandLine& line) {
    command->add_option("--store", line.global.store, "the store directory (default: $ORVANE_STORE, else ./chassis)")
        ->type_name("DIR")
        ->check(CLI::Validator(
            [](std::string& dir) { return dir.empty() ? std::string("the store directory is empty") : std::string(); },
            ""));
}

void addJsonFlag(CLI::App* command, CommandLine& line) {
    command->add_flag("--json", line.global.json, "print JSON for scripts instead of text");
}

void addReadOnlyFlag(CLI::App* command, CommandLine& line) {
    command->add_flag("--read-only", line.global.readOnly,
                      "write nothing: a command that writes (init, add, set, import, maintain, serve --maintain) "
                      "refuses with exit 2. On by itself for a store you cannot write");
}

/* The library takes its waits in whole milliseconds of an int. */
constexpr double kMostWaitSeconds = 2147483.0;

void addWaitOption(CLI::App* command, CommandLine& line) {
    command->add_option("--wait", line.global.waitSeconds,
                        "how long a command that writes (add, set, import, maintain, ...) waits for a FRU's lock held "
                        "by another process before it fails, writing nothing (default 10; 0: one try)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, kMostWaitSeconds));
}

/* --wait, for the writers of this command: the library's wait for update
 * (and maintenance) locks. */
void applyWait(const GlobalOptions& global) {
    if (global.waitSeconds < 0) return;
    OrvaneOptions options{};
    options.size = sizeof options;
    if (Orvane::getOptions(options) != FRU_SUCCESS) return;
    options.updateLockWaitMs = int32_t(global.waitSeconds * 1000.0 + 0.5);
    Orvane::setOptions(options);
}

/* The options every command takes, before or after its name, with one
 * meaning: the same variables are bound on the tool and on each command. */
void addGlobalOptions(CLI::App* command, CommandLine& line) {
    addStoreOption(command, line);
    addJsonFlag(command, line);
    addReadOnlyFlag(command, line);
    addWaitOption(command, line);
    for (CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; })) addGlobalOptions(sub, line);
}

void defineCommands(CLI::App& app, CommandLine& line) {
    app.require_subcommand(1);
    app.set_version_flag("--version", [] { return versionText(); }, "print the tool's and the library's version");
    app.add_flag("--help-all", "print the help of every command, and of theirs (the man page is made of it)");
    defineInit(app, line.commands);
    defineLs(app, line.commands);
    defineShow(app, line.commands);
    defineLayout(app, line.commands);
    defineAdd(app, line.commands);
    defineSet(app, line.commands);
    defineExport(app, line.commands);
    defineImport(app, line.commands);
    defineJournal(app, line.commands);
    defineDiff(app, line.commands);
    defineMaintain(app, line.commands);
    defineKinds(app, line.commands);
    definePath(app, line.commands);
    defineTag(app, line.commands);
    defineServe(app, line.commands);
    line.completion = app.add_subcommand("completion", "print the bash completion of orvane");
    line.completion->add_flag("--frus", line.listFrus, "list the store's FRU paths and addresses, for the completion");
    addGlobalOptions(&app, line);
    /* Set last: a command made after it would repeat it in its own help. */
    app.footer("Global options (--store, --json, --read-only, --wait) are taken before or after the command.\n"
               "A FRU is named by its location path (/chassis/cp/ex3/sb3) or by KIND:INDEX1:INDEX2 (8:3:0).\n"
               "Numbers are decimal or 0x hex. Exit status: 0 done, 1 failure, 2 bad arguments or refused by --read-only,\n"
               "3 diff found differences.\n"
               "Start with: orvane init && orvane ls && orvane show /chassis/cp/ex0/sb0\n");
}

/* The command the parsed line named; null when none was. */
CommandDefinition* namedCommand(const CommandLine& line) {
    for (const std::unique_ptr<CommandDefinition>& command : line.commands)
        if (command->named()) return command.get();
    return nullptr;
}

/* Checked before anything is opened: the refusal writes nothing. */
int refusedByReadOnly(const CommandDefinition& command, const CommandLine& line, Output& io) {
    const Writes writes = command.writes();
    if (!line.global.readOnly || !writes.command) return EXIT_DONE;
    io.err << "orvane: --read-only: orvane " << writes.command << " writes " << writes.what << "; nothing written\n";
    return EXIT_USAGE;
}

int dispatch(const CommandLine& line, Output& io) {
    CommandDefinition* command = namedCommand(line);
    if (!command) {
        io.err << "orvane: no command\n";
        return EXIT_USAGE;
    }
    if (int refused = refusedByReadOnly(*command, line, io)) return refused;
    applyWait(line.global);
    return command->run(line.global, io);
}

/* "orvane add power-event": the deepest command the line named. */
std::string commandPath(const CLI::App& app) {
    std::string path = app.get_name();
    const CLI::App* at = &app;
    for (;;) {
        std::vector<const CLI::App*> named = at->get_subcommands([](const CLI::App* sub) { return sub->count() > 0; });
        if (named.empty()) return path;
        at = named.front();
        path += " " + at->get_name();
    }
}

/* Each command's help, its own commands' after it, depth first. */
void printEveryHelp(const CLI::App& command, const std::string& name, std::ostream& out) {
    for (const CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string named = name + " " + sub->get_name();
        out << "\n" << named << "\n" << sub->help(name);
        printEveryHelp(*sub, named, out);
    }
}

int parseAndRun(int argc, char** argv, std::ostream& out, std::ostream& err) {
    CommandLine line;
    CLI::App app{"orvane COMMAND --help shows one command, orvane --help-all every one.", "orvane"};
    defineCommands(app, line);
    if (argc == 2 && std::string(argv[1]) == "--help-all") {
        out << app.help();
        printEveryHelp(app, "orvane", out);
        return EXIT_DONE;
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            app.exit(e, out, err);
            return EXIT_DONE;
        }
        err << "orvane: " << e.what() << "\n"
            << "run '" << commandPath(app) << " --help' for the usage\n";
        return EXIT_USAGE;
    }
    Output io{out, err, line.global.json};
    if (line.completion->parsed() && line.listFrus) return runListFruNames(line.global.store, io);
    if (line.completion->parsed()) {
        out << bashCompletion(app);
        return EXIT_DONE;
    }
    return dispatch(line, io);
}

/* Flags that act before the command line is parsed: the library is in use
 * (the FRU names are checked through it) by then. */
bool asksFor(const char* flag, int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == flag) return true;
    return false;
}

int runGuarded(int argc, char** argv, std::ostream& out, std::ostream& err) {
    try {
        return parseAndRun(argc, argv, out, err);
    } catch (const std::bad_alloc&) {
        err << "orvane: out of memory\n";
    } catch (const std::exception& e) {
        err << "orvane: " << e.what() << "\n";
    } catch (...) {
        err << "orvane: unexpected failure\n";
    }
    return EXIT_FAILED;
}

/* Output that never reached its destination is a failure of the command. */
int checkWritten(WatchedStream& out, std::ostream& err, int status) {
    out.flush();
    if (out.failure() == 0) return status;
    err << "orvane: cannot write the output: " << std::strerror(out.failure()) << "\n";
    return EXIT_FAILED;
}

} // namespace

int runOrvane(int argc, char** argv, std::ostream& out, std::ostream& err) {
    const bool json = asksFor("--json", argc, argv);
    WatchedStream watchedOut(out, false), watchedErr(err, json, true);
    beginCommand(asksFor("--read-only", argc, argv));
    int status = runGuarded(argc, argv, watchedOut, watchedErr);
    /* Before more diagnostics: writing them may flush the output unwatched. */
    watchedOut.flush();
    try {
        endCommand(Orvane::createOrvane(), watchedErr);
    } catch (...) {
        /* the report is a note; the command's result stands */
    }
    if (json && status != EXIT_DONE && !watchedOut.written()) {
        try {
            printJson(watchedOut, failureJson(watchedErr.text(), status));
        } catch (...) {
            /* the line on err stands */
        }
    }
    return checkWritten(watchedOut, err, status);
}
