#include "orvane_cli.h"

#include <cerrno>
#include <cstring>
#include <new>

#include <CLI/CLI.hpp>

#include "command_definition.h"
#include "commands.h"
#include "command_table.h"
#include "failure_json.h"
#include "failure_report.h"
#include "maintenance_watch.h"
#include "record_format.h"
#include "store.h"
#include "suggestion.h"
#include "version.h"
#include "watched_stream.h"

namespace {

/* A table entry as made on the parser. */
struct DefinedCommand {
    const CommandEntry* entry;
    CLI::App* command;
    std::unique_ptr<CommandDefinition> definition; /* null for a group */
};

/* Everything the command line binds; CLI11 keeps references into it. */
struct CommandLine {
    CommandContext& context; /* the options every command takes are bound into it */
    std::vector<DefinedCommand> commands; /* the table's order */
};

void addStoreOption(CLI::App* command, CommandLine& line) {
    command->add_option("--store", line.context.store, "the store directory (default: $ORVANE_STORE, else ./chassis)")
        ->type_name("DIR")
        ->check(CLI::Validator(
            [](std::string& dir) { return dir.empty() ? std::string("the store directory is empty") : std::string(); },
            ""));
}

void addJsonFlag(CLI::App* command, CommandLine& line) {
    command->add_flag("--json", line.context.json, "print JSON for scripts instead of text");
}

/* "init, add, ..., serve --maintain": the table's writers. */
std::string writerNames() {
    std::string names;
    for (size_t i = 0; i < kCommandTableSize; ++i)
        if (kCommandTable[i].writes.what) names += (names.empty() ? "" : ", ") + writerName(kCommandTable[i]);
    return names;
}

void addReadOnlyFlag(CLI::App* command, CommandLine& line) {
    command->add_flag("--read-only", line.context.readOnly,
                      "write nothing: a command that writes (" + writerNames() +
                          ") refuses with exit 2. On by itself for a store you cannot write");
}

/* The library takes its waits in whole milliseconds of an int. */
constexpr double kMostWaitSeconds = 2147483.0;

void addWaitOption(CLI::App* command, CommandLine& line) {
    command->add_option("--wait", line.context.waitSeconds,
                        "how long a command that writes (add, set, import, maintain, ...) waits for a FRU's lock held "
                        "by another process before it fails, writing nothing (default 10; 0: one try)")
        ->type_name("SECONDS")
        ->check(CLI::Range(0.0, kMostWaitSeconds));
}

/* --wait, for the writers of this command: the library's wait for update
 * (and maintenance) locks. */
void applyWait(const CommandContext& context) {
    if (context.waitSeconds < 0) return;
    OrvaneOptions options{};
    options.size = sizeof options;
    if (Orvane::getOptions(options) != FRU_SUCCESS) return;
    options.updateLockWaitMs = int32_t(context.waitSeconds * 1000.0 + 0.5);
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

/* The subcommand an entry names, made under the command it belongs to
 * (made before it: the table lists a group first). */
CLI::App* addCommand(CLI::App& app, const CommandEntry& entry) {
    const std::string name = entry.name;
    const std::string::size_type space = name.rfind(' ');
    if (space == std::string::npos) return app.add_subcommand(name, entry.help);
    CLI::App* group = app.get_subcommand(name.substr(0, space));
    return group->add_subcommand(name.substr(space + 1), entry.help);
}

/* False when a command could not be made (out of memory). */
bool defineCommands(CLI::App& app, CommandLine& line) {
    app.require_subcommand(1);
    app.set_version_flag("--version", [] { return versionText(); }, "print the tool's and the library's version");
    for (size_t i = 0; i < kCommandTableSize; ++i) {
        const CommandEntry& entry = kCommandTable[i];
        CLI::App* command = addCommand(app, entry);
        if (!entry.define) command->require_subcommand(1);
        line.commands.push_back(DefinedCommand{&entry, command, entry.define ? entry.define(command) : nullptr});
        if (entry.define && !line.commands.back().definition) return false;
    }
    /* After the commands, which would each take it otherwise. */
    app.set_help_all_flag("--help-all", "print the help of every command, and of theirs (the man page is made of it)");
    addGlobalOptions(&app, line);
    /* Set last: a command made after it would repeat it in its own help. */
    app.footer("Global options (--store, --json, --read-only, --wait) are taken before or after the command.\n"
               "A FRU is named by its location path (/chassis/cp/ex3/sb3) or by KIND:INDEX1:INDEX2 (8:3:0).\n"
               "Numbers are decimal or 0x hex. Exit status: 0 done, 1 failure, 2 bad arguments or refused by --read-only,\n"
               "3 diff found differences.\n"
               "Start with: orvane init && orvane ls && orvane show /chassis/cp/ex0/sb0\n");
    return true;
}

/* The table's command the parsed line named (add for "add FRU
 * power-event"); null when none was. */
const DefinedCommand* namedCommand(const CommandLine& line) {
    const DefinedCommand* named = nullptr;
    for (const DefinedCommand& command : line.commands)
        if (command.command->parsed() && command.definition) named = &command;
    return named;
}

/* Whether the command, as the line asks it, writes. */
bool writesAsAsked(const DefinedCommand& command) {
    const CommandWrites& writes = command.entry->writes;
    if (!writes.what) return false;
    if (writes.onlyWith && command.command->count(writes.onlyWith) == 0) return false;
    return !writes.notWith || command.command->count(writes.notWith) == 0;
}

/* Checked before anything is opened: the refusal writes nothing. */
int refusedByReadOnly(const DefinedCommand& command, const CommandLine& line, Output& io) {
    if (!line.context.readOnly || !writesAsAsked(command)) return EXIT_DONE;
    reportFailure(io.context, io.err,
                  toolFailure(ToolFailure::Usage, std::string("--read-only: orvane ") + writerName(*command.entry) +
                                                      " writes " + command.entry->writes.what + "; nothing written"));
    return EXIT_USAGE;
}

int dispatch(const CommandLine& line, Output& io) {
    const DefinedCommand* command = namedCommand(line);
    if (!command) {
        reportFailure(io.context, io.err, toolFailure(ToolFailure::Usage, "no command"));
        return EXIT_USAGE;
    }
    if (int refused = refusedByReadOnly(*command, line, io)) return refused;
    if (line.context.readOnly) enterReadOnly(line.context);
    if (command->entry->inspectOnly) inspectOnly(line.context);
    applyWait(line.context);
    return command->definition->run(io);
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

/* The deepest command the parsed line named. */
const CLI::App* deepestNamed(const CLI::App& app) {
    const CLI::App* at = &app;
    for (;;) {
        std::vector<const CLI::App*> named = at->get_subcommands([](const CLI::App* sub) { return sub->count() > 0; });
        if (named.empty()) return at;
        at = named.front();
    }
}

/* "unknown command 'sho'; did you mean 'show'?" when a word of the line
 * is near one of the commands the deepest command named takes (add and
 * set take records), or an option near one of its options; empty when no
 * word is. A word that is a command or option itself is no guess. */
std::string commandSuggestion(const CLI::App& app, int argc, char** argv) {
    const CLI::App* at = deepestNamed(app);
    std::vector<std::string> names;
    for (const CLI::App* sub : at->get_subcommands([](const CLI::App*) { return true; })) names.push_back(sub->get_name());
    std::vector<std::string> options;
    for (const CLI::Option* option : at->get_options())
        for (const std::string& name : option->get_lnames()) options.push_back("--" + name);
    const bool records = at->get_name() == "add" || at->get_name() == "set";
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word.empty()) continue;
        const bool option = word[0] == '-';
        const std::string nearest = nearestWord(word.substr(0, word.find('=')), option ? options : names);
        if (nearest.empty()) continue;
        const char* what = option ? "option '" : records ? "record '" : "command '";
        return std::string("unknown ") + what + word + "'; did you mean '" + nearest + "'?";
    }
    return std::string();
}

/* Whether an option is one of those every command takes. */
bool isGlobalOption(const CLI::Option& option) {
    const std::string name = option.get_name();
    return name == "--store" || name == "--json" || name == "--read-only";
}

/* Each command's help, its own commands' after it, depth first: a heading
 * of its own ("orvane add power-event:", a section of the man page), its
 * description apart from its usage, and the options every command takes
 * left to the tool's own help, which lists them once. */
void printEveryHelp(CLI::App& command, const std::string& name, std::ostream& out) {
    for (CLI::App* sub : command.get_subcommands([](const CLI::App*) { return true; })) {
        const std::string named = name + " " + sub->get_name();
        for (CLI::Option* option : sub->get_options())
            if (isGlobalOption(*option)) option->group("");
        /* help2man makes a heading of an unindented line ending in a colon
         * with an indented one under it. */
        const std::string help = sub->help(name);
        const size_t usage = help.find("Usage:");
        out << "\n" << named << ":\n  " << sub->get_description() << "\n\n"
            << (usage == std::string::npos ? help : help.substr(usage));
        printEveryHelp(*sub, named, out);
    }
}

/* Whether the line asked for JSON, from what the parse recorded of --json:
 * a line that failed to parse sets no bound variable. */
bool jsonAsked(const CLI::App& app) {
    const CLI::Option* json = app.get_option_no_throw("--json");
    if (json && json->count() > 0) {
        try {
            return json->as<bool>();
        } catch (const CLI::Error&) {
            return true; /* --json=maybe: JSON was asked for, in a way the parse refused */
        }
    }
    for (const CLI::App* sub : app.get_subcommands([](const CLI::App*) { return true; }))
        if (jsonAsked(*sub)) return true;
    return false;
}

/* One parse of the line, opening nothing, then the command it named; json
 * tells the caller whether a failure is to be printed as JSON too. */
int parseAndRun(int argc, char** argv, std::ostream& out, std::ostream& err, CommandContext& context) {
    CommandLine line{context, {}};
    CLI::App app{"orvane COMMAND --help shows one command, orvane --help-all every one.", "orvane"};
    if (!defineCommands(app, line)) throw std::bad_alloc();
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForAllHelp&) {
        out << app.help();
        printEveryHelp(app, "orvane", out);
        return EXIT_DONE;
    } catch (const CLI::ParseError& e) {
        if (e.get_exit_code() == 0) {
            app.exit(e, out, err);
            return EXIT_DONE;
        }
        context.json = jsonAsked(app);
        const std::string suggestion = commandSuggestion(app, argc, argv);
        reportFailure(context, err, toolFailure(ToolFailure::Usage, suggestion.empty() ? std::string(e.what()) : suggestion));
        err << "run '" << commandPath(app) << " --help' for the usage\n";
        return EXIT_USAGE;
    }
    Output io{out, err, context};
    return dispatch(line, io);
}

int runGuarded(int argc, char** argv, std::ostream& out, std::ostream& err, CommandContext& context) {
    try {
        return parseAndRun(argc, argv, out, err, context);
    } catch (const std::bad_alloc&) {
        reportFailure(context, err, toolFailure(ToolFailure::Other, "out of memory"));
    } catch (const std::exception& e) {
        reportFailure(context, err, toolFailure(ToolFailure::Other, e.what()));
    } catch (...) {
        reportFailure(context, err, toolFailure(ToolFailure::Other, "unexpected failure"));
    }
    return EXIT_FAILED;
}

/* Output that never reached its destination is a failure of the command. */
int checkWritten(WatchedStream& out, std::ostream& err, int status) {
    out.flush();
    if (out.failure() == 0) return status;
    /* After the JSON that could have carried it: the line is all there is. */
    err << failureLine(toolFailure(ToolFailure::File, std::string("cannot write the output: ") + std::strerror(out.failure())))
        << "\n";
    return EXIT_FAILED;
}

} // namespace

int runOrvane(int argc, char** argv, std::ostream& out, std::ostream& err) {
    WatchedStream watchedOut(out), watchedErr(err, true);
    CommandContext context;
    context.store = defaultStoreDir();
    beginCommand(context);
    const int status = runGuarded(argc, argv, watchedOut, watchedErr, context);
    /* Before more diagnostics: writing them may flush the output unwatched. */
    watchedOut.flush();
    try {
        endCommand(context, Orvane::createOrvane(), watchedErr);
    } catch (...) {
        /* the report is a note; the command's result stands */
    }
    if (context.json && status != EXIT_DONE && !watchedOut.written()) {
        try {
            printJson(watchedOut, failureJson(context.failure, status));
        } catch (...) {
            /* the line on err stands */
        }
    }
    return checkWritten(watchedOut, err, status);
}
