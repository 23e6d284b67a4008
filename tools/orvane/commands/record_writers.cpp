/*
 * Implements the commands that change records: add for the ring records and set for the records
 * written whole. The command classes turn the given options into a request, and runAdd or runSet
 * picks the matching record type and hands it to addEntry or setRecord. Both open the FRU, refuse
 * an unwritable store, take the update lock, and then read, change and write inside retryIfStale.
 * The order must stay so, since the lock has to cover the read as well as the write. Failures are
 * reported in one piece, with the step that failed and a cause where one is known.
 */
#include "commands.h"

#include <cstring>
#include <ctime>
#include <deque>
#include <sstream>

#include "Orvane.h"
#include "argument_values.h"
#include "command_definition.h"
#include "fru_name.h"
#include "layout_walk.h"
#include "exit_status.h"
#include "record_read.h"
#include "maintenance_watch.h"
#include "record_format.h"
#include "result_codes.h"
#include "shown_records.h"
#include "store.h"

namespace {

// What differs between the ring records, gathered so that addEntry can be written once. The entry
// type ties the function pointers together, so a reader for one record cannot be paired with the
// update call of another.
template <class Entry>
struct RingWriter {
    // Serves as the name shown to the user and as the key for catalogueEntry, so it must be the
    // catalogue's own name.
    const char* record;
    const char* title;
    // A free function, called directly, while the two below are Orvane members and need the
    // (lib.*pointer) form.
    int (*readNewest)(Orvane&, ContainerInfo_t, Entry&);
    int (Orvane::*update)(ContainerInfo_t, Entry*, unsigned, updateType);
    int (Orvane::*readAll)(ContainerInfo_t, Entry*, int&);
};

const RingWriter<FruInstallRec> kInstallWriter{orvane::kRecords[orvane::RECORD_INSTALLATION].name, "installation entry", readNewestInstall,
                                               &Orvane::updateInstallationRec, &Orvane::getInstallationRecS};
const RingWriter<FruPowerEventRec> kPowerEventWriter{orvane::kRecords[orvane::RECORD_POWER_EVENTS].name, "power event", readNewestPowerEvent,
                                                     &Orvane::updatePowerEventRec, &Orvane::getPowerEventRecS};
const RingWriter<FruSoftErrRec> kSoftErrorWriter{orvane::kRecords[orvane::RECORD_SOFT_ERRORS].name, "soft error", readNewestSoftError,
                                                 &Orvane::updateSoftErrRec, &Orvane::getSoftErrRecS};

/* Whether the ring holds as many entries as it has slots: the next append
 * drops its oldest. False when it cannot be read (the write says why). */
template <class Entry>
bool ringIsFull(Orvane& lib, ContainerInfo_t ci, const RingWriter<Entry>& writer) {
    const int capacity = int(catalogueEntry(writer.record).capacity);
    std::vector<Entry> entries(static_cast<size_t>(capacity));
    // The count goes in as the room in the buffer and comes back as the number of entries read.
    // With a capacity of 10, 10 entries make the ring full and 9 do not.
    int count = capacity;
    return (lib.*writer.readAll)(ci, entries.data(), count) == FRU_SUCCESS && count == capacity;
}

/* The values were checked on the command line. */
void applyFields(void* record, const std::vector<GivenField>& fields) {
    // The record is untyped, so the fields must describe the very struct that is passed. Members
    // without a given field are not touched, and a field given twice ends with its later value.
    for (const GivenField& given : fields) {
        if (given.field->kind == FieldKind::Number) {
            unsigned long long value = 0;
            if (parseUnsigned(given.value, fieldMax(*given.field), value)) setFieldNumber(record, *given.field, value);
        } else {
            std::vector<uint8_t> bytes;
            // parseBlock answers with the text of a problem, so an empty answer means that the
            // bytes can be used.
            if (parseBlock(given.value, given.field->width, bytes).empty()) setFieldBytes(record, *given.field, bytes);
        }
    }
}

std::string fruLabel(Orvane& lib, ContainerInfo_t ci) {
    return locationPath(lib, ci) + " (" + addressName(ci) + ")";
}

/* The FRU's update lock for the whole of a command's read-modify-write, so
 * that commands run at once never lose one another's changes. Without it
 * (the address names no container) the library's own answer follows. */
class CommandHold {
public:
    // Members are initialised in the order of their declaration, and _held reads _result, so
    // _result must stay declared before it.
    CommandHold(Orvane& lib, ContainerInfo_t ci)
        : _lib(lib), _ci(ci), _result(lib.lockContainerUpdates(ci)), _held(_result == FRU_SUCCESS) {}
    // A lock that was not obtained must not be released here, as it may be held by someone else.
    ~CommandHold() {
        if (_held) _lib.unlockContainerUpdates(_ci);
    }
    // A copy would release the same lock a second time.
    CommandHold(const CommandHold&) = delete;
    CommandHold& operator=(const CommandHold&) = delete;

private:
    Orvane& _lib;
    ContainerInfo_t _ci;
    int _result;
    bool _held;
};

/* Why a write failed, beyond the result code, and the next step: the one
 * place where a writer's failure gets its cause. */
std::string failureCause(Orvane& lib, ContainerInfo_t ci, int code) {
    OrvaneLockFailure why{};
    why.size = sizeof why;
    // The lock details are asked for only after a permission failure; with any other code an
    // earlier lock failure could be blamed for a fault it did not cause.
    if (code == FRU_BAD_PERMISSION && Orvane::getLastLockFailure(why) == FRU_SUCCESS) {
        std::ostringstream cause;
        cause << "; the " << why.lock << " lock could not be taken: " << why.path << ": " << std::strerror(why.error)
              << "; nothing was written (every user of the daemon needs to write the library's state folder: see "
                 "orvane(1), FILES)";
        return cause.str();
    }
    // A missing packet is put down to the layout only while maintenance is still pending. On a FRU
    // with nothing pending the result code stands alone.
    if (code == FRU_PACKET_NOT_FOUND && pendingNow(lib, ci) != Pending::None)
        return "; the FRU's layout is pending: the library could not lay it out (orvane maintain " + addressName(ci) +
               " says why)";
    if ((code == FRU_WRITE_FAILED || code == FRU_BAD_ACCESS) && readOnly())
        return "; permission denied: this user cannot write the store (run as a user who can)";
    // An empty cause adds nothing to the line, so callers can pass the answer on untested.
    return std::string();
}

/* A failure as one line handed over at once: the lines of commands that
 * share a terminal never interleave. */
void reportWholeLine(std::ostream& err, int code, const std::string& context, const std::string& cause = std::string()) {
    std::ostringstream line;
    line << resultLine(code);
    if (!context.empty()) line << " (" << context << ")";
    line << cause << "\n";
    err << line.str() << std::flush;
}

/* A store this user cannot write (opened read-only by itself): a writer
 * says so before it tries, and writes nothing. */
bool refuseUnwritable(const std::string& store, std::ostream& err) {
    // To be called after the store is opened, as that settles readOnly. True means that the
    // refusal has been printed and the caller should just return.
    if (!readOnly()) return false;
    err << "orvane: permission denied: this user cannot write the store " << store << "; nothing written\n"
        << std::flush;
    return true;
}

/* openStoreFru, its complaints handed over whole as reportWholeLine does. */
Orvane* openFru(const std::string& store, const std::string& fru, ContainerInfo_t& ci, std::ostream& err) {
    // The complaints are collected first and reach err in a single write, and only when the open
    // fails.
    std::ostringstream problems;
    Orvane* lib = openStoreFru(store, fru, ci, problems);
    if (!lib) err << problems.str() << std::flush;
    return lib;
}

/* The step of a read-modify-write that gave its result. */
enum class Step { Read, Write };

const char* stepName(Step step) { return step == Step::Read ? "reading " : "writing "; }

// Appends an entry or replaces the newest one. An append starts from an entry of zeros and a
// replacement from the stored newest entry; the given fields are laid over either.
template <class Entry>
int addEntry(const AddRequest& request, const RingWriter<Entry>& writer, Output& io) {
    ContainerInfo_t ci{};
    Orvane* lib = openFru(request.store, request.fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    if (refuseUnwritable(request.store, io.err)) return EXIT_FAILED;
    forgetCachedView(*lib, ci);
    // Held until the function returns by whichever path, so other commands that take the same lock
    // wait until this one has written and reported.
    const CommandHold hold(*lib, ci);
    bool dropped = false;
    const updateType type = request.replaceLast ? REPLACE_LAST_ENTRY : APPEND_ENTRY;
    Step step = Step::Read;
    // The steps may be run again after a stale view, so the entry is built afresh inside and
    // nothing from the first attempt is carried over. The outer step and dropped then describe the
    // last attempt.
    const int result = retryIfStale(*lib, ci, [&] {
        Entry entry{};
        if (request.replaceLast) {
            /* Unnamed members keep the newest entry's values. */
            step = Step::Read;
            const int read = writer.readNewest(*lib, ci, entry);
            if (read != FRU_SUCCESS) return read;
        }
        applyFields(&entry, request.fields);
        // Fullness has to be measured before the write. A ring of 10 that holds 9 entries is full
        // after the append although nothing was dropped. A replacement drops nothing, so the ring
        // is not read for it.
        dropped = !request.replaceLast && ringIsFull(*lib, ci, writer);
        step = Step::Write;
        return (lib->*writer.update)(ci, &entry, sizeof entry, type);
    });
    // An empty ring gets its own message, which is tested on the raw result before
    // diagnoseNotFound can turn it into another code. The step tells this case from a write that
    // gives the same code.
    if (result == FRU_NO_SUCH_ENTRY && step == Step::Read) {
        reportWholeLine(io.err, result,
                        std::string("--replace-last: ") + writer.record + " of " + fruLabel(*lib, ci) +
                            " holds no entry to replace");
        return EXIT_FAILED;
    }
    if (result != FRU_SUCCESS) {
        // The refined code feeds both the message and failureCause, so the two speak of the same
        // failure.
        const int code = diagnoseNotFound(*lib, ci, result);
        reportWholeLine(io.err, code, stepName(step) + std::string(writer.record) + " of " + fruLabel(*lib, ci),
                        failureCause(*lib, ci, code));
        return EXIT_FAILED;
    }
    const int capacity = int(catalogueEntry(writer.record).capacity);
    if (io.json) {
        printJson(io.out, nlohmann::json{{"fru", fruJson(locationPath(*lib, ci), ci)}, {"record", writer.record},
                                         {"action", request.replaceLast ? "replaced" : "appended"},
                                         {"droppedOldest", dropped}});
    } else {
        io.out << (request.replaceLast ? "replaced the newest " : "appended a ") << writer.title
               << (request.replaceLast ? " of " : " to ") << fruLabel(*lib, ci) << "\n";
    }
    // The note goes to the error stream, which keeps the JSON on the output stream parseable.
    if (dropped)
        io.err << "note: " << writer.record << " of " << addressName(ci) << " was full (" << capacity
               << " entries): its oldest entry was dropped\n";
    return EXIT_DONE;
}

/* Reads the record, changes the members given, writes it back whole. */
template <class Record, class Read, class Write>
int setRecord(const SetRequest& request, const char* recordName, Record record, Read read, Write write, Output& io) {
    ContainerInfo_t ci{};
    Orvane* lib = openFru(request.store, request.fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    if (refuseUnwritable(request.store, io.err)) return EXIT_FAILED;
    forgetCachedView(*lib, ci);
    const CommandHold hold(*lib, ci);
    Step step = Step::Read;
    const int result = retryIfStale(*lib, ci, [&] {
        // A fresh copy for each attempt, so that a retry does not build on values left by a stale
        // read.
        Record changed = record;
        step = Step::Read;
        const int rc = read(*lib, ci, changed);
        if (rc != FRU_SUCCESS) return rc;
        // Applied after the read, since the read fills the whole struct and would overwrite the
        // given values. Members not given go back as they were read.
        applyFields(&changed, request.fields);
        step = Step::Write;
        return write(*lib, ci, changed);
    });
    if (result != FRU_SUCCESS) {
        const int code = diagnoseNotFound(*lib, ci, result);
        reportWholeLine(io.err, code, stepName(step) + std::string(recordName) + " of " + fruLabel(*lib, ci),
                        failureCause(*lib, ci, code));
        return EXIT_FAILED;
    }
    if (io.json)
        printJson(io.out, nlohmann::json{{"fru", fruJson(locationPath(*lib, ci), ci)}, {"record", recordName},
                                         {"action", "wrote"}});
    else
        io.out << "wrote " << recordName << " of " << fruLabel(*lib, ci) << "\n";
    return EXIT_DONE;
}

int setPowerSummary(const SetRequest& request, Output& io) {
    return setRecord(
        request, catalogueEntry(orvane::RECORD_POWER_SUMMARY).name, FruPowerSummaryRec{},
        [](Orvane& lib, ContainerInfo_t ci, FruPowerSummaryRec& rec) { return lib.getPowerSummaryRec(ci, &rec, sizeof rec); },
        [](Orvane& lib, ContainerInfo_t ci, FruPowerSummaryRec& rec) { return lib.updatePowerSummaryRec(ci, &rec, sizeof rec); },
        io);
}

// The instance must be known before the record can be read, so the fields are first applied to a
// throwaway record just to learn it. With --instance 2, packet 2 is read, the fields then set the
// same 2 again, and packet 2 is written.
int setTemperature(const SetRequest& request, Output& io) {
    FruTemperatureRec selector{};
    applyFields(&selector, request.fields);
    uint8_t instance = selector.instance; /* the packet to change; 0 unless given */
    return setRecord(
        request, catalogueEntry(orvane::RECORD_TEMPERATURE).name, FruTemperatureRec{},
        [instance](Orvane& lib, ContainerInfo_t ci, FruTemperatureRec& rec) {
            // Set before the call because the library finds the packet by this member of the
            // record.
            rec.instance = instance;
            return lib.getTemperatureRec(ci, &rec, sizeof rec);
        },
        [](Orvane& lib, ContainerInfo_t ci, FruTemperatureRec& rec) { return lib.updateTemperatureRec(ci, &rec, sizeof rec); },
        io);
}

} // namespace

const RecordFields& fieldsOf(RingRecord record) {
    switch (record) {
    case RingRecord::Install: return kInstallFields;
    case RingRecord::SoftError: return kSoftErrorFields;
    case RingRecord::PowerEvent: break;
    }
    // Power events leave the switch by break, so the function ends in a return for any value of
    // the enum.
    return kPowerEventFields;
}

const RecordFields& fieldsOf(WholeRecord record) {
    return record == WholeRecord::Temperature ? kTemperatureFields : kPowerSummaryFields;
}

// An empty answer means the value is good, which is the convention CLI11 validators use. The
// parsers and limits are those of applyFields, so a value accepted here is also one that gets
// stored; the two must be changed together.
std::string fieldValueProblem(const RecordField& field, const std::string& value) {
    if (field.kind == FieldKind::Block) {
        std::vector<uint8_t> bytes;
        return parseBlock(value, field.width, bytes);
    }
    unsigned long long number = 0;
    if (parseUnsigned(value, fieldMax(field), number)) return std::string();
    return "'" + value + "' is not a number from 0 to " + std::to_string(fieldMax(field));
}

// The record named at run time becomes a template instance here, since each writer carries its own
// entry type.
int runAdd(const AddRequest& request, Output& io) {
    switch (request.record) {
    case RingRecord::Install: return addEntry(request, kInstallWriter, io);
    case RingRecord::SoftError: return addEntry(request, kSoftErrorWriter, io);
    case RingRecord::PowerEvent: break;
    }
    return addEntry(request, kPowerEventWriter, io);
}

int runSet(const SetRequest& request, Output& io) {
    return request.record == WholeRecord::Temperature ? setTemperature(request, io) : setPowerSummary(request, io);
}

namespace {

/* One record member's option on a writer command. */
struct FieldOption {
    // Points into the record's field list, which therefore has to last as long as the command.
    const RecordField* field;
    CLI::Option* option = nullptr;
    // CLI11 writes the parsed text straight into this string, so the object must not move once the
    // option is bound.
    std::string value;
};

/* A writer command (add power-event, set temperature ...) taking each
 * member of its record as an option. CLI11 keeps references into it. */
class WriterOptions {
public:
    WriterOptions(CLI::App* parent, const char* name, const char* help, const RecordFields& fields) {
        command_ = parent->add_subcommand(name, help);
        // Lets options of the parent be given after the record's name, as in add FRU power-event
        // --replace-last.
        command_->fallthrough();
        std::string form = "orvane " + parent->get_name() + " FRU " + name + " [OPTIONS]";
        if (parent->get_name() == "add") form += " [--replace-last]";
        command_->footer("Run as: " + form + " [--store DIR]\n" + kFruHelp + ".\n" +
                         "Numbers are decimal or 0x hex; blocks TEXT or hex:BYTES. " +
                         (parent->get_name() == "add" ? "The word (--word, --word1 of install) or --now is required; other members "
                                                        "not given are 0, or with --replace-last keep the newest entry's values."
                                                      : "Members not given keep their stored values."));
        // The validator below holds each field by reference and runs at parsing time, long after
        // this constructor has returned; a temporary field list would leave it dangling.
        for (const RecordField& field : fields) {
            // Stored first and bound afterwards, because the option needs the final address of the
            // value. Binding a local and then copying it in would leave CLI11 writing to the dead
            // local.
            options_.push_back(FieldOption{&field, nullptr, std::string()});
            FieldOption& bound = options_.back();
            std::string what = std::string(field.member) +
                               (field.kind == FieldKind::Block ? " (" + std::to_string(field.width) + "-byte block: TEXT or hex:BYTES)"
                                                               : " (" + std::to_string(8 * field.width) + "-bit number)");
            bound.option = command_->add_option(field.option, bound.value, what)
                               ->check(CLI::Validator(
                                   [&field](std::string& text) { return fieldValueProblem(field, text); },
                                   ""))
                               ->type_name(field.kind == FieldKind::Block ? "BLOCK" : "NUMBER");
        }
    }
    // A copy would have its own values while CLI11 went on filling those of the first object.
    WriterOptions(const WriterOptions&) = delete;
    WriterOptions& operator=(const WriterOptions&) = delete;

    const CLI::App* command() const { return command_; }

    /* The members the line gave. */
    std::vector<GivenField> given() const {
        std::vector<GivenField> given;
        // The count separates an option given as 0 from one not given at all, which matters where
        // members not given keep their stored values. The result follows the order of the record's
        // fields, not that of the command line.
        for (const FieldOption& bound : options_)
            if (bound.option->count() > 0) given.push_back({bound.field, bound.value});
        return given;
    }

    /* The option of the record's first member: a ring entry's word. */
    const FieldOption& first() const { return options_.front(); }

private:
    CLI::App* command_ = nullptr;
    std::deque<FieldOption> options_; /* a deque keeps the bound values in place */
};

// Given as decimal text so that the time passes through the same parsing as a typed value.
std::string nowText() {
    return std::to_string(static_cast<unsigned long long>(std::time(nullptr)));
}

/* The writer commands under add or set, one a record. */
template <class Record>
class RecordWriters {
public:
    struct Writer {
        Writer(Record record, CLI::App* parent, const char* name, const char* help)
            : record(record), options(parent, name, help, fieldsOf(record)) {}
        Record record;
        WriterOptions options;
    };

    void add(Record record, CLI::App* parent, const char* name, const char* help) {
        // Built in place, since a Writer can be neither copied nor moved.
        writers_.emplace_back(record, parent, name, help);
    }

    /* The writer the line named; null when none was. */
    const Writer* named() const {
        // The parent requires exactly one subcommand, so the first one parsed is the one the user
        // named.
        for (const Writer& writer : writers_)
            if (writer.options.command()->parsed()) return &writer;
        return nullptr;
    }

private:
    std::deque<Writer> writers_; /* in place: CLI11 keeps references into them */
};

// A fallback for a run without a record name, which require_subcommand(1) normally stops during
// parsing.
int noWriterNamed(Output& io) {
    io.err << "orvane: no command\n";
    return EXIT_USAGE;
}

// Decides where an entry's word comes from before anything is opened: the option, the clock
// through --now, or the stored entry with --replace-last. The registration relies on the word
// being the first field of each ring record.
class AddCommand : public CommandDefinition {
public:
    explicit AddCommand(CLI::App& app) {
        add_ = app.add_subcommand("add", "append an entry to a ring record of a FRU (or replace its newest)");
        addFruArgument(add_, fru_);
        add_->add_flag("--replace-last", replaceLast_,
                       "replace the newest entry instead of appending; members not given keep its values");
        add_->add_flag("--now", now_,
                       "set the entry's word (its time, in seconds since 1970) to the current time, in place of --word");
        add_->require_subcommand(1);
        rings_.add(RingRecord::PowerEvent, add_, "power-event", "a power event (Power_EventsR)");
        rings_.add(RingRecord::Install, add_, "install", "an installation entry (InstallationR)");
        rings_.add(RingRecord::SoftError, add_, "soft-error", "a soft error (Soft_ErrorsR)");
    }

    bool named() const override { return add_->parsed(); }
    Writes writes() const override { return Writes{"add"}; }

    int run(const GlobalOptions& global, Output& io) override {
        const Ring* ring = rings_.named();
        if (!ring) return noWriterNamed(io);
        // EXIT_DONE has to be zero here, since a nonzero answer is taken as the refusal and
        // returned as the exit status.
        if (int refused = refusedWord(*ring, io)) return refused;
        AddRequest request{global.store, fru_, ring->record, replaceLast_, ring->options.given()};
        // refusedWord has already ruled out a typed word beside --now, so the inserted field is
        // the only one that sets it.
        if (now_) request.fields.insert(request.fields.begin(), GivenField{ring->options.first().field, nowText()});
        return runAdd(request, io);
    }

private:
    using Ring = RecordWriters<RingRecord>::Writer;

    /* add needs its word, or --now in its place; not both. */
    int refusedWord(const Ring& ring, Output& io) const {
        const FieldOption& word = ring.options.first();
        const bool given = word.option->count() > 0;
        if (now_ && given) {
            io.err << "orvane: " << word.field->option << " and --now both set the word; give one\n";
            return EXIT_USAGE;
        }
        // A replacement may go without a word because the newest entry supplies it. An append
        // would otherwise store a word of 0.
        if (given || now_ || replaceLast_) return EXIT_DONE;
        io.err << "orvane: add " << ring.options.command()->get_name() << " needs " << word.field->option
               << " (or --now for the current time); " << "nothing written\n";
        return EXIT_USAGE;
    }

    CLI::App* add_ = nullptr;
    std::string fru_;
    bool replaceLast_ = false;
    bool now_ = false;
    RecordWriters<RingRecord> rings_;
};

// Unlike add it demands no particular member: with none given, the record is read and written back
// with its stored values.
class SetCommand : public CommandDefinition {
public:
    explicit SetCommand(CLI::App& app) {
        set_ = app.add_subcommand("set", "write a whole record of a FRU; members not given keep their values");
        addFruArgument(set_, fru_);
        set_->require_subcommand(1);
        records_.add(WholeRecord::PowerSummary, set_, "power-summary", "the power summary (Power_SummaryR)");
        records_.add(WholeRecord::Temperature, set_, "temperature",
                     "a temperature history (Temperature_HistoryR); --instance selects it, default 0");
    }

    bool named() const override { return set_->parsed(); }
    Writes writes() const override { return Writes{"set"}; }

    int run(const GlobalOptions& global, Output& io) override {
        const RecordWriters<WholeRecord>::Writer* whole = records_.named();
        if (!whole) return noWriterNamed(io);
        return runSet(SetRequest{global.store, fru_, whole->record, whole->options.given()}, io);
    }

private:
    CLI::App* set_ = nullptr;
    std::string fru_;
    RecordWriters<WholeRecord> records_;
};

} // namespace

// The commands are held by pointer because CLI11 keeps references to their members. Growing the
// vector moves the pointers and leaves the objects where they are.
void defineWriters(CLI::App& app, CommandDefinitions& commands) {
    commands.push_back(std::make_unique<AddCommand>(app));
    commands.push_back(std::make_unique<SetCommand>(app));
}
