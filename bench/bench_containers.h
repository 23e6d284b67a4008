/*
 * bench_containers.h - the containers the benchmarks run on, built through
 * the stand-in's control API, and the record operations they time.
 *
 * A FRU container as shipped: a write-protected section whose "SD" holds the
 * manufacturing record, and a writable section that is empty (the library
 * lays it out on the first lookup), holds an outdated "FD" with records (the
 * library migrates it), or is already laid out. primeRecords() then fills
 * the three rings through the library, so that the all-entries readers move
 * 5, 20 and 50 entries.
 *
 * Single-threaded setup; the operations themselves may run on any thread.
 */
#ifndef ORVANE_BENCH_CONTAINERS_H
#define ORVANE_BENCH_CONTAINERS_H

#include <cstdint>
#include <string>
#include <vector>

#include "Orvane.h"
#include "qeld_control.h"

namespace bench {

unsigned addressOf(ContainerInfo_t ci);

/* Power supply 0: a kind with the plain standard layout (one temperature
 * packet, no "CB" or "FE"). */
constexpr ContainerInfo_t kRecordContainer{2, 0, 0, 0};

/* count containers with consecutive container numbers (the DIMMs of
 * expanders 0, 1, ...), so that threads on them use neighbouring slots. */
std::vector<ContainerInfo_t> neighbouringContainers(unsigned count);

/* The writable section empty. */
qeld::Container freshContainer(uint8_t seed = 1);
/* The writable section holding an "FD" of an older length with a wrapped
 * installation ring, power events, soft errors and the ECO record. */
qeld::Container outdatedFdContainer(uint8_t seed = 1);
/* freshContainer() with `packets` more packets (8-byte payloads, not of any
 * record) in a second write-protected section, 100 to a segment. */
qeld::Container containerWithExtraPackets(unsigned packets, uint8_t seed = 1);

/* The content the record benchmarks run on: outdatedFdContainer(), which
 * the first lookup migrates, so that the laid-out "FD" also holds the
 * "ECO_CurrentR" packet (layout maintenance only ever carries one over). */
qeld::Container recordContent(uint8_t seed = 1);

/* Puts content at ci, drops the library's cached list and enumerates it:
 * on return ci is cached and laid out. False when the lookup failed. */
bool installAndCache(Orvane& o, ContainerInfo_t ci, const qeld::Container& content);

/* Appends 5 installation, 20 soft error and 50 power event entries through
 * the library, so every ring is full. False on any failure. */
bool primeRecords(Orvane& o, ContainerInfo_t ci);

/* One cached record operation with its arguments; run() returns its result.
 * `sequence` varies what a writer stores, so that every write changes the
 * stored payload. Stateless: any number of threads may run one. */
class RecordOperation {
public:
    virtual ~RecordOperation() = default;
    virtual const char* name() const = 0;
    /* The operation's instruction target per call. */
    virtual unsigned instructionTarget() const = 0;
    virtual int run(Orvane& o, ContainerInfo_t ci, unsigned sequence) const = 0;
    /* The bare daemon calls the operation wraps, made as the library makes
     * them, on the packet the library finds. */
    virtual int runBare(unsigned long long handle, unsigned sequence) const = 0;
    /* The record name, segment and instance of its packet. */
    virtual const char* recordName() const = 0;
    virtual const char* segmentName(ContainerInfo_t ci) const = 0;
    virtual int instance() const { return 0; }
};

/* Every cached record operation, in the order of the instruction targets. */
std::vector<RecordOperation*> recordOperations();

/* The handle of op's packet in ci, as the library finds it; false when none. */
bool packetHandleOf(Orvane& o, ContainerInfo_t ci, const RecordOperation& op, unsigned long long& handle);

/* The operation of that name in recordOperations(), or null. */
const RecordOperation* operationNamed(const char* name);

/* A new directory for a file store under $ORVANE_BENCH_STORE_DIR, else
 * /var/tmp (a disk, where a write must reach the device); empty when it
 * cannot be made. The caller removes it. */
std::string makeStoreDirectory();

} // namespace bench

#endif
