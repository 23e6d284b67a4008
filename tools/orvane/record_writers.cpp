/*
 * The commands that change a record run here: runAdd appends to a ring or replaces its newest
 * entry, runSet changes members of a record that is no ring. Both open the FRU, take its update
 * lock, then read, apply the given fields and write inside retryIfStale, and report the outcome in
 * one line. The templates addEntry and setRecord hold that sequence once; the writers and lambdas
 * passed to them supply the library calls for each record type. fieldsOf and fieldValueProblem
 * give the option tables and value checks that must come before a run.
 */
#include "commands.h"

#include <cstring>
#include <sstream>

#include "Orvane.h"
#include "argument_values.h"
#include "fru_name.h"
#include "layout_walk.h"
#include "orvane_cli.h"
#include "record_read.h"
#include "result_codes.h"
#include "store.h"

namespace {

// What addEntry needs to know of one ring: its names for messages, how to read the newest entry,
// and the library method that stores one.
template <class Entry>
struct RingWriter {
    const char* record;
    const char* title;
    int (*readNewest)(Orvane&, ContainerInfo_t, Entry&);
    int (Orvane::*update)(ContainerInfo_t, Entry*, unsigned, updateType);
};

const RingWriter<FruInstallRec> kInstallWriter{"InstallationR", "installation entry", readNewestInstall,
                                               &Orvane::updateInstallationRec};
const RingWriter<FruPowerEventRec> kPowerEventWriter{"Power_EventsR", "power event", readNewestPowerEvent,
                                                     &Orvane::updatePowerEventRec};
const RingWriter<FruSoftErrRec> kSoftErrorWriter{"Soft_ErrorsR", "soft error", readNewestSoftError,
                                                 &Orvane::updateSoftErrRec};

/* The values were checked on the command line. */
void applyFields(void* record, const std::vector<GivenField>& fields) {
    // Only the members given are touched. A value that does not parse leaves its member as it was,
    // without a message, so fieldValueProblem has to be asked beforehand.
    for (const GivenField& given : fields) {
        if (given.field->kind == FieldKind::Number) {
            unsigned long long value = 0;
            if (parseUnsigned(given.value, fieldMax(*given.field), value)) setFieldNumber(record, *given.field, value);
        } else {
            std::vector<uint8_t> bytes;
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
    // _held is computed from _result, which works because _result is declared, and so initialised,
    // before it.
    CommandHold(Orvane& lib, ContainerInfo_t ci)
        : _lib(lib), _ci(ci), _result(lib.lockContainerUpdates(ci)), _held(_result == FRU_SUCCESS) {}
    ~CommandHold() {
        if (_held) _lib.unlockContainerUpdates(_ci);
    }
    // A copy would release the same lock a second time.
    CommandHold(const CommandHold&) = delete;
    CommandHold& operator=(const CommandHold&) = delete;

    /* The library refused the write for want of the lock: say which. */
    void explain(int result, std::ostream& err) const {
        OrvaneLockFailure why{};
        why.size = sizeof why;
        // Both the attempt to lock and the write must have ended in FRU_BAD_PERMISSION. A write
        // refused that way while the lock was held has another cause and gets no line about a
        // lock.
        if (_result != FRU_BAD_PERMISSION || result != FRU_BAD_PERMISSION || Orvane::getLastLockFailure(why) != 0)
            return;
        std::ostringstream line;
        line << "the " << why.lock << " lock could not be taken: " << why.path << ": " << std::strerror(why.error)
             << "; nothing was written\n";
        err << line.str() << std::flush;
    }

private:
    Orvane& _lib;
    ContainerInfo_t _ci;
    int _result;
    bool _held;
};

/* A failure as one line handed over at once: the lines of commands that
 * share a terminal never interleave. */
void reportWholeLine(std::ostream& err, int code, const std::string& context) {
    std::ostringstream line;
    reportFailure(line, code, context);
    err << line.str() << std::flush;
}

/* openStoreFru, its complaints handed over whole as reportWholeLine does. */
Orvane* openFru(const std::string& store, const std::string& fru, ContainerInfo_t& ci, std::ostream& err) {
    std::ostringstream problems;
    Orvane* lib = openStoreFru(store, fru, ci, problems);
    if (!lib) err << problems.str() << std::flush;
    return lib;
}

/* The step of a read-modify-write that gave its result. */
enum class Step { Read, Write };

const char* stepName(Step step) { return step == Step::Read ? "reading " : "writing "; }

template <class Entry>
int addEntry(const AddRequest& request, const RingWriter<Entry>& writer, Output& io) {
    ContainerInfo_t ci{};
    Orvane* lib = openFru(request.store, request.fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    forgetCachedView(*lib, ci);
    // Lives to the end of the function, so one lock covers every attempt of retryIfStale as well
    // as the reporting after it.
    const CommandHold hold(*lib, ci);
    const updateType type = request.replaceLast ? REPLACE_LAST_ENTRY : APPEND_ENTRY;
    Step step = Step::Read;
    const int result = retryIfStale(*lib, ci, [&] {
        // Made anew in each attempt, so nothing of a failed attempt carries over. When appending,
        // members not given are stored as zero.
        Entry entry{};
        if (request.replaceLast) {
            /* Unnamed members keep the newest entry's values. */
            step = Step::Read;
            const int read = writer.readNewest(*lib, ci, entry);
            if (read != FRU_SUCCESS) return read;
        }
        applyFields(&entry, request.fields);
        step = Step::Write;
        return (lib->*writer.update)(ci, &entry, sizeof entry, type);
    });
    // The same code from the write step falls through to the general failure report; only the read
    // step means that the ring had nothing to replace.
    if (result == FRU_NO_SUCH_ENTRY && step == Step::Read) {
        reportWholeLine(io.err, result,
                        std::string("--replace-last: ") + writer.record + " of " + fruLabel(*lib, ci) +
                            " holds no entry to replace");
        return EXIT_FAILED;
    }
    if (result != FRU_SUCCESS) {
        // The message uses the code that diagnoseNotFound returns, while explain gets the
        // library's own result, which it compares with the result of locking.
        reportWholeLine(io.err, diagnoseNotFound(*lib, ci, result),
                        stepName(step) + std::string(writer.record) + " of " + fruLabel(*lib, ci));
        hold.explain(result, io.err);
        return EXIT_FAILED;
    }
    io.out << (request.replaceLast ? "replaced the newest " : "appended a ") << writer.title
           << (request.replaceLast ? " of " : " to ")
           << fruLabel(*lib, ci) << "\n";
    return EXIT_DONE;
}

/* Reads the record, changes the members given, writes it back whole. */
template <class Record, class Read, class Write>
int setRecord(const SetRequest& request, const char* recordName, Record record, Read read, Write write, Output& io) {
    ContainerInfo_t ci{};
    Orvane* lib = openFru(request.store, request.fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    forgetCachedView(*lib, ci);
    const CommandHold hold(*lib, ci);
    Step step = Step::Read;
    const int result = retryIfStale(*lib, ci, [&] {
        // Each attempt starts from the caller's initial record, and the read then fills it before
        // the given members are laid over it. Members not given are therefore written back as
        // read.
        Record changed = record;
        step = Step::Read;
        const int rc = read(*lib, ci, changed);
        if (rc != FRU_SUCCESS) return rc;
        applyFields(&changed, request.fields);
        step = Step::Write;
        return write(*lib, ci, changed);
    });
    if (result != FRU_SUCCESS) {
        reportWholeLine(io.err, diagnoseNotFound(*lib, ci, result),
                        stepName(step) + std::string(recordName) + " of " + fruLabel(*lib, ci));
        hold.explain(result, io.err);
        return EXIT_FAILED;
    }
    io.out << "wrote " << recordName << " of " << fruLabel(*lib, ci) << "\n";
    return EXIT_DONE;
}

int setPowerSummary(const SetRequest& request, Output& io) {
    return setRecord(
        request, "Power_SummaryR", FruPowerSummaryRec{},
        [](Orvane& lib, ContainerInfo_t ci, FruPowerSummaryRec& rec) { return lib.getPowerSummaryRec(ci, &rec, sizeof rec); },
        [](Orvane& lib, ContainerInfo_t ci, FruPowerSummaryRec& rec) { return lib.updatePowerSummaryRec(ci, &rec, sizeof rec); },
        io);
}

int setTemperature(const SetRequest& request, Output& io) {
    // The instance must be known before the read, so the fields are first applied to a scratch
    // record just to extract it. With instance 2 and a new word given, history 2 is read, its word
    // changed, and history 2 written back.
    FruTemperatureRec selector{};
    applyFields(&selector, request.fields);
    uint8_t instance = selector.instance; /* the packet to change; 0 unless given */
    return setRecord(
        request, "Temperature_HistoryR", FruTemperatureRec{},
        [instance](Orvane& lib, ContainerInfo_t ci, FruTemperatureRec& rec) {
            // The instance goes in before the call because it selects which history is fetched.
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
    // Placed after the switch so that the function returns a table for any value of the enum type.
    return kPowerEventFields;
}

const RecordFields& fieldsOf(WholeRecord record) {
    return record == WholeRecord::Temperature ? kTemperatureFields : kPowerSummaryFields;
}

// An empty result means the value is acceptable. It uses the same parsers and limits as
// applyFields, so a value accepted here is not skipped there; 256 for a one-byte member is refused
// with the range 0 to 255.
std::string fieldValueProblem(const RecordField& field, const std::string& value) {
    if (field.kind == FieldKind::Block) {
        std::vector<uint8_t> bytes;
        return parseBlock(value, field.width, bytes);
    }
    unsigned long long number = 0;
    if (parseUnsigned(value, fieldMax(field), number)) return std::string();
    return "'" + value + "' is not a number from 0 to " + std::to_string(fieldMax(field));
}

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
