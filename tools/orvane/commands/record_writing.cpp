/*
 * Carries a writing command from opening the FRU to explaining why its write failed.
 * openFruToWrite comes first, then a CommandHold whose heldOrReported must return true before
 * anything is read; applyFields then patches the record in memory. A failing result code goes
 * through failureCause, which finds the reason behind it, and reportWholeLine, which prints both.
 * The reason for a lock not taken is not in the code itself: it is fetched from the library's last
 * lock failure.
 */
#include "record_writing.h"

#include <cerrno>
#include <cstring>
#include <sstream>

#include "failure_report.h"
#include "argument_values.h"
#include "fru_health.h"
#include "fru_journals.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "path_occupant.h"
#include "result_codes.h"
#include "store.h"

// The record comes as void*, so nothing here can check its type: it must be the struct that the
// given fields describe. Fields are applied in the order given, and a value that does not parse
// leaves its member as it was.
void applyFields(void* record, const std::vector<GivenField>& fields) {
    for (const GivenField& given : fields) {
        if (given.field->kind == FieldKind::Number) {
            unsigned long long value = 0;
            // fieldMax bounds both parsers, so the number set fits the width of the member.
            const bool parsed = given.field->time ? parseTime(given.value, fieldMax(*given.field), value)
                                                  : parseUnsigned(given.value, fieldMax(*given.field), value);
            if (parsed) setFieldNumber(record, *given.field, value);
        } else {
            std::vector<uint8_t> bytes;
            // parseBlock answers with a text, and an empty one is the go-ahead to store the bytes.
            if (parseBlock(given.value, given.field->width, bytes).empty()) setFieldBytes(record, *given.field, bytes);
        }
    }
}

// Starts with "; " because the text is appended to a message that already names the failure. The
// non-empty causes from failureCause keep the same form.
std::string lockWaitCause(const OrvaneLockFailure& why) {
    std::ostringstream cause;
    if (why.error == EINTR)
        cause << "; a signal ended the wait for the " << why.lock << " lock (" << why.path << ")";
    else
        cause << "; the " << why.lock << " lock (" << why.path
              << ") is held by another process and was not free within the wait (--wait SECONDS waits longer)";
    cause << "; nothing was written";
    return cause.str();
}

namespace {

/* A lock the library could not take, in its own words: which lock, the
 * file or folder, the system's reason and what to do. */
std::string lockRefusal(const OrvaneLockFailure& why) {
    std::ostringstream text;
    text << "the " << why.lock << " lock could not be taken: " << why.path << ": " << std::strerror(why.error);
    // The advice needs both conditions: EPERM alone can have other reasons, and then only the
    // system's own text is shown.
    if (why.error == EPERM && ownedByAnotherUser(why.path))
        text << " (" << occupantOf(why.path)
             << ", which this user does not trust: as root, remove it if it holds no journal (orvane journal list "
                "--all), or chown it to root)";
    return text.str();
}

const char* const kStateFolderNeeded =
    "every user of the daemon needs to write the library's state folder: see orvane(1), FILES";

} // namespace

// The first test that fits wins, and an empty string means that the code says all there is to say.
// Some codes have a cause only together with a second condition, and without it they fall through
// to the tests below: FRU_BAD_PERMISSION, for one, is explained here only if the library recorded
// a lock failure.
std::string failureCause(const CommandContext& context, Orvane& lib, ContainerInfo_t ci, int code) {
    OrvaneLockFailure why{};
    // The struct tells the library its own size, so this must be set before getLastLockFailure is
    // called.
    why.size = sizeof why;
    if (code == FRU_BAD_PERMISSION && Orvane::getLastLockFailure(why) == FRU_SUCCESS)
        return "; " + lockRefusal(why) + "; nothing was written (" + kStateFolderNeeded + ")";
    if (code == FRU_LOCK_TIMEOUT && Orvane::getLastLockFailure(why) == FRU_SUCCESS)
        return lockWaitCause(why);
    if (code == FRU_JOURNAL_PENDING) return "; " + pendingJournalCause(ci);
    // A missing packet is put down to the layout only while that layout is pending; otherwise no
    // cause is added.
    if (code == FRU_PACKET_NOT_FOUND && pendingNow(lib, ci) != Pending::None)
        return "; the FRU's layout is pending: the library could not lay it out (orvane maintain " + addressName(ci) +
               " says why)";
    /* A damaged FRU: what brings it back, in the words every surface uses. */
    if (isDamage(code))
        return "; nothing written: " + nextStep(probedHealth(lib, ci, code).remedy);
    if ((code == FRU_WRITE_FAILED || code == FRU_BAD_ACCESS) && context.readOnly)
        return "; permission denied: this user cannot write the store (run as a user who can)";
    return std::string();
}

void reportWholeLine(CommandContext& context, std::ostream& err, int code, const std::string& what,
                     const std::string& cause) {
    Failure failure = resultLineFailure(code, what, cause);
    failure.call = what;
    reportFailure(context, err, failure);
}

bool CommandHold::heldOrReported(const std::string& what, std::ostream& err) const {
    // True does not mean that the lock is held. With any other result, such as that of an address
    // naming no container, the command goes on and its own read gives the answer.
    if (_result != FRU_LOCK_TIMEOUT && _result != FRU_BAD_PERMISSION) return true;
    /* FRU_BAD_PERMISSION is also the daemon's write protection: a refused
     * lock is told in its own words, not with that meaning. */
    OrvaneLockFailure why{};
    why.size = sizeof why;
    if (_result == FRU_BAD_PERMISSION && Orvane::getLastLockFailure(why) == FRU_SUCCESS) {
        Failure refused = libraryFailure(_result,
                                         resultName(_result) + ": " + lockRefusal(why) + "; nothing was written (" + what +
                                             "; " + kStateFolderNeeded + ")",
                                         addressName(_ci), what);
        refused.resultLine = true;
        reportFailure(_context, err, refused);
        return false;
    }
    // Reached by a timeout, and by a refused permission for which the library recorded no lock
    // failure.
    reportWholeLine(_context, err, _result, what, failureCause(_context, _lib, _ci, _result));
    return false;
}

namespace {

/* A store this user cannot write: a writer says so before it tries, and
 * writes nothing. */
bool refuseUnwritable(CommandContext& context, const std::string& store, std::ostream& err) {
    if (!context.readOnly) return false;
    reportFailure(context, err,
                  toolFailure(ToolFailure::Store,
                              "permission denied: this user cannot write the store " + store + "; nothing written", store));
    return true;
}

/* Its complaints handed over whole: the lines of commands that share a
 * terminal never interleave. */
Orvane* openFru(CommandContext& context, const std::string& store, const std::string& fru, ContainerInfo_t& ci,
                std::ostream& err) {
    std::ostringstream problems;
    // What the open had to say is printed only when it fails; on success the gathered text is
    // dropped.
    Orvane* lib = openStoreFru(context, store, fru, ci, problems);
    if (!lib) err << problems.str() << std::flush;
    return lib;
}

} // namespace

Orvane* openFruToWrite(CommandContext& context, const std::string& store, const std::string& fru, ContainerInfo_t& ci,
                       std::ostream& err) {
    Orvane* lib = openFru(context, store, fru, ci, err);
    // The open comes first because context.readOnly is judged for the store just opened. Either
    // way the reason has been reported by then, so a caller that gets null only has to stop.
    if (!lib || refuseUnwritable(context, store, err)) return nullptr;
    // Makes the read that follows start from the store and not from a view cached earlier.
    forgetCachedView(*lib, ci);
    return lib;
}

// The trailing space is part of the result: callers append the record's name directly.
const char* stepName(Step step) { return step == Step::Read ? "reading " : "writing "; }
