/*
 * record_writing.h - what add and set do alike around their write: the
 * FRU opened and held for the whole read-modify-write, the members the
 * operator gave applied, and a failure reported with its cause, each line
 * handed over whole. Single-threaded.
 */
#ifndef ORVANE_TOOL_RECORD_WRITING_H
#define ORVANE_TOOL_RECORD_WRITING_H

#include <ostream>
#include <string>
#include <vector>

#include "Orvane.h"
#include "commands.h"

/* The values were checked on the command line. */
void applyFields(void* record, const std::vector<GivenField>& fields);

/* The FRU's update lock for the whole of a command's read-modify-write, so
 * that commands run at once never lose one another's changes. Without it
 * (the address names no container) the library's own answer follows. */
class CommandHold {
public:
    CommandHold(CommandContext& context, Orvane& lib, ContainerInfo_t ci)
        : _context(context), _lib(lib), _ci(ci), _result(lib.lockContainerUpdates(ci)), _held(_result == FRU_SUCCESS) {}
    ~CommandHold() {
        if (_held) _lib.unlockContainerUpdates(_ci);
    }
    CommandHold(const CommandHold&) = delete;
    CommandHold& operator=(const CommandHold&) = delete;
    /* A lock not had (another holder past --wait, or no state folder)
     * ends the command before anything is read: one report, nothing
     * written, no second wait by the writer. False when so reported. */
    bool heldOrReported(const std::string& what, std::ostream& err) const;

private:
    CommandContext& _context;
    Orvane& _lib;
    ContainerInfo_t _ci;
    int _result;
    bool _held;
};

/* Why a write failed, beyond the result code, and the next step: the one
 * place where a writer's failure gets its cause. */
std::string failureCause(const CommandContext& context, Orvane& lib, ContainerInfo_t ci, int code);

/* A failure as one line handed over at once: the lines of commands that
 * share a terminal never interleave. */
void reportWholeLine(CommandContext& context, std::ostream& err, int code, const std::string& what,
                     const std::string& cause = std::string());

/* The FRU a writer changes: openStoreFru, its complaints handed over whole
 * as reportWholeLine does; on a store this user cannot write (opened
 * read-only by itself) a refusal before anything is tried; then the FRU's
 * cached view forgotten. The library, or null when the writer stops. */
Orvane* openFruToWrite(CommandContext& context, const std::string& store, const std::string& fru, ContainerInfo_t& ci, std::ostream& err);

/* The step of a read-modify-write that gave its result. */
enum class Step { Read, Write };

const char* stepName(Step step);

#endif
