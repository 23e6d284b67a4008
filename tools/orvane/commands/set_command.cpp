/*
 * Changes the named members of one record of a FRU and keeps the others as they were read.
 * SetCommand makes one subcommand for each row of kWholeCommands and passes the chosen record and
 * the members given to runSet, which finds the row again and calls its function. That function
 * supplies the typed library calls, and setRecord runs them as one read, change and write under
 * the FRU's update lock.
 */
#include "commands.h"

#include "command_failure.h"
#include "command_definition.h"
#include "exit_status.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "record_format.h"
#include "record_read.h"
#include "record_writing.h"
#include "result_codes.h"
#include "shown_records.h"
#include "store.h"
#include "writer_options.h"

namespace {

/* Reads the record, changes the members given, writes it back whole. */
template <class Record, class Read, class Write>
int setRecord(const SetRequest& request, const char* recordName, Record record, Read read, Write write, Output& io) {
    ContainerInfo_t ci{};
    Orvane* lib = openFruToWrite(io.context, request.store, request.fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    // Lives until the function returns, so the lock spans the read, the write and the report, and
    // each return below releases it.
    const CommandHold hold(io.context, *lib, ci);
    if (!hold.heldOrReported(std::string("writing ") + recordName + " of " + fruLabel(*lib, ci), io.err)) return EXIT_FAILED;
    // Shared with the lambda by reference: after the call it tells which half of the last attempt
    // gave the result.
    Step step = Step::Read;
    const int result = retryIfStale(*lib, ci, [&] {
        // Each run starts from a fresh copy and reads again, so the members are applied to what
        // the store holds now and not to the leftovers of an earlier attempt.
        Record changed = record;
        step = Step::Read;
        const int rc = read(*lib, ci, changed);
        // A failed read leaves here, before a record of blank members could be written over the
        // stored one.
        if (rc != FRU_SUCCESS) return rc;
        applyFields(&changed, request.fields);
        step = Step::Write;
        return write(*lib, ci, changed);
    });
    if (result != FRU_SUCCESS) {
        // The diagnosed code replaces the raw result for both the message and its cause, so that
        // the two agree.
        const int code = diagnoseNotFound(*lib, ci, result);
        reportWholeLine(io.context, io.err, code, stepName(step) + std::string(recordName) + " of " + fruLabel(*lib, ci),
                        failureCause(io.context, *lib, ci, code));
        return EXIT_FAILED;
    }
    if (io.context.json)
        printJson(io.out, nlohmann::json{{"fru", fruJson(locationPath(*lib, ci), ci)}, {"record", recordName},
                                         {"action", "wrote"}});
    else
        io.out << "wrote " << recordName << " of " << fruLabel(*lib, ci) << "\n";
    return EXIT_DONE;
}

int setPowerSummary(const SetRequest& request, Output& io) {
    return setRecord(
        request, orvane::kRecords[request.record].name, FruPowerSummaryRec{},
        [](Orvane& lib, ContainerInfo_t ci, FruPowerSummaryRec& rec) { return lib.getPowerSummaryRec(ci, &rec, sizeof rec); },
        [](Orvane& lib, ContainerInfo_t ci, FruPowerSummaryRec& rec) { return lib.updatePowerSummaryRec(ci, &rec, sizeof rec); },
        io);
}

// The library must know the instance before it reads, but setRecord applies the members only after
// the read. So they are first applied to a blank record, just to learn the instance. With
// --instance 2 the selector yields 2, the read fetches instance 2, and applying the members again
// leaves 2 in place for the write.
int setTemperature(const SetRequest& request, Output& io) {
    FruTemperatureRec selector{};
    applyFields(&selector, request.fields);
    uint8_t instance = selector.instance; /* the packet to change; 0 unless given */
    return setRecord(
        request, orvane::kRecords[request.record].name, FruTemperatureRec{},
        [instance](Orvane& lib, ContainerInfo_t ci, FruTemperatureRec& rec) {
            rec.instance = instance;
            return lib.getTemperatureRec(ci, &rec, sizeof rec);
        },
        [](Orvane& lib, ContainerInfo_t ci, FruTemperatureRec& rec) { return lib.updateTemperatureRec(ci, &rec, sizeof rec); },
        io);
}

/* The records set writes whole, one row each, in the order of set's help:
 * its command, what it is called, what more its help says, and its write.
 * The members (its options) come from the library's catalogue. */
struct WholeCommand {
    orvane::RecordName record;
    const char* command;
    const char* title;
    // Follows the closing parenthesis of the record's name in the help, so it brings its own
    // punctuation.
    const char* more;
    int (*set)(const SetRequest&, Output&);
};

// The constructor of SetCommand and runSet both walk this table, so a new row adds the subcommand
// and its dispatch together.
const WholeCommand kWholeCommands[] = {
    {orvane::RECORD_POWER_SUMMARY, "power-summary", "the power summary", "", setPowerSummary},
    {orvane::RECORD_TEMPERATURE, "temperature", "a temperature history", "; --instance selects it, default 0",
     setTemperature},
};

} // namespace

int runSet(const SetRequest& request, Output& io) {
    for (const WholeCommand& whole : kWholeCommands)
        if (whole.record == request.record) return whole.set(request, io);
    // Reached when a request names a record that has no row in the table.
    return usageFailure(io, std::string(orvane::kRecords[request.record].name) + " is no record set writes");
}

namespace {

class SetCommand : public CommandDefinition {
public:
    explicit SetCommand(CLI::App* command) : set_(command) {
        addFruArgument(set_, fru_);
        // CLI11 takes this as exactly one, so a single set never writes two records.
        set_->require_subcommand(1);
        for (const WholeCommand& whole : kWholeCommands)
            records_.add(whole.record, set_, whole.command,
                         whole.title + std::string(" (") + orvane::kRecords[whole.record].name + ")" + whole.more);
    }

    int run(Output& io) override {
        const RecordWriters::Writer* whole = records_.named();
        if (!whole) return noWriterNamed(io);
        // Relies on EXIT_DONE being zero: any other value is a refusal that has already been
        // reported.
        if (int refused = refusedWithoutMember(*whole, io)) return refused;
        return runSet(SetRequest{io.context.store, fru_, whole->record, whole->options.given()}, io);
    }

private:
    /* A set that names no member would write the record back as it stands
     * and say it wrote it. --instance alone only chooses the record. */
    static int refusedWithoutMember(const RecordWriters::Writer& whole, Output& io) {
        // One member other than instance is enough. --instance 3 alone is refused, while
        // --instance 3 with a second member goes through.
        for (const GivenField& given : whole.options.given())
            if (std::string(given.field->member) != "instance") return EXIT_DONE;
        return usageFailure(io, "set " + whole.options.command()->get_name() + " needs a member to write (orvane set FRU " +
                                    whole.options.command()->get_name() + " --help lists them); nothing written");
    }

    CLI::App* const set_;
    std::string fru_;
    RecordWriters records_;
};

} // namespace

std::unique_ptr<CommandDefinition> defineSet(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) SetCommand(command));
}
