#include "commands.h"

#include <ctime>

#include "command_failure.h"
#include "Orvane.h"
#include "command_definition.h"
#include "fru_name.h"
#include "indefinite_article.h"
#include "layout_walk.h"
#include "exit_status.h"
#include "record_read.h"
#include "maintenance_watch.h"
#include "record_format.h"
#include "record_writing.h"
#include "result_codes.h"
#include "shown_records.h"
#include "store.h"
#include "writer_options.h"

namespace {

/* The library's calls of one ring record, typed by its entry. */
template <class Entry>
struct RingWriter {
    const char* record; /* its name in the library's catalogue */
    const char* title;  /* an entry, as the help and the report name it */
    // Called only for --replace-last, to fetch the entry that the given members are laid over.
    int (*readNewest)(Orvane&, ContainerInfo_t, Entry&);
    int (Orvane::*update)(ContainerInfo_t, Entry*, unsigned, updateType);
    // The int goes in as the room in the array and comes back as the number of entries read.
    int (Orvane::*readAll)(ContainerInfo_t, Entry*, int&);
};

/* Whether the ring holds as many entries as it has slots: the next append
 * drops its oldest. False when it cannot be read (the write says why). */
template <class Entry>
bool ringIsFull(Orvane& lib, ContainerInfo_t ci, const RingWriter<Entry>& writer) {
    const int capacity = int(catalogueEntry(writer.record).capacity);
    std::vector<Entry> entries(static_cast<size_t>(capacity));
    // Offers the call exactly as many slots as the vector has; a count still equal to capacity
    // afterwards means that no slot is free.
    int count = capacity;
    return (lib.*writer.readAll)(ci, entries.data(), count) == FRU_SUCCESS && count == capacity;
}

template <class Entry>
int addEntry(const AddRequest& request, const RingWriter<Entry>& writer, Output& io) {
    ContainerInfo_t ci{};
    Orvane* lib = openFruToWrite(io.context, request.store, request.fru, ci, io.err);
    if (!lib) return EXIT_FAILED;
    const CommandHold hold(io.context, *lib, ci);
    if (!hold.heldOrReported(std::string("adding to ") + writer.record + " of " + fruLabel(*lib, ci), io.err)) return EXIT_FAILED;
    bool dropped = false;
    const updateType type = request.replaceLast ? REPLACE_LAST_ENTRY : APPEND_ENTRY;
    Step step = Step::Read;
    const int result = retryIfStale(*lib, ci, [&] {
        Entry entry{};
        if (request.replaceLast) {
            /* Unnamed members keep the newest entry's values. */
            step = Step::Read;
            const int read = writer.readNewest(*lib, ci, entry);
            if (read != FRU_SUCCESS) return read;
        }
        applyFields(&entry, request.fields);
        dropped = !request.replaceLast && ringIsFull(*lib, ci, writer);
        step = Step::Write;
        return (lib->*writer.update)(ci, &entry, sizeof entry, type);
    });
    if (result == FRU_NO_SUCH_ENTRY && step == Step::Read) {
        reportWholeLine(io.context, io.err, result,
                        std::string("--replace-last: ") + writer.record + " of " + fruLabel(*lib, ci) +
                            " holds no entry to replace");
        return EXIT_FAILED;
    }
    if (result != FRU_SUCCESS) {
        const int code = diagnoseNotFound(*lib, ci, result);
        reportWholeLine(io.context, io.err, code, stepName(step) + std::string(writer.record) + " of " + fruLabel(*lib, ci),
                        failureCause(io.context, *lib, ci, code));
        return EXIT_FAILED;
    }
    const int capacity = int(catalogueEntry(writer.record).capacity);
    if (io.context.json) {
        printJson(io.out, nlohmann::json{{"fru", fruJson(locationPath(*lib, ci), ci)}, {"record", writer.record},
                                         {"action", request.replaceLast ? "replaced" : "appended"},
                                         {"droppedOldest", dropped}});
    } else {
        io.out << (request.replaceLast ? "replaced the newest " + std::string(writer.title) + " of "
                                       : "appended " + withArticle(writer.title) + " to ")
               << fruLabel(*lib, ci) << "\n";
    }
    if (dropped)
        io.err << "note: " << writer.record << " of " << addressName(ci) << " was full (" << capacity
               << " entries): its oldest entry was dropped\n";
    return EXIT_DONE;
}

/* The ring records add appends to, one row each, in the order of add's
 * help: its command, what an entry is called, and its calls. The members
 * (its options) come from the library's catalogue. */
struct RingCommand {
    orvane::RecordName record;
    const char* command;
    const char* title;
    int (*add)(const AddRequest&, const char* title, Output&);
};

template <class Entry>
RingWriter<Entry> ringWriter(orvane::RecordName record, const char* title, int (*readNewest)(Orvane&, ContainerInfo_t, Entry&),
                             int (Orvane::*update)(ContainerInfo_t, Entry*, unsigned, updateType),
                             int (Orvane::*readAll)(ContainerInfo_t, Entry*, int&)) {
    return RingWriter<Entry>{orvane::kRecords[record].name, title, readNewest, update, readAll};
}

const RingCommand kRingCommands[] = {
    {orvane::RECORD_POWER_EVENTS, "power-event", "power event",
     [](const AddRequest& request, const char* title, Output& io) {
         return addEntry(request, ringWriter(request.record, title, readNewestPowerEvent, &Orvane::updatePowerEventRec,
                                             &Orvane::getPowerEventRecS), io);
     }},
    {orvane::RECORD_INSTALLATION, "install", "installation entry",
     [](const AddRequest& request, const char* title, Output& io) {
         return addEntry(request, ringWriter(request.record, title, readNewestInstall, &Orvane::updateInstallationRec,
                                             &Orvane::getInstallationRecS), io);
     }},
    {orvane::RECORD_SOFT_ERRORS, "soft-error", "soft error",
     [](const AddRequest& request, const char* title, Output& io) {
         return addEntry(request, ringWriter(request.record, title, readNewestSoftError, &Orvane::updateSoftErrRec,
                                             &Orvane::getSoftErrRecS), io);
     }},
};

} // namespace

int runAdd(const AddRequest& request, Output& io) {
    for (const RingCommand& ring : kRingCommands)
        if (ring.record == request.record) return ring.add(request, ring.title, io);
    return usageFailure(io, std::string(orvane::kRecords[request.record].name) + " is no ring record add appends to");
}

namespace {

// Decimal text, because a GivenField carries its value as text, just as if it had been typed after
// --word.
std::string nowText() {
    return std::to_string(static_cast<unsigned long long>(std::time(nullptr)));
}

class AddCommand : public CommandDefinition {
public:
    explicit AddCommand(CLI::App* command) : add_(command) {
        addFruArgument(add_, fru_);
        add_->add_flag("--replace-last", replaceLast_,
                       "replace the newest entry instead of appending; members not given keep its values");
        add_->add_flag("--now", now_,
                       "set the entry's word (its time, in seconds since 1970) to the current time, in place of --word");
        add_->require_subcommand(1);
        for (const RingCommand& ring : kRingCommands)
            rings_.add(ring.record, add_, ring.command,
                       withArticle(ring.title) + " (" + orvane::kRecords[ring.record].name + ")");
    }

    int run(Output& io) override {
        const Ring* ring = rings_.named();
        if (!ring) return noWriterNamed(io);
        if (int refused = refusedWord(*ring, io)) return refused;
        AddRequest request{io.context.store, fru_, ring->record, replaceLast_, ring->options.given()};
        if (now_) request.fields.insert(request.fields.begin(), GivenField{ring->options.first().field, nowText()});
        return runAdd(request, io);
    }

private:
    using Ring = RecordWriters::Writer;

    /* add needs its word, or --now in its place; not both. */
    int refusedWord(const Ring& ring, Output& io) const {
        const FieldOption& word = ring.options.first();
        const bool given = word.option->count() > 0;
        if (now_ && given) {
            return usageFailure(io, std::string(word.field->option) + " and --now both set the word; give one");
        }
        if (given || now_ || replaceLast_) return EXIT_DONE;
        return usageFailure(io, "add " + ring.options.command()->get_name() + " needs " + word.field->option +
                                    " (or --now for the current time); nothing written");
    }

    CLI::App* const add_;
    std::string fru_;
    bool replaceLast_ = false;
    bool now_ = false;
    RecordWriters rings_;
};

} // namespace

std::unique_ptr<CommandDefinition> defineAdd(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) AddCommand(command));
}
