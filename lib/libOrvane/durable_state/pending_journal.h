/*
 * pending_journal.h - whether a container has a journal, which no write
 * may be made beside (the refusal: pending_journal_refusal.h).
 *
 * A journal in the state folder holds records the EEPROM may lack (a
 * migration's in flight) or content it is to be given (a rewrite's). A
 * write made beside it would be lost to its recovery, or would make the
 * journal look superseded when it can be read again, and the records only
 * it held would be set aside with it. So a writer, holding the update
 * lock, looks for the container's journal (one lstat) and, when there is
 * one, has the container enumerated again, which recovers it; only when
 * none is left does it write.
 *
 * Thread safety: any thread; the caller holds ci's update lock, so no
 * migration or recovery of another process comes between the look and the
 * write.
 */
#ifndef ORVANE_PENDING_JOURNAL_H
#define ORVANE_PENDING_JOURNAL_H

#include <climits>

#include "Orvane.h"

namespace orvane {

/* Whether a journal the library would apply (a regular file of root or of
 * this user) lies at ci's journal path in the state folder (a look that
 * fails counts as one: fail closed); the path into `journal`,
 * the errno of a failed look into `error`. False too when the state folder
 * cannot be named: there is then no journal to keep, nor a lock to write
 * under. */
bool journalPresent(ContainerInfo_t ci, char (&journal)[PATH_MAX], int& error);

/* FRU_SUCCESS when ci has no journal, else FRU_JOURNAL_PENDING, the
 * journal noted as the thread's lock failure ("journal",
 * Orvane::getLastLockFailure). No enumeration is tried (that is
 * refuseWhileJournalPending, pending_journal_refusal.h): for a caller that
 * holds ci's maintenance lock, under which no recovery runs. */
int refuseWhileJournalPresent(ContainerInfo_t ci);

} // namespace orvane

#endif
