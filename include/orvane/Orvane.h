/*
 * Orvane.h - typed access to the identity and history records of a
 * chassis's field-replaceable units (FRUs), kept in their EEPROM containers
 * by the container daemon.
 *
 * Contract
 *  - One process-wide object, from Orvane::createOrvane(); it lives until the
 *    process ends. Never delete it.
 *  - Every int operation returns FRU_SUCCESS (0) or a negative FruResult,
 *    except where a layout member passes a daemon code on as it is (each
 *    member's comment says which results it gives). No exception leaves the
 *    library; a failed allocation fails the operation.
 *  - Record operations fill or consume caller-owned structures; on failure a
 *    caller's structure is left untouched. Integers in the structures are in
 *    the host's byte order; the library stores them big-endian.
 *  - The `size` argument of the single-record operations is accepted and
 *    never examined.
 *
 * Thread safety
 *  - Any number of threads may call any operation at once. A cached lookup
 *    takes no lock, so reads of one container run in parallel; building and
 *    dropping a container's list take that container's own lock, and
 *    different containers run in parallel.
 *  - Every record writer makes its read-modify-write under the container's
 *    update lock, shared by the threads of this process and, through the
 *    daemon's lock file in the host's state folder (/var/lib/orvane, or the
 *    options' state folder), by every process on the host, whatever its
 *    user and however it spells the door: no update is lost to a concurrent
 *    one. Readers never wait for it. A writer that cannot take the lock
 *    writes nothing (FRU_BAD_PERMISSION; getLastLockFailure says why);
 *    one that does not have it within the options' wait (10 s by
 *    default), or whose wait a signal handler ends, writes nothing either
 *    (FRU_LOCK_TIMEOUT, since 1.3).
 *  - A caller that reads a record, changes it and writes it back holds the
 *    update lock across the three with lockContainerUpdates and
 *    unlockContainerUpdates (since ORVANE_1.1). Holds are counted per
 *    thread: the holder's own writers and further holds do not wait. Hold
 *    one container's lock at a time (or take several in ascending address
 *    order). A forked child holds none of its parent's update locks.
 *  - A stored payload whose length is not the record's is FRU_BAD_DATA: the
 *    caller's structure is not touched and nothing is written back.
 */
#ifndef ORVANE_H
#define ORVANE_H

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <pthread.h>

#include "container_layout.h"
#include "fru_tag.h"
#include "migration_journals.h"
#include "qeld_client.h"
#include "section_image.h"

/* The caller's address of one FRU; handed to the daemon as one big-endian
 * word, kind in the most significant byte. */
struct ContainerInfo_t {
    uint8_t kind;   /* FRU kind, 0 to 23 */
    uint8_t index1; /* the FRU's number, or that of the unit carrying it */
    uint8_t index2; /* position within that unit */
    uint8_t spare;
};
static_assert(sizeof(ContainerInfo_t) == 4, "ContainerInfo_t is 4 bytes");

enum FruResult : int {
    FRU_SUCCESS = 0,
    FRU_INVALID_ARG = -1,        /* null pointer, unknown kind, record name or container */
    FRU_QELD_ERROR = -2,         /* a daemon error with no code of its own */
    FRU_PACKET_NOT_FOUND = -3,   /* no packet list, or no such packet */
    FRU_CACHE_INVALID = -5,      /* refreshContainerCache and retry */
    FRU_BAD_DATA = -6,
    FRU_READ_FAILED = -7,
    FRU_WRITE_FAILED = -8,
    FRU_SEGMENT_EXISTS = -9,
    FRU_NO_SPACE = -10,
    FRU_BAD_ACCESS = -11,
    FRU_BAD_PERMISSION = -12,
    FRU_NOT_SUPPORTED = -13,
    FRU_BUFFER_TOO_SMALL = -14,  /* the caller's array holds fewer entries than stored */
    FRU_BAD_ITER_CTRL_INFO = -15,/* the stored ring control block is inconsistent */
    FRU_NO_SUCH_ENTRY = -16,     /* empty ring, or entry number out of range */
    /* Since ORVANE_1.3. */
    FRU_LOCK_TIMEOUT = -17,      /* an update lock not had within the wait, or the wait interrupted */
    FRU_JOURNAL_PENDING = -18    /* writes refused while a journal of the container is pending */
};

/* Since ORVANE_1.1: what the library has done since the process started
 * (Orvane::getStatistics). */
struct OrvaneStatistics {
    uint64_t enumerations;        /* packet lists built */
    uint64_t enumerationFailures; /* builds that gave no list */
    uint64_t migrations;          /* outdated "FD"s migrated */
    uint64_t rollbacks;           /* migrations put back: the old "FD" restored */
    uint64_t journalRecoveries;   /* migrations finished from a journal */
    uint64_t journalsSetAside;    /* journals set aside, for any reason (getJournalStatistics: which) */
    uint64_t daemonErrors[17];    /* daemon failures by result code: index -code, 1 to 16 */
};

/* Since ORVANE_1.2: the library's settings (Orvane::setOptions), read from
 * the environment once, at the first use that needs them:
 * ORVANE_STATE_DIR and ORVANE_MAINTENANCE ("off": maintenance off). A
 * program may set them itself instead, at any time; the library copies
 * them. `size` is sizeof(OrvaneOptions) as the caller was built, so that
 * later members can be added. */
struct OrvaneOptions {
    uint32_t size;
    /* The folder of the host's locks and journals; "" for the host-wide
     * /var/lib/orvane. Every process using one daemon must set the same
     * value (docs/host-coordination.md). */
    char stateFolder[4096];
    /* 1: keep each writable section's standard layout while enumerating;
     * 0: list containers as they are and change nothing. */
    int32_t maintenance;
    /* Since ORVANE_1.3 (a caller built with the 1.2 struct, whose size
     * ends at `maintenance`, leaves it as it is): how long every record
     * writer, and lockContainerUpdates, waits for a container's update
     * lock before failing with FRU_LOCK_TIMEOUT and writing nothing; a
     * signal handler run in the waiting thread ends the wait at once.
     * Milliseconds; negative: no limit. Default 10000. */
    int32_t updateLockWaitMs;
};

/* Since ORVANE_1.2: why the calling thread's last lock could not be taken
 * (Orvane::getLastLockFailure). */
struct OrvaneLockFailure {
    uint32_t size;      /* sizeof(OrvaneLockFailure) as the caller was built */
    char lock[16];      /* "update" or "maintenance" */
    int32_t error;      /* the system's errno */
    char path[4096];    /* the file or folder that failed */
};

/* How the ring-record writers store an entry. */
enum updateType { APPEND_ENTRY = 0, REPLACE_LAST_ENTRY = 1 };

enum { MAX_CONTAINERS = 923 };

/* One node of a container's cached packet list. */
struct pktInfo {
    packet_t packet;  /* handle and tag as the daemon listed them */
    char segName[2];  /* the holding segment's name, not terminated */
    int instance;     /* payload byte 4 of a "Temperature_HistoryR" packet, else 0 */
    pktInfo* next;
};

/* "ManR": the manufacturing record. */
struct man_rec {
    uint32_t manWord;
    unsigned char manBlock1[80];
    unsigned char manBlock2[64];
    unsigned char manBlock3[7];
    unsigned char manBlock4[6];
    uint16_t manShort1;
    uint16_t manShort2;
    uint16_t manShort3;
    unsigned char manBlock5[16];
};
static_assert(offsetof(man_rec, manBlock1) == 4 && offsetof(man_rec, manBlock2) == 84 &&
              offsetof(man_rec, manBlock3) == 148 && offsetof(man_rec, manBlock4) == 155 &&
              offsetof(man_rec, manShort1) == 162 && offsetof(man_rec, manShort2) == 164 &&
              offsetof(man_rec, manShort3) == 166 && offsetof(man_rec, manBlock5) == 168,
              "man_rec has natural alignment");

/* One entry of "InstallationR". */
struct FruInstallRec {
    uint32_t installWord1;
    unsigned char installBlock1[128];
    unsigned char installBlock2[7];
    unsigned char installBlock3[6];
    unsigned char installBlock4[2];
    unsigned char installBlock5[20];
    uint16_t installShort1;
    uint32_t installWord2;
    uint32_t installWord3;
    uint16_t installShort2;
    unsigned char installBlock6[40];
};
static_assert(offsetof(FruInstallRec, installBlock1) == 4 && offsetof(FruInstallRec, installBlock2) == 132 &&
              offsetof(FruInstallRec, installBlock3) == 139 && offsetof(FruInstallRec, installBlock4) == 145 &&
              offsetof(FruInstallRec, installBlock5) == 147 && offsetof(FruInstallRec, installShort1) == 168 &&
              offsetof(FruInstallRec, installWord2) == 172 && offsetof(FruInstallRec, installWord3) == 176 &&
              offsetof(FruInstallRec, installShort2) == 180 && offsetof(FruInstallRec, installBlock6) == 182 &&
              sizeof(FruInstallRec) == 224,
              "FruInstallRec has natural alignment");

/* One entry of "Soft_ErrorsR". */
struct FruSoftErrRec {
    uint32_t softErrWord;
    uint8_t softErrByte1;
    uint8_t softErrByte2;
    unsigned char softErrBlock[10];
};
static_assert(offsetof(FruSoftErrRec, softErrByte1) == 4 && offsetof(FruSoftErrRec, softErrByte2) == 5 &&
              offsetof(FruSoftErrRec, softErrBlock) == 6 && sizeof(FruSoftErrRec) == 16,
              "FruSoftErrRec is one 16-byte slot");

/* "ECO_CurrentR". */
struct FruECOCurRec {
    uint32_t ecoWord;
    unsigned char ecoBlock[8];
    uint16_t ecoShort1;
    uint16_t ecoShort2;
};
static_assert(offsetof(FruECOCurRec, ecoBlock) == 4 && offsetof(FruECOCurRec, ecoShort1) == 12 &&
              offsetof(FruECOCurRec, ecoShort2) == 14 && sizeof(FruECOCurRec) == 16,
              "FruECOCurRec lies back to back");

/* One entry of "Power_EventsR". */
struct FruPowerEventRec {
    uint32_t eventWord;
    uint8_t eventByte;
};
static_assert(offsetof(FruPowerEventRec, eventByte) == 4, "eventByte follows eventWord");

/* "Power_SummaryR". */
struct FruPowerSummaryRec {
    uint32_t summaryWord1;
    uint32_t summaryWord2;
    uint32_t summaryWord3;
    uint32_t summaryWord4;
};
static_assert(sizeof(FruPowerSummaryRec) == 16, "four 32-bit words");

/* One "Temperature_HistoryR" packet; `instance` selects it. */
struct FruTemperatureRec {
    uint32_t historyWord;
    uint8_t instance;
    uint8_t historyByte1;
    uint8_t historyByte2;
    uint8_t historyByte3;
    unsigned char historyBlock[20];
};
static_assert(offsetof(FruTemperatureRec, instance) == 4 && offsetof(FruTemperatureRec, historyByte1) == 5 &&
              offsetof(FruTemperatureRec, historyByte3) == 7 && offsetof(FruTemperatureRec, historyBlock) == 8,
              "FruTemperatureRec has natural alignment");

class Orvane {
public:
    /* The six standard segments of a writable section. */
    enum DFRUSegment { SEG_FD = 0, SEG_PE = 1, SEG_PS = 2, SEG_TH = 3, SEG_CB = 4, SEG_FE = 5 };
    /* The ten standard packets; also slot numbers of the tag table, the
     * salvage buffers and the salvaged set. */
    enum DFRUPacket {
        PKT_INSTALLATION = 0,
        PKT_POWER_EVENTS = 1,
        PKT_POWER_SUMMARY = 2,
        PKT_TEMPERATURE_0 = 3,
        PKT_TEMPERATURE_1 = 4,
        PKT_TEMPERATURE_2 = 5,
        PKT_TEMPERATURE_3 = 6,
        PKT_TEMPERATURE_4 = 7,
        PKT_SOFT_ERRORS = 8,
        PKT_ECO_CURRENT = 9
    };

    /* The one object, created on the first call (also when many threads
     * make it at once); null when it cannot be made, and a later call tries
     * again. */
    ORVANE_API static Orvane* createOrvane();

    /* Drops one container's cached packet list, once no lookup walks it;
     * the next lookup builds it again. 0, or FRU_INVALID_ARG when ci does
     * not resolve to a container. */
    ORVANE_API int refreshContainerCache(ContainerInfo_t ci);
    /* Maps a non-zero daemon code to a result code: -5 (stale cache), -6 to
     * -13 for the daemon's named codes, -2 for any other. */
    ORVANE_API int mapQELDErr(int qeldErr);
    /* Writes ci's location path (at most 35 characters and NUL) into path.
     * 0, or FRU_INVALID_ARG for a null path or a kind with no path. */
    ORVANE_API int getFRUPath(ContainerInfo_t ci, char* path);

    /* Packet index.
     *
     * getPacketHandle: 0 with the packet's handle; FRU_INVALID_ARG for an
     * unknown record name; FRU_PACKET_NOT_FOUND when the container has no
     * list or no such packet. Safe against concurrent refreshes. A lookup
     * in a record's own standard segment that does not hold it is answered
     * from "FD", where a migration that could not be finished leaves it;
     * a lookup in any other segment looks there alone.
     *
     * getPackets returns the container's cached list, built if needed (null
     * when it cannot be). The list stays valid until the next
     * refreshContainerCache of that container, whoever makes it: the
     * caller, another thread, hasContainer, which refreshes when the
     * daemon reports the cached list stale, or a record writer that finds
     * a journal of the container and has it recovered. A caller that
     * walks the list while other threads may refresh that container,
     * probe it with hasContainer or write its records, uses
     * getPacketsFromQELD or getPacketHandle instead.
     * getPacketsFromQELD returns a new list owned by the caller (null when
     * it cannot be built), released with freePackets.
     *
     * Building a list maintains the layout of each writable section first,
     * under a lock shared by every process on the host, with a durable
     * journal of any migration (docs/migration-journal.md). A maintenance
     * step that fails does not fail the build: the container is listed as
     * it stands, and maintained again at its next build; records a
     * migration left in its journal alone are then listed read-only from
     * it (docs/migration-journal.md). Settings: OrvaneOptions (the folder
     * of locks and journals; maintenance off: list containers as they are
     * and change nothing, waiting at most 200 ms for a maintenance another
     * process runs). */
    ORVANE_API int getPacketHandle(ContainerInfo_t ci, const char* recName, const char* segName, int instance,
                                   unsigned long long& pktHdl);
    ORVANE_API pktInfo* getPackets(ContainerInfo_t ci);
    ORVANE_API pktInfo* getPacketsFromQELD(ContainerInfo_t ci);
    ORVANE_API void freePackets(pktInfo* list);

    /* Layout maintenance, also run by the enumeration on every writable
     * section. These members keep the results their layout steps have
     * always given, which are not all result codes: where noted, a daemon
     * code is passed on as the daemon gave it (one of the QELD_* values,
     * positive in the stand-in).
     *
     * createSegmentTemplate: 0; the daemon's failure mapped; 22 (not a
     * result code) for a segment value outside DFRUSegment.
     * checkSegments: 0, also when a migration could not be finished (the
     * section is then left as it was) and when the container has a journal
     * (the enumeration's to recover; the section is left as it was); the result of a segment creation
     * that failed; the daemon's raw code when the section's segments cannot
     * be read again after an addition.
     * createPacketTemplate: 0; FRU_INVALID_ARG for a slot outside
     * DFRUPacket; the daemon's failure mapped.
     * checkPackets (one segment): 0; the daemon's raw code when the packets
     * cannot be counted; FRU_INVALID_ARG when they cannot be listed or a
     * temperature packet read; a creation's result; since ORVANE_1.3,
     * FRU_JOURNAL_PENDING while ci has a journal (nothing added; the next
     * enumeration recovers it), and FRU_LOCK_TIMEOUT or FRU_BAD_PERMISSION
     * when ci's maintenance lock is not had, as for writers.
     * createSegmentTemplate and createPacketTemplate are given a handle
     * alone, and the daemon names no container of a handle: they cannot
     * look for a journal, and a caller who uses them beside one does so at
     * its own risk (checkSegments and checkPackets do look).
     * checkPackets (a segment list): the first failing segment's result;
     * FRU_INVALID_ARG for a null list.
     * getPacketData: 0; the daemon's raw code when the packets cannot be
     * counted; FRU_INVALID_ARG for a failed allocation; the daemon's
     * failure mapped when they cannot be listed or read. */
    ORVANE_API int createSegmentTemplate(unsigned long long& secHdl, unsigned long long& newSegHdl, const DFRUSegment seg);
    ORVANE_API int checkSegments(ContainerInfo_t ci, unsigned long long& secHdl, segment_t* segs, int numSegs,
                                 std::bitset<6>& created, std::bitset<10>& salvaged, unsigned char** bufs,
                                 const int numBufs);
    ORVANE_API int createPacketTemplate(unsigned long long& segHdl, const DFRUPacket pkt, unsigned char* salvaged);
    ORVANE_API int checkPackets(ContainerInfo_t ci, unsigned long long& segHdl, const DFRUSegment seg,
                                std::bitset<10>& salvaged, unsigned char** bufs, const int numBufs);
    ORVANE_API int checkPackets(ContainerInfo_t ci, segment_t* segs, int numSegs, std::bitset<10>& salvaged,
                                unsigned char** bufs, const int numBufs);
    ORVANE_API int getPacketData(unsigned long long& segHdl, std::bitset<10>& salvaged, unsigned char** bufs,
                                 const int numBufs);

    /* Ring control block: 0 valid, FRU_BAD_ITER_CTRL_INFO (-15) invalid,
     * FRU_NOT_SUPPORTED (-13) for a record kind other than 0, 1 and 2,
     * FRU_INVALID_ARG for a null payload. Reads the four control bytes. */
    ORVANE_API int verifyIterCtrlInfo(unsigned char* payload, int kind);
    /* Advances a valid control block for one appended entry; a null payload
     * or a block no record kind accepts is left as it is. */
    ORVANE_API void updateIterCtrlInfo(unsigned char* payload);

    /* Records. Every reader and writer returns 0, or:
     *   FRU_INVALID_ARG        a null record or array;
     *   FRU_PACKET_NOT_FOUND   no packet list, or no such packet (a
     *                          temperature instance the FRU lacks);
     *   FRU_CACHE_INVALID      the daemon says the cached list is stale:
     *                          refreshContainerCache, then retry;
     *   FRU_BAD_DATA           a stored payload of the wrong length, or
     *                          -6 to -13 for other daemon failures of the
     *                          payload read or write, mapped (-7 a failed
     *                          read, -8 a failed write, -10 no room, ...);
     *   FRU_BAD_ITER_CTRL_INFO the ring's stored control block is invalid;
     *   FRU_BUFFER_TOO_SMALL   (the ...S readers) the array holds fewer
     *                          entries than are stored;
     *   FRU_NO_SUCH_ENTRY      (single-entry ring readers) an empty ring or
     *                          an entry number out of range (-1 the newest,
     *                          0 the oldest);
     *   FRU_JOURNAL_PENDING    (writers, since ORVANE_1.3) the container has
     *                          a journal in the state folder (a regular
     *                          file of root or of this user at its name)
     *                          that its enumeration, tried again by the
     *                          writer, could not finish (it cannot be
     *                          read, or the migration or rewrite it
     *                          records cannot be completed): nothing is written, since a
     *                          write now would be lost to the journal or
     *                          hide its records. getLastLockFailure names
     *                          the journal (lock "journal", its path, and 0
     *                          or the errno of the look at it).
     * hasContainer: `present` is whether getManRec succeeds; it returns
     * getManRec's result, after refreshing and retrying (a few times) when
     * that is FRU_CACHE_INVALID. */
    ORVANE_API int hasContainer(ContainerInfo_t ci, bool& present);
    ORVANE_API int getManRec(ContainerInfo_t ci, man_rec* rec, unsigned size);
    ORVANE_API int getInstallationRec(ContainerInfo_t ci, FruInstallRec* rec, unsigned size, int entry);
    ORVANE_API int getInstallationRecS(ContainerInfo_t ci, FruInstallRec* recs, int& recCount);
    ORVANE_API int updateInstallationRec(ContainerInfo_t ci, FruInstallRec* rec, unsigned size, updateType type);
    ORVANE_API int getSoftErrRec(ContainerInfo_t ci, FruSoftErrRec* rec, unsigned size, int entry);
    ORVANE_API int getSoftErrRecS(ContainerInfo_t ci, FruSoftErrRec* recs, int& recCount);
    ORVANE_API int updateSoftErrRec(ContainerInfo_t ci, FruSoftErrRec* rec, unsigned size, updateType type);
    ORVANE_API int getECOCurRec(ContainerInfo_t ci, FruECOCurRec* rec, unsigned size);
    ORVANE_API int getPowerEventRec(ContainerInfo_t ci, FruPowerEventRec* rec, unsigned size, int instance);
    ORVANE_API int getPowerEventRecS(ContainerInfo_t ci, FruPowerEventRec* recs, int& recCount);
    ORVANE_API int updatePowerEventRec(ContainerInfo_t ci, FruPowerEventRec* rec, unsigned size, updateType type);
    ORVANE_API int getPowerSummaryRec(ContainerInfo_t ci, FruPowerSummaryRec* rec, unsigned size);
    ORVANE_API int updatePowerSummaryRec(ContainerInfo_t ci, FruPowerSummaryRec* rec, unsigned size);
    ORVANE_API int getTemperatureRec(ContainerInfo_t ci, FruTemperatureRec* rec, unsigned size);
    ORVANE_API int updateTemperatureRec(ContainerInfo_t ci, FruTemperatureRec* rec, unsigned size);

    /* Since ORVANE_1.1. Waits for ci's update lock (at most the options'
     * updateLockWaitMs, since 1.3), or counts one more hold when this
     * thread has it; 0, FRU_INVALID_ARG when ci names no container,
     * FRU_LOCK_TIMEOUT when the wait ended first, or FRU_BAD_PERMISSION
     * when the host-wide lock cannot be taken (then nothing is held;
     * getLastLockFailure says why). */
    ORVANE_API int lockContainerUpdates(ContainerInfo_t ci);
    /* Gives back one hold of the calling thread; the last lets the lock go.
     * 0, or FRU_INVALID_ARG when ci names no container or this thread holds
     * no lock on it. */
    ORVANE_API int unlockContainerUpdates(ContainerInfo_t ci);
    /* Since ORVANE_1.3. lockContainerUpdates waiting at most `timeoutMs`
     * milliseconds (0: one try; negative: the options' updateLockWaitMs).
     * 0; FRU_INVALID_ARG; FRU_BAD_PERMISSION when the host-wide lock
     * cannot be taken at all (owner, mode, I/O); FRU_LOCK_TIMEOUT when the
     * lock was not had in time, or a signal handler ran in the waiting
     * thread (the wait ends at once; getLastLockFailure then gives errno
     * ETIMEDOUT or EINTR and the lock file's path). Nothing is held after
     * a failure. */
    ORVANE_API int lockContainerUpdatesWithin(ContainerInfo_t ci, int timeoutMs);
    /* Since ORVANE_1.1. The library's counters, read without stopping
     * anyone (each counter on its own; together they are not a snapshot of
     * one moment). 0. */
    ORVANE_API int getStatistics(OrvaneStatistics& out);

    /* Since ORVANE_1.2.
     *
     * setOptions: copies the caller's options (the first options.size
     * bytes); 0, or FRU_INVALID_ARG for a size below the 1.2 struct or a
     * state folder that is not an absolute path. A new maintenance setting
     * holds for the enumerations that start afterwards; a new state folder
     * for the locks taken afterwards (a hold already taken keeps its own).
     * getOptions: the options in force; 0, or FRU_INVALID_ARG for a size
     * below the 1.2 struct.
     *
     * getLastLockFailure: why the calling thread's last failed lock could
     * not be had (which lock, the file, errno); 0, or FRU_NO_SUCH_ENTRY
     * when this thread has had no lock failure, FRU_INVALID_ARG for a size
     * below the 1.2 struct. A writer that cannot take its container's update
     * lock writes nothing and returns FRU_BAD_PERMISSION (so does
     * lockContainerUpdates); this tells why.
     *
     * getMaintenanceInProgress: whether the last enumeration of ci in this
     * process, with maintenance off, found another process holding the
     * container's maintenance lock for longer than it waits (200 ms) and
     * listed the container as it stood. 0, or FRU_INVALID_ARG when ci names
     * no container. */
    ORVANE_API static int setOptions(const OrvaneOptions& options);
    ORVANE_API static int getOptions(OrvaneOptions& options);
    ORVANE_API static int getLastLockFailure(OrvaneLockFailure& failure);
    ORVANE_API int getMaintenanceInProgress(ContainerInfo_t ci, bool& inProgress);

    /* Since ORVANE_1.2: migration journals (migration_journals.h).
     *
     * getJournalStatistics: the journal counters; 0.
     * listJournals: ci's pending and set-aside journals, at most `count`
     * of them into `files`, `count` set to how many there are; 0,
     * FRU_INVALID_ARG (null files with a count above 0, ci names no
     * container), FRU_BUFFER_TOO_SMALL (more than fitted: the first
     * `count` given are filled), FRU_READ_FAILED (the state folder cannot
     * be read).
     * readJournal: calls `sink` for each record of the journal file at
     * `path` (its address into `address`); 0, FRU_INVALID_ARG, or
     * FRU_BAD_DATA when the file cannot be read (memory for it running
     * out included: no record is then handed out) or is not a whole
     * journal. listJournals and discardJournal allocate nothing.
     * discardJournal: removes a journal file of the state folder for good;
     * 0, FRU_INVALID_ARG (a path that is no journal of the state folder),
     * FRU_WRITE_FAILED.
     * beginRestore: for a program about to replace ci's EEPROM image
     * outside the library: waits for ci's update lock, then its
     * maintenance lock, sets a pending journal aside as superseded (the
     * image it recorded is being replaced) and drops ci's cached list; 0,
     * FRU_INVALID_ARG, FRU_LOCK_TIMEOUT when a lock was not had within
     * the options' updateLockWaitMs (since 1.3), or FRU_BAD_PERMISSION
     * when a lock or the set-aside cannot be had (then nothing is held). endRestore gives both locks
     * back and drops the cached list again; same thread. */
    ORVANE_API int getJournalStatistics(OrvaneJournalStatistics& out);
    ORVANE_API int listJournals(ContainerInfo_t ci, OrvaneJournalFile* files, int& count);
    ORVANE_API int readJournal(const char* path, OrvaneJournalRecordSink sink, void* context, unsigned& address);
    ORVANE_API int discardJournal(const char* path);
    ORVANE_API int beginRestore(ContainerInfo_t ci);
    ORVANE_API int endRestore(ContainerInfo_t ci);

    /* Since ORVANE_1.2: a container's layout read without changing it
     * (container_layout.h).
     *
     * walkLayout: calls `visit` for each section, segment and packet of ci
     * as the daemon holds them, in its order, with no maintenance (flags:
     * OrvaneLayoutWalkFlags). 0; FRU_INVALID_ARG for a null visitor;
     * otherwise the mapped result of the daemon call that failed, whose
     * name ("openContainer", "getNumSegments", ...) is put in `failedCall`
     * (null on success): FRU_CACHE_INVALID when the layout changed during
     * the walk (walk again), FRU_READ_FAILED also when memory for a list or
     * payload runs out.
     * getPendingMaintenance: what the layout maintenance of ci's next
     * enumeration would do, decided as that maintenance decides, without
     * doing it (whatever the options' maintenance setting). 0;
     * FRU_INVALID_ARG for a size below the 1.2 struct or a ci that names no
     * container; the mapped daemon failure when the layout cannot be read,
     * FRU_READ_FAILED when memory for a list runs out (`out` then
     * untouched either way). */
    ORVANE_API int walkLayout(ContainerInfo_t ci, unsigned flags, OrvaneLayoutVisitor visit, void* context,
                              const char*& failedCall);
    ORVANE_API int getPendingMaintenance(ContainerInfo_t ci, OrvanePendingMaintenance& out);

    /* Since ORVANE_1.3: a container's writable sections written whole from
     * a caller's image (section_image.h).
     *
     * checkSectionImage: whether an image may be written, checked in full:
     * every section, segment and packet (two printable name characters, a
     * name at most once in a section, lengths from 1 within the limits,
     * tags that decode, payloads of their tags' lengths, packets that fit
     * their segment). 0; FRU_INVALID_ARG for a null array with a count
     * above 0 or a problem size below the 1.3 struct; FRU_BAD_DATA with
     * `problem` saying where and why.
     * rewriteWritableSections: under ci's update lock and maintenance lock,
     * gives ci's writable sections the image's content: a section already
     * equal is not touched, one that differs only in payloads gets those,
     * any other has its segments deleted and the image's added. The
     * sections as found and as wanted are journaled durably first; a
     * failure puts what was found back, and a process killed at any point
     * leaves a journal from which the next enumeration finishes the
     * rewrite (or, when it cannot, puts the old content back). 0;
     * FRU_INVALID_ARG (null image, ci names no container, another number
     * of writable sections than ci has); FRU_BAD_DATA (an image
     * checkSectionImage refuses: nothing written); FRU_BAD_PERMISSION (a
     * lock cannot be had); FRU_JOURNAL_PENDING (a journal of ci that its
     * recovery cannot finish: nothing written); FRU_WRITE_FAILED when the
     * journal cannot be written (nothing written); otherwise the mapped
     * result of the daemon call that failed, named in `failedCall` (null
     * on success), with the old content put back, or, when even that
     * failed, the journal left pending for the next enumeration. */
    ORVANE_API static int checkSectionImage(const OrvaneImageSection* sections, uint32_t count,
                                            OrvaneImageProblem& problem);
    ORVANE_API int rewriteWritableSections(ContainerInfo_t ci, const OrvaneImageSection* sections, uint32_t count,
                                           const char*& failedCall);

private:
    /* One container's cache entry; a cache line of its own so that threads
     * on neighbouring containers do not contend. */
    struct alignas(64) ContainerSlot {
        pthread_mutex_t lock; /* guards packets */
        pktInfo* packets;     /* null while no list is cached */
    };

    Orvane();
    ~Orvane();
    Orvane(const Orvane&) = delete;
    Orvane& operator=(const Orvane&) = delete;

    /* Library-internal steps and white-box tests. */
    friend class OrvaneInternal;

    static Orvane* _instance;
    ContainerSlot _containers[MAX_CONTAINERS];
    tag_cell_t* _pktTags[10];
};

#endif
