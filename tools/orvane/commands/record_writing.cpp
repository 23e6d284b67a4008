#include "record_writing.h"

#include <cstring>
#include <sstream>

#include "argument_values.h"
#include "fru_name.h"
#include "maintenance_watch.h"
#include "result_codes.h"
#include "store.h"

void applyFields(void* record, const std::vector<GivenField>& fields) {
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

CommandHold::CommandHold(Orvane& lib, ContainerInfo_t ci)
    : _lib(lib), _ci(ci), _result(lib.lockContainerUpdates(ci)), _held(_result == FRU_SUCCESS) {
    _why.size = sizeof _why;
    _refused = _result == FRU_BAD_PERMISSION && Orvane::getLastLockFailure(_why) == FRU_SUCCESS;
}

std::string failureCause(Orvane& lib, ContainerInfo_t ci, int code) {
    if (code == FRU_PACKET_NOT_FOUND && pendingNow(lib, ci) != Pending::None)
        return "; the FRU's layout is pending: the library could not lay it out (orvane maintain " + addressName(ci) +
               " says why)";
    if ((code == FRU_WRITE_FAILED || code == FRU_BAD_ACCESS) && readOnly())
        return "; permission denied: this user cannot write the store (run as a user who can)";
    return std::string();
}

void reportWholeLine(std::ostream& err, int code, const std::string& context, const std::string& cause) {
    std::ostringstream line;
    line << resultLine(code);
    if (!context.empty()) line << " (" << context << ")";
    line << cause << "\n";
    err << line.str() << std::flush;
}

void reportWriteFailure(std::ostream& err, Orvane& lib, ContainerInfo_t ci, const CommandHold& hold, int code,
                        const std::string& context) {
    const OrvaneLockFailure* why = code == FRU_BAD_PERMISSION ? hold.refusal() : nullptr;
    if (why == nullptr) {
        reportWholeLine(err, code, context, failureCause(lib, ci, code));
        return;
    }
    std::ostringstream line;
    line << resultName(code) << ": the " << why->lock << " lock could not be taken: " << why->path << ": "
         << std::strerror(why->error) << "; nothing was written (" << context
         << "; every user of the daemon needs to write the library's state folder: see orvane(1), FILES)\n";
    err << line.str() << std::flush;
}

namespace {

/* A store this user cannot write: a writer says so before it tries, and
 * writes nothing. */
bool refuseUnwritable(const std::string& store, std::ostream& err) {
    if (!readOnly()) return false;
    err << "orvane: permission denied: this user cannot write the store " << store << "; nothing written\n"
        << std::flush;
    return true;
}

Orvane* openFru(const std::string& store, const std::string& fru, ContainerInfo_t& ci, std::ostream& err) {
    std::ostringstream problems;
    Orvane* lib = openStoreFru(store, fru, ci, problems);
    if (!lib) err << problems.str() << std::flush;
    return lib;
}

} // namespace

Orvane* openFruToWrite(const std::string& store, const std::string& fru, ContainerInfo_t& ci, std::ostream& err) {
    Orvane* lib = openFru(store, fru, ci, err);
    if (!lib || refuseUnwritable(store, err)) return nullptr;
    forgetCachedView(*lib, ci);
    return lib;
}

const char* stepName(Step step) { return step == Step::Read ? "reading " : "writing "; }
