/*
 * fru_journals.h - the migration journals the library keeps for a FRU, as
 * its listJournals gives them: listed, their states named, and the warning
 * every command gives for a FRU it touched whose records may lie in one
 * rather than in its EEPROM. Single-threaded, like the tool.
 */
#ifndef ORVANE_TOOL_FRU_JOURNALS_H
#define ORVANE_TOOL_FRU_JOURNALS_H

#include <ostream>
#include <string>
#include <vector>

#include "Orvane.h"
#include "command_context.h"

/* A journal's state as the tool shows it ("pending", "damaged" ...);
 * "unknown" for a state the library does not define. */
const char* journalStateName(int state);

/* The journals of ci; false with the reason on err. */
bool journalsOf(CommandContext& context, Orvane& lib, ContainerInfo_t ci, std::vector<OrvaneJournalFile>& files, std::ostream& err);

/* One warning line on err per pending or set-aside journal of ci, each
 * named by its kind: a migration's, or a rewrite's (an import's). */
void warnOfJournals(CommandContext& context, Orvane& lib, ContainerInfo_t ci, std::ostream& err);

/* Why a write of ci was refused with FRU_JOURNAL_PENDING, and what to do:
 * the journal the library named (Orvane::getLastLockFailure), as one
 * sentence. */
std::string pendingJournalCause(ContainerInfo_t ci);

#endif
