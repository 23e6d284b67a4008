/*
 * migration_journals.h - since ORVANE_1.2: the migration journals of a
 * container as an operator or a restoring program meets them.
 *
 * A migration of an outdated "FD" keeps a journal of its records in the
 * library's state folder until it is finished. A journal left by an
 * interrupted migration is pending: the next enumeration of the container
 * finishes the migration from it. A journal the library cannot use is set
 * aside under a name saying why (damaged, foreign, unplaceable, untrusted,
 * superseded); the library never applies or deletes a set-aside journal.
 * A pending journal that cannot be read (an I/O error, no descriptor free,
 * a link or folder at its path) or trusted and not set aside keeps the
 * container as it stands: listed and readable, never laid out or migrated.
 * docs/migration-journal.md tells the rest.
 *
 * Thread safety: any thread. Nothing here throws; results are FruResult
 * codes (Orvane.h).
 */
#ifndef ORVANE_MIGRATION_JOURNALS_H
#define ORVANE_MIGRATION_JOURNALS_H

#include <climits>
#include <cstdint>

/* What the library did with journals since the process started
 * (Orvane::getJournalStatistics). Set-aside journals are counted once, by
 * reason; pending ones at every enumeration that found them so. */
struct OrvaneJournalStatistics {
    uint64_t setAsideDamaged;     /* failed their checks (CRC, version, length, address) */
    uint64_t setAsideForeign;     /* of a board that was replaced since */
    uint64_t setAsideUnplaceable; /* naming a section the container does not have */
    uint64_t setAsideUntrusted;   /* of an owner, mode or link count another user could have written */
    uint64_t setAsideSuperseded;  /* the container was written after the migration stopped, or restored */
    uint64_t pendingUnreadable;   /* could not be opened or read */
    uint64_t pendingUntrusted;    /* untrusted, and could not be renamed aside */
    uint64_t unfinishedMigrations;/* could neither finish nor be rolled back */
    uint64_t discarded;           /* removed by Orvane::discardJournal */
    uint64_t reserved[7];
};

/* The state of one journal file. */
enum OrvaneJournalState {
    ORVANE_JOURNAL_PENDING = 0,     /* to be finished by the next enumeration */
    ORVANE_JOURNAL_UNREADABLE = 1,  /* pending, but not a file that can be read */
    ORVANE_JOURNAL_DAMAGED = 2,
    ORVANE_JOURNAL_FOREIGN = 3,
    ORVANE_JOURNAL_UNPLACEABLE = 4,
    ORVANE_JOURNAL_UNTRUSTED = 5,
    ORVANE_JOURNAL_SUPERSEDED = 6
};

/* One journal file of a container. */
struct OrvaneJournalFile {
    char path[PATH_MAX];
    int state; /* OrvaneJournalState */
};

/* One record a journal holds, in the order of the old "FD". `segment` is
 * where the current layout keeps the record on this FRU ("FD" for packets
 * of no standard place); the payload lives as long as the callback runs.
 * Since ORVANE_1.3 the journal of a rewrite of the writable sections
 * (Orvane::rewriteWritableSections) is read too: its records are the
 * packets the rewrite writes, in order, each with its segment's name. */
struct OrvaneJournalRecord {
    char segment[3];
    unsigned char tag[8];
    uint32_t length;
    const unsigned char* payload;
};

typedef void (*OrvaneJournalRecordSink)(const OrvaneJournalRecord& record, void* context);

#endif
