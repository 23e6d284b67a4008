#include "orvane_cli.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <deque>
#include <new>

#include <CLI/CLI.hpp>

#include "argument_values.h"
#include "commands.h"
#include "completion_script.h"
#include "failure_json.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "record_format.h"
#include "store.h"
#include "version.h"
#include "watched_stream.h"

namespace {

const char* const kFruHelp = "the FRU: its location path (/chassis/cp/ex3/sb3) or KIND:INDEX1:INDEX2";

/* One record member's option on one writer command. */
struct FieldOption {
    const RecordField* field;
    CLI::App* command;
    CLI::Option* option = nullptr;
    std::string value;
};

/* Everything the command line binds; CLI11 keeps references into it. */
struct CommandLine {
    std::string store = defaultStoreDir();
    bool json = false;
    bool readOnly = false;
    bool force = false;
    bool replaceLast = false;
    bool maintain = false;
    bool dryRun = false;
    bool listFrus = false;
    bool now = false;
    std::string listen = "127.0.0.1:8080";
    unsigned refreshSeconds = 10;
    std::string fru;
    std::vector<std::string> frus;
    std::string file, otherSource;
    std::string hex;
    std::string tagType;
    std::string kind, index1, index2, dense, length;
    std::deque<FieldOption> fieldOptions; /* a deque keeps the bound values in place */

    CLI::App *init = nullptr, *ls = nullptr, *show = nullptr, *layout = nullptr, *path = nullptr;
    CLI::App *tagDecode = nullptr, *tagEncode = nullptr, *completion = nullptr, *kinds = nullptr;
    CLI::App *exportFrus = nullptr, *importFrus = nullptr, *diff = nullptr, *serve = nullptr, *maintainFrus = nullptr;
    CLI::App *add = nullptr, *set = nullptr;
    CLI::App *addInstall = nullptr, *addPowerEvent = nullptr, *addSoftError = nullptr;
    CLI::App *setPowerSummary = nullptr, *setTemperature = nullptr;
    CLI::App *journalList = nullptr, *journalShow = nullptr, *journalDiscard = nullptr;
    bool yes = false;
};

CLI::Validator numberUpTo(unsigned long long max) {
    return CLI::Validator(
        [max](std::string& text) {
            unsigned long long value = 0;
            if (parseUnsigned(text, max, value)) return std::string();
            return "'" + text + "' is not a number from 0 to " + std::to_string(max);
        },
        "");
}

CLI::Validator fruName() {
    return CLI::Validator(
        [](std::string& text) { return fruNameProblem(text); },
        "");
}

void addStoreOption(CLI::App* command, CommandLine& line) {
    command->add_option("--store", line.store, "the store directory (default: $ORVANE_STORE, else ./chassis)")
        ->type_name("DIR")
        ->check(CLI::Validator(
            [](std::string& dir) { return dir.empty() ? std::string("the store directory is empty") : std::string(); },
            ""));
}

void addJsonFlag(CLI::App* command, CommandLine& line) {
    command->add_flag("--json", line.json, "print JSON for scripts instead of text");
}

void addReadOnlyFlag(CLI::App* command, CommandLine& line) {
    command->add_flag("--read-only", line.readOnly,
                      "write nothing: a command that writes (init, add, set, import, maintain, serve --maintain) "
                      "refuses with exit 2. On by itself for a store you cannot write");
}

void addFruArgument(CLI::App* command, CommandLine& line) {
    command->add_option("FRU", line.fru, kFruHelp)->required()->check(fruName())->type_name("");
}

/* A writer command taking each member of its record as an option. */
CLI::App* addWriterCommand(CLI::App* parent, const char* name, const char* help, const RecordFields& fields,
                           CommandLine& line) {
    CLI::App* command = parent->add_subcommand(name, help);
    command->fallthrough();
    std::string form = "orvane " + parent->get_name() + " FRU " + name + " [OPTIONS]";
    if (parent->get_name() == "add") form += " [--replace-last]";
    command->footer("Run as: " + form + " [--store DIR]\n" + kFruHelp + ".\n" +
                    "Numbers are decimal or 0x hex; blocks TEXT or hex:BYTES. " +
                    (parent->get_name() == "add" ? "The word (--word, --word1 of install) or --now is required; other members "
                                                   "not given are 0, or with --replace-last keep the newest entry's values."
                                                 : "Members not given keep their stored values."));
    for (const RecordField& field : fields) {
        line.fieldOptions.push_back(FieldOption{&field, command, nullptr, std::string()});
        FieldOption& bound = line.fieldOptions.back();
        std::string what = std::string(field.member) +
                           (field.kind == FieldKind::Block ? " (" + std::to_string(field.width) + "-byte block: TEXT or hex:BYTES)"
                                                           : " (" + std::to_string(8 * field.width) + "-bit number)");
        bound.option = command->add_option(field.option, bound.value, what)
                           ->check(CLI::Validator(
                               [&field](std::string& text) { return fieldValueProblem(field, text); },
                               ""))
                           ->type_name(field.kind == FieldKind::Block ? "BLOCK" : "NUMBER");
    }
    return command;
}

void defineJournal(CLI::App& app, CommandLine& line) {
    CLI::App* journal = app.add_subcommand("journal", "the migration journals of the store's FRUs: list, show, discard");
    journal->require_subcommand(1);
    line.journalList = journal->add_subcommand("list", "list the pending and set-aside journals of the FRUs (default: all)");
    line.journalList->add_option("FRU", line.frus, "FRUs whose journals to list")->check(fruName())->type_name("");
    line.journalShow = journal->add_subcommand("show", "show the records a journal file, or every journal of a FRU, holds");
    line.journalShow->add_option("FILE|FRU", line.file, "a journal file, or a FRU")->required()->type_name("");
    line.journalDiscard = journal->add_subcommand("discard", "remove a journal file and its records for good");
    line.journalDiscard->add_option("FILE", line.file, "the journal file")->required()->type_name("");
    line.journalDiscard->add_flag("--yes", line.yes, "yes, remove it");
}

void defineInspection(CLI::App& app, CommandLine& line) {
    line.init = app.add_subcommand("init", "create a sample chassis in the store (the directory is made if needed)");
    line.init->add_flag("--force", line.force, "replace the FRUs the store holds already");

    line.ls = app.add_subcommand("ls", "list the store's FRUs: location path, kind, indices, present or absent, "
                                       "healthy or unreadable; writes nothing");

    line.show = app.add_subcommand("show", "show every record of a FRU, decoded, as the EEPROM holds it; a missing "
                                           "record is shown as missing; writes nothing");
    addFruArgument(line.show, line);

    line.layout = app.add_subcommand("layout", "show a FRU's sections, segments and packets as stored, tags decoded");
    addFruArgument(line.layout, line);
}

void defineServe(CLI::App& app, CommandLine& line) {
    line.serve = app.add_subcommand("serve", "serve the chassis over HTTP: pages, a JSON API and Prometheus /metrics; "
                                             "read-only unless --maintain");
    line.serve->add_option("--listen", line.listen, "the address to listen on (default 127.0.0.1:8080)")
        ->type_name("ADDR:PORT");
    line.serve->add_flag("--maintain", line.maintain,
                         "let the library lay out and migrate FRUs as the other commands do (default: never write)");
    line.serve->add_option("--refresh", line.refreshSeconds,
                           "read the store again once what is shown is this many seconds old (default 10)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1u, 86400u));
}

void defineWriters(CLI::App& app, CommandLine& line) {
    CLI::App* add = app.add_subcommand("add", "append an entry to a ring record of a FRU (or replace its newest)");
    addFruArgument(add, line);
    add->add_flag("--replace-last", line.replaceLast,
                  "replace the newest entry instead of appending; members not given keep its values");
    add->add_flag("--now", line.now,
                  "set the entry's word (its time, in seconds since 1970) to the current time, in place of --word");
    line.add = add;
    add->require_subcommand(1);
    line.addPowerEvent = addWriterCommand(add, "power-event", "a power event (Power_EventsR)", kPowerEventFields, line);
    line.addInstall = addWriterCommand(add, "install", "an installation entry (InstallationR)", kInstallFields, line);
    line.addSoftError = addWriterCommand(add, "soft-error", "a soft error (Soft_ErrorsR)", kSoftErrorFields, line);

    CLI::App* set = app.add_subcommand("set", "write a whole record of a FRU; members not given keep their values");
    line.set = set;
    addFruArgument(set, line);
    set->require_subcommand(1);
    line.setPowerSummary =
        addWriterCommand(set, "power-summary", "the power summary (Power_SummaryR)", kPowerSummaryFields, line);
    line.setTemperature = addWriterCommand(
        set, "temperature", "a temperature history (Temperature_HistoryR); --instance selects it, default 0",
        kTemperatureFields, line);
}

void defineBackup(CLI::App& app, CommandLine& line) {
    line.exportFrus = app.add_subcommand("export", "write the store's FRUs (or those named) to one checksummed file; "
                                                   "an unreadable FRU is written as far as it reads, flagged");
    line.exportFrus->add_option("FRU", line.frus, "FRUs to export (default: all)")->check(fruName())->type_name("");
    line.exportFrus->add_option("-o,--output", line.file, "the export file (a new one unless --force)")
        ->required()
        ->type_name("FILE");
    line.exportFrus->add_flag("--force", line.force, "replace the export file if it exists");

    line.importFrus = app.add_subcommand("import", "restore FRUs of an export file into an existing store: every FRU "
                                                   "checked first, only those whose records differ written");
    line.importFrus->add_option("FILE", line.file, "the export file")->required()->type_name("");
    line.importFrus->add_option("FRU", line.frus, "FRUs to restore (default: all the file holds)")
        ->check(fruName())
        ->type_name("");
    line.importFrus->add_flag("--force", line.force, "restore FRUs onto other boards (write-protected sections differ)");
    line.importFrus->add_flag("--dry-run", line.dryRun, "check and say what would be restored; write nothing");

    defineJournal(app, line);

    line.diff = app.add_subcommand("diff", "compare two stores or export files record by record, as the library reads "
                                           "them (exit 3 if they differ)");
    line.diff->add_option("A", line.otherSource, "a store directory or an export file")->required()->type_name("");
    line.diff->add_option("B", line.file, "a store directory or an export file")->required()->type_name("");

    line.maintainFrus = app.add_subcommand("maintain", "let the library lay out and migrate the FRUs named (default: "
                                                       "all), a line each");
    line.maintainFrus->add_option("FRU", line.frus, "FRUs to maintain (default: all)")->check(fruName())->type_name("");
}

void defineCodec(CLI::App& app, CommandLine& line) {
    line.kinds = app.add_subcommand("kinds", "each FRU kind: its location path, index ranges and the records it holds");

    line.path = app.add_subcommand("path", "the location path of a FRU address");
    line.path->add_option("KIND", line.kind, "FRU kind, 0 to 23")->required()->check(numberUpTo(23));
    line.path->add_option("INDEX1", line.index1, "first index, 0 to 255")->required()->check(numberUpTo(255));
    line.path->add_option("INDEX2", line.index2, "second index, 0 to 255")->required()->check(numberUpTo(255));

    CLI::App* tag = app.add_subcommand("tag", "decode or encode a packet tag");
    tag->require_subcommand(1);
    line.tagDecode = tag->add_subcommand("decode", "decode the stored bytes of a packet tag");
    line.tagDecode->add_option("HEX", line.hex, "the tag's bytes in hex, such as F800144B or \"F8 00 14 4B\"")
        ->required();
    line.tagEncode = tag->add_subcommand("encode", "the stored bytes of a packet tag");
    line.tagEncode->add_option("TYPE", line.tagType, "tag type: 0, 128, 192, 224, 240, 248, 252, or its letter A to G")
        ->required()
        ->check(CLI::Validator([](std::string& text) { return tagTypeProblem(text); }, "TYPE"));
    line.tagEncode->add_option("DENSE", line.dense, "dense number")->required()->check(numberUpTo(0xFFFFFFFFull));
    line.tagEncode->add_option("LENGTH", line.length, "payload length")->required()->check(numberUpTo(0xFFFFFFFFull));
}

/* The options every command takes, before or after its name, with one
 * meaning: the same variables are bound on the tool and on each command. */
void addGlobalOptions(CLI::App* command, CommandLine& line) {
    addStoreOption(command, line);
    addJsonFlag(command, line);
    addReadOnlyFlag(command, line);
    for (CLI::App* sub : command->get_subcommands([](const CLI::App*) { return true; })) addGlobalOptions(sub, line);
}

void defineCommands(CLI::App& app, CommandLine& line) {
    app.require_subcommand(1);
    app.set_version_flag("--version", [] { return versionText(); }, "print the tool's and the library's version");
    app.add_flag("--help-all", "print the help of every command, and of theirs (the man page is made of it)");
    defineInspection(app, line);
    defineWriters(app, line);
    defineBackup(app, line);
    defineCodec(app, line);
    defineServe(app, line);
    line.completion = app.add_subcommand("completion", "print the bash completion of orvane");
    line.completion->add_flag("--frus", line.listFrus, "list the store's FRU paths and addresses, for the completion");
    addGlobalOptions(&app, line);
    /* Set last: a command made after it would repeat it in its own help. */
    app.footer("Global options (--store, --json, --read-only) are taken before or after the command.\n"
               "A FRU is named by its location path (/chassis/cp/ex3/sb3) or by KIND:INDEX1:INDEX2 (8:3:0).\n"
               "Numbers are decimal or 0x hex. Exit status: 0 done, 1 failure, 2 bad arguments or refused by --read-only,\n"
               "3 diff found differences.\n"
               "Start with: orvane init && orvane ls && orvane show /chassis/cp/ex0/sb0\n");
}

std::string nowText() {
    return std::to_string(static_cast<unsigned long long>(std::time(nullptr)));
}

unsigned long long numberOf(const std::string& text) {
    unsigned long long value = 0;
    parseUnsigned(text, ~0ULL, value);
    return value;
}

std::vector<GivenField> givenFields(const CommandLine& line, const CLI::App* command) {
    std::vector<GivenField> given;
    for (const FieldOption& bound : line.fieldOptions)
        if (bound.command == command && bound.option->count() > 0) given.push_back({bound.field, bound.value});
    return given;
}

int refusedWord(const CommandLine& line, const CLI::App* command, Output& io);

RingRecord ringOf(const CommandLine& line, const CLI::App* command) {
    if (command == line.addInstall) return RingRecord::Install;
    if (command == line.addSoftError) return RingRecord::SoftError;
    return RingRecord::PowerEvent;
}

int runAddCommand(const CommandLine& line, RingRecord record, const CLI::App* command, Output& io) {
    if (int refused = refusedWord(line, command, io)) return refused;
    AddRequest request{line.store, line.fru, record, line.replaceLast, givenFields(line, command)};
    if (line.now) request.fields.insert(request.fields.begin(), GivenField{&*fieldsOf(record).begin(), nowText()});
    return runAdd(request, io);
}

int runSetCommand(const CommandLine& line, WholeRecord record, const CLI::App* command, Output& io) {
    SetRequest request{line.store, line.fru, record, givenFields(line, command)};
    return runSet(request, io);
}

/* The command named, when it writes EEPROMs or the records a journal
 * holds; null otherwise. */
const char* writingCommand(const CommandLine& line) {
    if (line.journalDiscard->parsed()) return "journal discard";
    if (line.init->parsed()) return "init";
    if (line.add->parsed()) return "add";
    if (line.set->parsed()) return "set";
    if (line.importFrus->parsed() && !line.dryRun) return "import";
    if (line.maintainFrus->parsed()) return "maintain";
    if (line.serve->parsed() && line.maintain) return "serve --maintain";
    return nullptr;
}

/* Checked before anything is opened: the refusal writes nothing. */
int refusedByReadOnly(const CommandLine& line, Output& io) {
    const char* writer = line.readOnly ? writingCommand(line) : nullptr;
    if (!writer) return EXIT_DONE;
    io.err << "orvane: --read-only: orvane " << writer << " writes "
           << (line.journalDiscard->parsed() ? "the library's state" : "the EEPROMs") << "; nothing written\n";
    return EXIT_USAGE;
}

/* add needs its word, or --now in its place; not both. */
int refusedWord(const CommandLine& line, const CLI::App* command, Output& io) {
    bool given = false;
    const char* word = nullptr;
    for (const FieldOption& bound : line.fieldOptions)
        if (bound.command == command && bound.field == &*fieldsOf(ringOf(line, command)).begin()) {
            given = bound.option->count() > 0;
            word = bound.field->option;
        }
    if (line.now && given) {
        io.err << "orvane: " << word << " and --now both set the word; give one\n";
        return EXIT_USAGE;
    }
    if (given || line.now || line.replaceLast) return EXIT_DONE;
    io.err << "orvane: add " << command->get_name() << " needs " << word << " (or --now for the current time); "
           << "nothing written\n";
    return EXIT_USAGE;
}

int dispatch(const CommandLine& line, Output& io) {
    if (int refused = refusedByReadOnly(line, io)) return refused;
    if (line.init->parsed()) return runInit(line.store, line.force, io);
    if (line.ls->parsed()) return runLs(line.store, io);
    if (line.show->parsed()) return runShow(line.store, line.fru, io);
    if (line.layout->parsed()) return runLayout(line.store, line.fru, io);
    if (line.kinds->parsed()) return runKinds(io);
    if (line.journalList->parsed()) return runJournalList(line.store, line.frus, io);
    if (line.journalShow->parsed()) return runJournalShow(line.store, line.file, io);
    if (line.journalDiscard->parsed()) return runJournalDiscard(line.store, line.file, line.yes, io);
    if (line.exportFrus->parsed()) return runExport(ExportRequest{line.store, line.frus, line.file, line.force}, io);
    if (line.importFrus->parsed())
        return runImport(ImportRequest{line.store, line.file, line.frus, line.force, line.dryRun}, io);
    if (line.maintainFrus->parsed()) return runMaintain(line.store, line.frus, io);
    if (line.diff->parsed()) return runDiff(line.otherSource, line.file, io);
    if (line.serve->parsed()) return runServe(ServeRequest{line.store, line.listen, line.maintain, line.refreshSeconds}, io);
    if (line.path->parsed())
        return runPath(unsigned(numberOf(line.kind)), unsigned(numberOf(line.index1)), unsigned(numberOf(line.index2)), io);
    if (line.tagDecode->parsed()) return runTagDecode(line.hex, io);
    if (line.tagEncode->parsed()) return runTagEncode(line.tagType, numberOf(line.dense), numberOf(line.length), io);
    if (line.addPowerEvent->parsed()) return runAddCommand(line, RingRecord::PowerEvent, line.addPowerEvent, io);
    if (line.addInstall->parsed()) return runAddCommand(line, RingRecord::Install, line.addInstall, io);
    if (line.addSoftError->parsed()) return runAddCommand(line, RingRecord::SoftError, line.addSoftError, io);
    if (line.setPowerSummary->parsed()) return runSetCommand(line, WholeRecord::PowerSummary, line.setPowerSummary, io);
    if (line.setTemperature->parsed()) return runSetCommand(line, WholeRecord::Temperature, line.setTemperature, io);
    io.err << "orvane: no command\n";
    return EXIT_USAGE;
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
    Output io{out, err, line.json};
    if (line.completion->parsed() && line.listFrus) return runListFruNames(line.store, io);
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
