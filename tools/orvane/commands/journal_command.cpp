/*
 * journal_command.cpp - `orvane journal list|show|discard|prune`: the migration
 * journals the library keeps for a store's FRUs, for an operator to see
 * where records are when a migration was interrupted or a journal set
 * aside, and to remove one that is no longer wanted; `list --all` and
 * `prune`: the daemon folders of the whole state folder, kept tidy.
 *
 * The journal commands never maintain a layout (they turn maintenance off
 * before the library's first enumeration): a look at a pending journal must
 * not be what finishes it.
 */
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "command_failure.h"
#include "failure_report.h"
#include "command_definition.h"
#include "argument_values.h"
#include "commands.h"
#include "fru_journals.h"
#include "fru_name.h"
#include "journal_record_format.h"
#include "maintenance_watch.h"
#include "exit_status.h"
#include "record_format.h"
#include "record_tags.h"
#include "state_folders.h"
#include "store.h"

using nlohmann::json;

namespace {

// With no names, the FRUs are those storeAddresses() reports. Otherwise names are resolved in the
// order given, repeats included, and the first one that fails ends the loop. FRUs resolved before
// it stay in frus, so a caller must give up on false; resolveFru is handed err for the reason, and
// nothing is added here.
bool chosenFrus(CommandContext& context, Orvane& lib, const std::vector<std::string>& names,
                std::vector<ContainerInfo_t>& frus, std::ostream& err) {
    if (names.empty()) {
        for (unsigned address : storeAddresses()) frus.push_back(containerInfoOf(address));
        return true;
    }
    for (const std::string& name : names) {
        ContainerInfo_t ci{};
        if (!resolveFru(context, lib, name, ci, err)) return false;
        frus.push_back(ci);
    }
    return true;
}

// Owned copies of one journal record, so that it can still be printed after the readJournal
// callback that delivered it has returned. An empty record name means the tag matched no known
// record.
struct ShownRecord {
    std::string segment;
    std::string record;
    std::vector<uint8_t> tag;
    std::vector<uint8_t> payload;
};

// Callback for Orvane::readJournal. context must be the address of a std::vector<ShownRecord>, as
// runJournalShow passes it; the cast below cannot check that. Records are appended in the order
// the library delivers them, which is the order both printers keep.
void collect(const OrvaneJournalRecord& record, void* context) {
    tag_cell_t cell{};
    // The length comes from record.tag, so the byte array of tag_cell_t must be at least that
    // long.
    std::copy(record.tag, record.tag + sizeof record.tag, cell.bytes);
    const char* name = recordNamedBy(cell);
    // The segment is taken as exactly two characters, so it needs no terminator. A null name
    // becomes an empty string here, because a std::string must not be built from a null pointer.
    static_cast<std::vector<ShownRecord>*>(context)->push_back(
        ShownRecord{std::string(record.segment, 2), name ? name : "", storedTagBytes(cell),
                    std::vector<uint8_t>(record.payload, record.payload + record.length)});
}

// Numbers the records from 1 and puts the decoded fields below each heading, indented further. A
// record with an unknown tag still gets its line, with segment, tag and payload size, and its
// empty name goes on to printJournalRecord.
void printRecordsText(std::ostream& out, const std::vector<ShownRecord>& records) {
    for (size_t i = 0; i < records.size(); ++i) {
        const ShownRecord& r = records[i];
        out << "  " << i + 1 << ". " << (r.record.empty() ? "unknown packet" : r.record) << " for " << r.segment
            << ", tag " << hexBytes(r.tag.data(), r.tag.size(), "") << ", " << r.payload.size() << " bytes\n";
        printJournalRecord(out, r.record, r.payload, "     ");
    }
}

// Gives the raw tag and payload in hex beside the decoded form, so an unknown record loses
// nothing: its name is null, not an empty string, and its bytes are there to read.
json recordsJson(const std::vector<ShownRecord>& records) {
    json list = json::array();
    for (const ShownRecord& r : records)
        list.push_back({{"segment", r.segment},
                        {"record", r.record.empty() ? json(nullptr) : json(r.record)},
                        {"tag", hexBytes(r.tag.data(), r.tag.size(), "")},
                        {"payload", hexBytes(r.payload.data(), r.payload.size(), "")},
                        {"decoded", journalRecordJson(r.record, r.payload)}});
    return list;
}

/* The journal files the argument names: a file, or every journal of a FRU. */
bool namedJournals(CommandContext& context, Orvane& lib, const std::string& what, std::vector<OrvaneJournalFile>& files,
                   std::ostream& err) {
    std::error_code ec;
    // An existing path wins over a FRU of the same name. symlink_status does not follow links, so
    // a dangling link counts as a file too, and the error_code form does not throw. An error other
    // than "not found" also gives another type, so such a path is taken as a file and left for
    // readJournal to reject.
    if (std::filesystem::symlink_status(what, ec).type() != std::filesystem::file_type::not_found) {
        OrvaneJournalFile file{};
        // copy() writes no terminator; the zeroed struct and the byte held back keep the path
        // terminated.
        what.copy(file.path, sizeof file.path - 1);
        // No state is known for a file named directly. runJournalShow prints a state for values
        // from 0 up, so -1 leaves it out.
        file.state = -1;
        files.push_back(file);
        return true;
    }
    // The form of the name is tested before it is resolved, so that a mistyped file path is
    // answered with a message that speaks of both readings.
    if (!fruNameProblem(what).empty()) {
        reportFailure(context, err, toolFailure(ToolFailure::File, what + " is neither a journal file nor a FRU", what));
        return false;
    }
    ContainerInfo_t ci{};
    // The order matters: ci is filled by resolveFru, and journalsOf may use it once that has
    // succeeded.
    return resolveFru(context, lib, what, ci, err) && journalsOf(context, lib, ci, files, err);
}

} // namespace

// Lists the journals of the chosen FRUs. Failure on one FRU ends the command: text lines already
// written stay, while in JSON mode nothing has been printed by then, so a reader gets a whole
// document or none.
int runJournalList(const std::string& store, const std::vector<std::string>& names, Output& io) {
    enterReadOnly(io.context);
    Orvane* lib = openStore(io.context, store, false, io.err);
    std::vector<ContainerInfo_t> frus;
    // lib is tested first because the second operand dereferences it.
    if (!lib || !chosenFrus(io.context, *lib, names, frus, io.err)) return EXIT_FAILED;
    json listed = json::array();
    for (ContainerInfo_t ci : frus) {
        std::vector<OrvaneJournalFile> files;
        if (!journalsOf(io.context, *lib, ci, files, io.err)) return EXIT_FAILED;
        for (const OrvaneJournalFile& file : files) {
            if (!io.context.json) io.out << addressName(ci) << "  " << journalStateName(file.state) << "  " << file.path << "\n";
            // Filled in text mode as well, since an empty list is what selects the "no migration
            // journals" line below.
            listed.push_back({{"fru", addressName(ci)}, {"state", journalStateName(file.state)}, {"path", file.path}});
        }
    }
    if (io.context.json) printJson(io.out, {{"journals", listed}});
    else if (listed.empty()) io.out << "no migration journals\n";
    return EXIT_DONE;
}

namespace {

// The journal count is given even when it is 0; the other parts appear when they apply. Two
// journals, a lock file and one other file give "2 journals, lock file, 1 other file".
std::string holdings(const StateFolder& f) {
    std::string text = std::to_string(f.journals) + (f.journals == 1 ? " journal" : " journals");
    if (f.lockFile) text += ", lock file";
    if (f.others > 0) text += ", " + std::to_string(f.others) + (f.others == 1 ? " other file" : " other files");
    if (f.inUse) text += ", in use";
    return text;
}

// doorKnown is tested first, so doorExists counts only for a folder whose door is recorded. The
// word goes into both the text and the JSON listing.
const char* doorState(const StateFolder& f) {
    if (!f.doorKnown) return "unknown";
    return f.doorExists ? "exists" : "gone";
}

} // namespace

/* Every daemon folder of the state folder, whatever store it serves. */
int runJournalListAll(Output& io) {
    // No store is opened here, so the store option has no part in the result; the folder names
    // come from the state folder alone.
    const std::string base = stateFolderInForce();
    std::vector<StateFolder> folders;
    std::string problem;
    if (!listStateFolders(base, folders, problem)) {
        return commandFailed(io, toolFailure(ToolFailure::Other, "the state folder cannot be read: " + problem, base));
    }
    json listed = json::array();
    for (const StateFolder& f : folders) {
        // An unrecorded door is null in "door" and "unknown" in "door_state", which keeps it apart
        // from a recorded door that is gone.
        listed.push_back({{"folder", f.path}, {"door", f.doorKnown ? json(f.door) : json(nullptr)},
                          {"door_state", doorState(f)}, {"journals", f.journals}, {"lock_file", f.lockFile},
                          {"other_files", f.others}, {"in_use", f.inUse}, {"owner", f.owner}});
        if (!io.context.json)
            io.out << f.path << "  door " << (f.doorKnown ? f.door : std::string("(not recorded)")) << " ("
                   << doorState(f) << ")  " << holdings(f) << "  owner " << f.owner << "\n";
    }
    if (io.context.json) printJson(io.out, {{"state_folder", base}, {"folders", listed}});
    else if (folders.empty()) io.out << "no daemon folders in " << base << "\n";
    return EXIT_DONE;
}

/* Removes the folders of doors that are gone and hold no journal. Root's:
 * the folders are every user's. */
int runJournalPrune(Output& io) {
    // The effective user is what counts, and the test comes before the state folder is read, so
    // another user gets this refusal whatever the folder holds.
    if (geteuid() != 0) {
        return commandFailed(io, toolFailure(ToolFailure::Other,
                                             "journal prune removes folders of every user of the state folder: run it as root"));
    }
    const std::string base = stateFolderInForce();
    std::vector<StateFolder> folders;
    std::string problem;
    if (!listStateFolders(base, folders, problem)) {
        return commandFailed(io, toolFailure(ToolFailure::Other, "the state folder cannot be read: " + problem, base));
    }
    json removed = json::array(), kept = json::array();
    // One folder that cannot be removed does not stop the others. The failure status is kept to
    // the end, as a later success does not reset it.
    int status = EXIT_DONE;
    for (const StateFolder& f : folders) {
        // Folders that prunable() turns down are listed under "kept". One whose removal fails goes
        // into neither list; commandFailed reports it with the reason left in problem.
        if (!prunable(f)) {
            kept.push_back(f.path);
            continue;
        }
        if (!removeStateFolder(f, problem)) {
            status = commandFailed(io, toolFailure(ToolFailure::Other, "kept " + problem, f.path));
            continue;
        }
        removed.push_back(f.path);
        if (!io.context.json) io.out << "removed " << f.path << " (door " << (f.doorKnown ? f.door : "not recorded") << ")\n";
    }
    if (io.context.json) printJson(io.out, {{"removed", removed}, {"kept", kept}});
    else if (removed.empty()) io.out << "nothing to prune in " << base << "\n";
    return status;
}

// Reads each journal completely before printing it. The first one that cannot be read ends the
// command: journals already shown as text stay on the output, but the JSON document is not
// printed.
int runJournalShow(const std::string& store, const std::string& what, Output& io) {
    enterReadOnly(io.context);
    Orvane* lib = openStore(io.context, store, false, io.err);
    std::vector<OrvaneJournalFile> files;
    if (!lib || !namedJournals(io.context, *lib, what, files, io.err)) return EXIT_FAILED;
    json shown = json::array();
    for (const OrvaneJournalFile& file : files) {
        std::vector<ShownRecord> records;
        unsigned address = 0;
        // collect fills records during this call, and address is set by it as well, so both are
        // used only after success.
        if (lib->readJournal(file.path, collect, &records, address) != FRU_SUCCESS) {
            return commandFailed(io, toolFailure(ToolFailure::File,
                                                 std::string(file.path) + " is not a migration journal that can be read",
                                                 file.path));
        }
        // The FRU shown is the one the journal itself records, not the one on the command line;
        // for a file argument there is no other source.
        const std::string fru = addressName(containerInfoOf(address));
        if (io.context.json) {
            shown.push_back({{"path", file.path}, {"fru", fru}, {"records", recordsJson(records)}});
            continue;
        }
        // A journal found through a FRU has its state in parentheses after the path; one named as
        // a file goes straight on to the count, as in "PATH: 1 record of FRU".
        io.out << file.path << (file.state >= 0 ? std::string(" (") + journalStateName(file.state) + ")" : "") << ": "
               << records.size() << (records.size() == 1 ? " record of " : " records of ") << fru << "\n";
        printRecordsText(io.out, records);
    }
    // The list of files can be empty only for a FRU argument, because a file argument puts exactly
    // one entry there or fails.
    if (io.context.json) printJson(io.out, {{"journals", shown}});
    else if (files.empty()) io.out << "no migration journals\n";
    return EXIT_DONE;
}

// Removes one journal through the library, not by unlinking the path here, so that the library
// decides whether the file belongs to this store.
int runJournalDiscard(const std::string& store, const std::string& file, bool yes, Output& io) {
    enterReadOnly(io.context);
    // Without the confirmation the command ends before the store is opened, and nothing is
    // touched.
    if (!yes) {
        return commandFailed(io, toolFailure(ToolFailure::File,
                                             "discarding removes " + file +
                                                 " and the records it holds for good (orvane journal show lists them); "
                                                 "add --yes to go on",
                                             file));
    }
    Orvane* lib = openStore(io.context, store, false, io.err);
    if (!lib) return EXIT_FAILED;
    const int rc = lib->discardJournal(file.c_str());
    // An invalid argument means the library does not take the file for a journal of this store. It
    // gets its own message, apart from a removal that was tried and failed.
    if (rc == FRU_INVALID_ARG) {
        return commandFailed(io, toolFailure(ToolFailure::File,
                                             file + " is no migration journal of " + store +
                                                 "'s state folder (orvane journal list names them)",
                                             file));
    }
    if (rc != FRU_SUCCESS) {
        Failure failure = toolFailure(ToolFailure::File, file + " could not be removed", file);
        failure.result = FRU_SUCCESS;
        failure.call = "discardJournal";
        return commandFailed(io, failure);
    }
    io.out << "discarded " << file << "\n";
    return EXIT_DONE;
}

namespace {

// The parser writes into frus_ and all_ through references, so this object must outlive the
// parsing; the same holds for the other commands with options.
class JournalListCommand : public CommandDefinition {
public:
    explicit JournalListCommand(CLI::App* command) {
        // A malformed name is turned down while parsing. This option has to be added before the
        // flag below, which looks it up by name to exclude it.
        command->add_option("FRU", frus_, "FRUs whose journals to list")->check(fruName())->type_name("");
        command->add_flag("--all", all_,
                          "list every daemon folder of the state folder instead: its door, whether that exists, what it holds")
            ->excludes(command->get_option("FRU"));
    }
    int run(Output& io) override {
        return all_ ? runJournalListAll(io) : runJournalList(io.context.store, frus_, io);
    }

private:
    std::vector<std::string> frus_;
    bool all_ = false;
};

class JournalPruneCommand : public CommandDefinition {
public:
    int run(Output& io) override { return runJournalPrune(io); }
};

class JournalShowCommand : public CommandDefinition {
public:
    explicit JournalShowCommand(CLI::App* command) {
        // No fruName() check here, since the argument may as well be a path; namedJournals tells
        // the two apart.
        command->add_option("FILE|FRU", fileOrFru_, "a journal file, or a FRU")->required()->type_name("");
    }
    int run(Output& io) override { return runJournalShow(io.context.store, fileOrFru_, io); }

private:
    std::string fileOrFru_;
};

class JournalDiscardCommand : public CommandDefinition {
public:
    explicit JournalDiscardCommand(CLI::App* command) {
        command->add_option("FILE", file_, "the journal file")->required()->type_name("");
        // Not marked as required, so that leaving it out reaches runJournalDiscard and its
        // explanation of what would be lost.
        command->add_flag("--yes", yes_, "yes, remove it");
    }
    int run(Output& io) override {
        return runJournalDiscard(io.context.store, file_, yes_, io);
    }

private:
    std::string file_;
    bool yes_ = false;
};

} // namespace

// If the object cannot be allocated, the result is an empty pointer, which the caller has to
// expect. The nothrow form covers the object itself, not exceptions from its constructor.
std::unique_ptr<CommandDefinition> defineJournalList(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) JournalListCommand(command));
}

// The command has no options, so the parser object is not used.
std::unique_ptr<CommandDefinition> defineJournalPrune(CLI::App*) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) JournalPruneCommand);
}

std::unique_ptr<CommandDefinition> defineJournalShow(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) JournalShowCommand(command));
}

std::unique_ptr<CommandDefinition> defineJournalDiscard(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) JournalDiscardCommand(command));
}
