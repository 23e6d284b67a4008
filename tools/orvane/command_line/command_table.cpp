/*
 * Defines the rows from which the command line is built and by which a parsed command is judged.
 * defineCommands walks them from first to last, makes a subcommand for each and calls the row's
 * define function to bind its options. After the parse, dispatch goes back to the chosen row: the
 * writes member decides whether --read-only refuses it, and inspectOnly whether inspectOnly() is
 * called before the command runs. The rows are constant, so what one invocation asked for is kept
 * in the parser and its context, not here.
 */
#include "command_table.h"

namespace {

/* What a writer of records writes. */
constexpr const char* kEeproms = "the EEPROMs";
/* What a journal command that writes writes: never an EEPROM. */
constexpr const char* kLibraryState = "the library's state";

} // namespace

// Row order matters: addCommand splits a name at its last space and looks up the part before it,
// so "journal list" needs the "journal" row already made, or CLI11 throws. The writes braces fill
// what, onlyWith and notWith by position, hence the nullptr in import's row: plain import counts
// as a writer, import --dry-run does not. These option names are passed to CLI11's count(), which
// throws for an option the command does not define, so they must match what the define function
// adds.
const CommandEntry kCommandTable[] = {
    {"init", "create a sample chassis in the store (the directory is made if needed)", {kEeproms}, kTakesFrus,
     false, defineInit},
    {"ls", "list the store's FRUs: location path, kind, indices, present or absent, healthy or unreadable; writes nothing",
     {}, kNoOperands, true, defineLs},
    {"show", "show every record of a FRU, decoded, as the EEPROM holds it; a missing record is shown as missing; "
             "writes nothing",
     {}, kTakesFrus, true, defineShow},
    {"layout", "show a FRU's sections, segments and packets as stored, tags decoded", {}, kTakesFrus, true,
     defineLayout},
    {"add", "append an entry to a ring record of a FRU (or replace its newest)", {kEeproms}, kTakesFrus, false,
     defineAdd},
    {"set", "write a whole record of a FRU; members not given keep their values", {kEeproms}, kTakesFrus, false,
     defineSet},
    {"export", "write the store's FRUs (or those named) to one checksummed file; an unreadable FRU is written as far "
               "as it reads, flagged",
     {}, kTakesFrus, true, defineExport},
    {"import", "restore FRUs of an export file into an existing store: every FRU checked first, only those whose "
               "records differ written",
     {kEeproms, nullptr, "--dry-run"}, kTakesFrus | kTakesFiles, false, defineImport},
    {"journal", "the migration journals of the store's FRUs: list, show, discard, prune", {}, kNoOperands, false,
     nullptr},
    {"journal list", "list the pending and set-aside journals of the FRUs (default: all)", {}, kTakesFrus, false,
     defineJournalList},
    {"journal prune", "remove the daemon folders of doors that no longer exist and hold no journal (as root)",
     {kLibraryState}, kNoOperands, false, defineJournalPrune},
    {"journal show", "show the records a journal file, or every journal of a FRU, holds", {}, kTakesFrus | kTakesFiles,
     false, defineJournalShow},
    {"journal discard", "remove a journal file and its records for good", {kLibraryState}, kTakesFiles, false,
     defineJournalDiscard},
    {"diff", "compare two stores or export files record by record, as the library reads them (exit 3 if they differ)",
     {}, kTakesFiles, true, defineDiff},
    {"maintain", "let the library lay out and migrate the FRUs named (default: all), a line each", {kEeproms},
     kTakesFrus, false, defineMaintain},
    {"kinds", "each FRU kind: its location path, index ranges and the records it holds", {}, kNoOperands, true,
     defineKinds},
    {"path", "the location path of a FRU address (KIND:INDEX1:INDEX2, or KIND INDEX1 INDEX2), and whether the store "
             "holds it; --address PATH gives a path's addresses",
     {}, kNoOperands, false, definePath},
    {"tag", "decode or encode a packet tag", {}, kNoOperands, false, nullptr},
    {"tag decode", "decode the stored bytes of a packet tag", {}, kNoOperands, false, defineTagDecode},
    {"tag encode", "the stored bytes of a packet tag", {}, kNoOperands, false, defineTagEncode},
    {"serve", "serve the chassis over HTTP: pages, a JSON API and Prometheus /metrics; read-only unless --maintain",
     {kEeproms, "--maintain"}, kNoOperands, false, defineServe},
    /* The FRU names it lists come through the library, which must not lay
     * out what it enumerates for them. */
    {"completion", "print the bash completion of orvane", {}, kNoOperands, true, defineCompletion},
};

// Computed here because the header declares the array without a bound, so sizeof cannot be applied
// to it elsewhere; an added row is counted by itself.
const size_t kCommandTableSize = sizeof kCommandTable / sizeof kCommandTable[0];

// Only onlyWith is appended: serve gives "serve --maintain", while import stays "import" despite
// its notWith. writes.what is not looked at, so callers pick out the writers first.
std::string writerName(const CommandEntry& entry) {
    return entry.writes.onlyWith ? std::string(entry.name) + " " + entry.writes.onlyWith : std::string(entry.name);
}
