/*
 * pending_journal_refusal.cpp - writers refused while a journal is pending
 * (see pending_journal_refusal.h).
 */
#include "pending_journal_refusal.h"

#include <climits>

#include "pending_journal.h"

namespace orvane {

int refuseWhileJournalPending(Orvane& o, ContainerInfo_t ci) {
    char journal[PATH_MAX];
    int error = 0;
    if (!journalPresent(ci, journal, error))
        return FRU_SUCCESS;
    /* The enumeration recovers it, under the update lock this thread holds. */
    o.refreshContainerCache(ci);
    o.getPackets(ci);
    return refuseWhileJournalPresent(ci);
}

} // namespace orvane
