/*
 * pending_journal_refusal.h - no write to a container while it has a
 * journal (pending_journal.h says why): the writer, holding the update
 * lock, has the container enumerated again when it finds one, which
 * recovers it, and writes only when none is left.
 *
 * Thread safety: any thread; the caller holds ci's update lock.
 */
#ifndef ORVANE_PENDING_JOURNAL_REFUSAL_H
#define ORVANE_PENDING_JOURNAL_REFUSAL_H

#include "Orvane.h"

namespace orvane {

/* FRU_SUCCESS when ci has no journal in the state folder, or has none left
 * after its enumeration is tried again; otherwise FRU_JOURNAL_PENDING, the
 * journal's path noted as the thread's lock failure ("journal",
 * Orvane::getLastLockFailure). */
int refuseWhileJournalPending(Orvane& o, ContainerInfo_t ci);

} // namespace orvane

#endif
