/*
 * bench_containers.cpp - benchmark containers and record operations (see
 * bench_containers.h).
 */
#include "bench_containers.h"

#include "record_catalogue.h"

#include <cstdlib>
#include <cstring>

namespace bench {
namespace {

// The i >> 8 term keeps successive runs of 256 bytes from being equal, since i * 7 alone repeats
// modulo 256. With seed 1 the bytes start 31, 38, 45, and byte 256 is 32, not 31 again.
std::vector<uint8_t> patternBytes(size_t length, uint8_t seed) {
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = uint8_t(seed * 31u + i * 7u + (i >> 8));
    return bytes;
}

uint32_t bytesFor(const std::vector<qeld::Packet>& packets) {
    uint32_t bytes = 5; /* the daemon's overhead per segment */
    for (const qeld::Packet& p : packets) bytes += qeld::tagSize(p.tag) + uint32_t(p.payload.size());
    return bytes;
}

// A length of 0 stands for the exact size of the packets; outdatedFdContainer() passes 2000
// instead. The length has to be worked out before packets is moved from, or bytesFor() would see
// an emptied list.
qeld::Segment segmentOf(const std::string& name, std::vector<qeld::Packet> packets, uint32_t length = 0) {
    qeld::Segment seg;
    seg.name = name;
    seg.length = length != 0 ? length : bytesFor(packets);
    seg.packets = std::move(packets);
    return seg;
}

/* A packet of `record`: its tag, over a payload of its length. */
qeld::Packet recordPacket(orvane::RecordName record, std::vector<uint8_t> payload) {
    const orvane::TagShape& tag = orvane::kRecords[record].tag;
    return qeld::makePacket(tag.type, tag.dense, std::move(payload));
}

/* Pattern bytes for the whole of a plain record's payload. */
qeld::Packet patternPacket(orvane::RecordName record, uint8_t seed) {
    return recordPacket(record, patternBytes(orvane::payloadSize(record), seed));
}

qeld::Section manufacturingSection(uint8_t seed) {
    qeld::Section section;
    section.writeProtected = true;
    const char* sd = orvane::recordSegment(ContainerInfo_t{}, orvane::RECORD_MAN, 0); /* "SD" on every FRU */
    section.segments.push_back(segmentOf(sd, {patternPacket(orvane::RECORD_MAN, seed)}));
    // The section is exactly as large as its one segment, with no room left over.
    section.capacity = section.segments.back().length;
    return section;
}

qeld::Section writableSection(std::vector<qeld::Segment> segments = {}) {
    qeld::Section section;
    section.capacity = 4096;
    section.segments = std::move(segments);
    return section;
}

/* The packet of a ring record after `appended` appends, slots of pattern
 * bytes written oldest first as the writers would, wrapping: the codec
 * encodes only rings that never wrapped, so the block is set here. */
qeld::Packet ringPacket(orvane::RecordName record, unsigned appended, uint8_t seed) {
    using namespace orvane;
    const unsigned slotSize = kRecords[record].entrySize;
    const unsigned capacity = kRecords[record].capacity;
    std::vector<uint8_t> payload(payloadSize(record), 0);
    // n % capacity sends the append after a full round back to slot 0, over the oldest entry: in a
    // ring of 50, appends 50, 51 and 52 replace what slots 0, 1 and 2 held. Slots that no append
    // reaches stay zero.
    for (unsigned n = 0; n < appended; ++n)
        for (unsigned b = 0; b < slotSize; ++b)
            payload[ringSlotOffset(record, n % capacity) + b] = uint8_t(seed + n + b);
    // The header follows from the number of appends alone. 53 appends to 50 slots give count 50,
    // last 52 % 50 = 2 and first 53 % 50 = 3, the oldest entry left. Exactly 50 give first 0 and
    // last 49. The test for 0 appends keeps the unsigned appended - 1 from wrapping round.
    const unsigned count = appended < capacity ? appended : capacity;
    const unsigned last = appended == 0 ? 0 : (appended - 1) % capacity;
    const unsigned first = appended <= capacity ? 0 : appended % capacity;
    payload[kRingFirst] = uint8_t(first);
    payload[kRingLast] = uint8_t(last);
    payload[kRingCount] = uint8_t(count);
    payload[kRingCapacity] = uint8_t(capacity);
    return recordPacket(record, std::move(payload));
}

// Writes every byte of rec, padding included, so Rec must be a plain struct that accepts any
// bytes. Byte i is sequence + i modulo 256: two consecutive sequences differ in every byte, while
// sequences 256 apart give the same record.
template <class Rec>
void fill(Rec& rec, unsigned sequence) {
    unsigned char* bytes = reinterpret_cast<unsigned char*>(&rec);
    for (size_t i = 0; i < sizeof rec; ++i) bytes[i] = uint8_t(sequence + i);
}

/* The parts every operation shares: its name, target and packet. */
class Operation : public RecordOperation {
public:
    // Keeps the name's pointer, not a copy of its text, so the text must outlive the operation;
    // buildOperations() passes string literals. The payload size is looked up here once, which
    // spares the bare calls the lookup.
    Operation(const char* name, unsigned target, orvane::RecordName record)
        : _name(name), _target(target), _record(record), _size(orvane::payloadSize(record)) {}
    const char* name() const override { return _name; }
    unsigned instructionTarget() const override { return _target; }
    const char* recordName() const override { return orvane::kRecords[_record].name; }
    const char* segmentName(ContainerInfo_t ci) const override { return orvane::recordSegment(ci, _record, 0); }

protected:
    /* getPayload into a stack buffer of the payload's size, as the readers do. */
    int bareRead(unsigned long long handle) const {
        // The proxy is built anew in every call, so its construction is part of what a bare
        // operation costs.
        FRUContainerProxy proxy(1, QELD_DOOR);
        unsigned char payload[orvane::kLargestPayload];
        int length = 0;
        return proxy.getPayload(handle, payload, int(_size), length);
    }
    /* The ring writers' read, change and whole-payload write. */
    int bareReadModifyWrite(unsigned long long handle) const {
        FRUContainerProxy proxy(1, QELD_DOOR);
        unsigned char payload[orvane::kLargestPayload];
        int length = 0;
        int rc = proxy.getPayload(handle, payload, int(_size), length);
        if (rc != 0) return rc;
        // Flipping the lowest bit of the last byte makes the payload written differ from the one
        // just read. If nothing else writes the packet, the next call flips it back, so the
        // content alternates between two states.
        payload[_size - 1] ^= 1;
        unsigned long long renewed = handle;
        return proxy.updatePayload(handle, payload, _size, renewed);
    }
    /* The blind writers' whole-payload write. */
    int bareWrite(unsigned long long handle, unsigned sequence) const {
        FRUContainerProxy proxy(1, QELD_DOOR);
        unsigned char payload[orvane::kLargestPayload];
        // The first bytes carry sequence and the rest are zero, so different sequences store
        // different payloads. The record's payload must be at least sizeof(unsigned) long, or part
        // of sequence would lie beyond the bytes sent.
        std::memset(payload, 0, _size);
        std::memcpy(payload, &sequence, sizeof sequence);
        unsigned long long renewed = handle;
        return proxy.updatePayload(handle, payload, _size, renewed);
    }
private:
    const char* _name;
    unsigned _target;
    orvane::RecordName _record;
    unsigned _size;
};

// Selects the bare calls that runBare() makes for an operation: one read, a read followed by a
// write, or a write with no read before it.
enum class Flow { Read, ReadModifyWrite, Write };

/* An operation given as a callable on (Orvane&, ci, sequence). */
template <Flow F, class Call>
class CallOperation final : public Operation {
public:
    CallOperation(const char* name, unsigned target, orvane::RecordName record, Call call, int instance = 0)
        : Operation(name, target, record), _call(call), _instance(instance) {}
    int run(Orvane& o, ContainerInfo_t ci, unsigned sequence) const override { return _call(o, ci, sequence); }
    int runBare(unsigned long long handle, unsigned sequence) const override {
        if (F == Flow::Read) return bareRead(handle);
        if (F == Flow::ReadModifyWrite) return bareReadModifyWrite(handle);
        return bareWrite(handle, sequence);
    }
    int instance() const override { return _instance; }

private:
    Call _call;
    int _instance;
};

// F is given explicitly and Call is deduced, since a lambda's type cannot be written out. The
// caller owns the new object, which has the default instance 0.
template <Flow F, class Call>
RecordOperation* make(const char* name, unsigned target, orvane::RecordName record, Call call) {
    return new CallOperation<F, Call>(name, target, record, call);
}

/* What a writer's update lock adds: ~130 instructions for the in-process
 * lock, the rest for the host lock (the lock file's path in the state
 * folder each thread remembers, and the open, flock and close). */
constexpr unsigned kUpdateLock = 500;

std::vector<RecordOperation*> buildOperations() {
    using F = Flow;
    // Each lambda builds its record on the stack and keeps nothing between calls, so several
    // threads can run the same operation. The updating ones add kUpdateLock to a base target: 250
    // + 500 = 750 for updatePowerSummaryRec, 400 + 500 = 900 for the ring writers.
    return {
        make<F::Read>("getManRec", 250, orvane::RECORD_MAN, [](Orvane& o, ContainerInfo_t ci, unsigned) {
            man_rec rec;
            return o.getManRec(ci, &rec, sizeof rec);
        }),
        make<F::Read>("getECOCurRec", 250, orvane::RECORD_ECO_CURRENT, [](Orvane& o, ContainerInfo_t ci, unsigned) {
            FruECOCurRec rec;
            return o.getECOCurRec(ci, &rec, sizeof rec);
        }),
        make<F::Read>("getPowerSummaryRec", 250, orvane::RECORD_POWER_SUMMARY,
                      [](Orvane& o, ContainerInfo_t ci, unsigned) {
                          FruPowerSummaryRec rec;
                          return o.getPowerSummaryRec(ci, &rec, sizeof rec);
                      }),
        make<F::Write>("updatePowerSummaryRec", 250 + kUpdateLock, orvane::RECORD_POWER_SUMMARY,
                       [](Orvane& o, ContainerInfo_t ci, unsigned seq) {
                           FruPowerSummaryRec rec{seq, 2, 3, 4};
                           return o.updatePowerSummaryRec(ci, &rec, sizeof rec);
                       }),
        make<F::Read>("getTemperatureRec", 300, orvane::RECORD_TEMPERATURE,
                      [](Orvane& o, ContainerInfo_t ci, unsigned) {
                          FruTemperatureRec rec{};
                          rec.instance = 0;
                          return o.getTemperatureRec(ci, &rec, sizeof rec);
                      }),
        make<F::Write>("updateTemperatureRec", 300 + kUpdateLock, orvane::RECORD_TEMPERATURE,
                       [](Orvane& o, ContainerInfo_t ci, unsigned seq) {
                           FruTemperatureRec rec;
                           fill(rec, seq);
                           // Has to come after fill(), which writes its pattern over instance too;
                           // otherwise the instance would change with seq.
                           rec.instance = 0;
                           return o.updateTemperatureRec(ci, &rec, sizeof rec);
                       }),
        make<F::Read>("getPowerEventRec", 300, orvane::RECORD_POWER_EVENTS,
                      [](Orvane& o, ContainerInfo_t ci, unsigned) {
                          FruPowerEventRec rec;
                          return o.getPowerEventRec(ci, &rec, sizeof rec, -1);
                      }),
        make<F::Read>("getSoftErrRec", 300, orvane::RECORD_SOFT_ERRORS, [](Orvane& o, ContainerInfo_t ci, unsigned) {
            FruSoftErrRec rec;
            return o.getSoftErrRec(ci, &rec, sizeof rec, -1);
        }),
        make<F::Read>("getInstallationRec", 300, orvane::RECORD_INSTALLATION,
                      [](Orvane& o, ContainerInfo_t ci, unsigned) {
                          FruInstallRec rec;
                          return o.getInstallationRec(ci, &rec, sizeof rec, -1);
                      }),
        make<F::ReadModifyWrite>("updatePowerEventRec", 400 + kUpdateLock, orvane::RECORD_POWER_EVENTS,
                                 [](Orvane& o, ContainerInfo_t ci, unsigned seq) {
                                     // The second field keeps only the low 8 bits of seq, so 256
                                     // gives {256, 0}; the first field still tells the two records
                                     // apart.
                                     FruPowerEventRec rec{seq, uint8_t(seq)};
                                     return o.updatePowerEventRec(ci, &rec, sizeof rec, APPEND_ENTRY);
                                 }),
        make<F::ReadModifyWrite>("updateSoftErrRec", 400 + kUpdateLock, orvane::RECORD_SOFT_ERRORS,
                                 [](Orvane& o, ContainerInfo_t ci, unsigned seq) {
                                     FruSoftErrRec rec;
                                     fill(rec, seq);
                                     return o.updateSoftErrRec(ci, &rec, sizeof rec, APPEND_ENTRY);
                                 }),
        make<F::ReadModifyWrite>("updateInstallationRec", 400 + kUpdateLock, orvane::RECORD_INSTALLATION,
                                 [](Orvane& o, ContainerInfo_t ci, unsigned seq) {
                                     FruInstallRec rec;
                                     fill(rec, seq);
                                     return o.updateInstallationRec(ci, &rec, sizeof rec, APPEND_ENTRY);
                                 }),
        make<F::Read>("getInstallationRecS", 600, orvane::RECORD_INSTALLATION,
                      [](Orvane& o, ContainerInfo_t ci, unsigned) {
                          FruInstallRec recs[orvane::kRecords[orvane::RECORD_INSTALLATION].capacity];
                          // count starts as the ring's capacity, so the buffer has room for every
                          // entry of a full ring; the other all-entries readers size theirs the
                          // same way.
                          int count = int(sizeof recs / sizeof recs[0]);
                          return o.getInstallationRecS(ci, recs, count);
                      }),
        make<F::Read>("getSoftErrRecS", 700, orvane::RECORD_SOFT_ERRORS, [](Orvane& o, ContainerInfo_t ci, unsigned) {
            FruSoftErrRec recs[orvane::kRecords[orvane::RECORD_SOFT_ERRORS].capacity];
            int count = int(sizeof recs / sizeof recs[0]);
            return o.getSoftErrRecS(ci, recs, count);
        }),
        make<F::Read>("getPowerEventRecS", 1000, orvane::RECORD_POWER_EVENTS,
                      [](Orvane& o, ContainerInfo_t ci, unsigned) {
                          FruPowerEventRec recs[orvane::kRecords[orvane::RECORD_POWER_EVENTS].capacity];
                          int count = int(sizeof recs / sizeof recs[0]);
                          return o.getPowerEventRecS(ci, recs, count);
                      }),
    };
}

} // namespace

unsigned addressOf(ContainerInfo_t ci) {
    return qeld::address(ci.kind, ci.index1, ci.index2, ci.spare);
}

std::vector<ContainerInfo_t> neighbouringContainers(unsigned count) {
    std::vector<ContainerInfo_t> list;
    // Each value of the second field covers 32 containers: n = 33 gives {14, 1, 1, 0}. The casts
    // to uint8_t keep the containers distinct up to a count of 8192, after which they repeat from
    // the first.
    for (unsigned n = 0; n < count; ++n) list.push_back(ContainerInfo_t{14, uint8_t(n / 32), uint8_t(n % 32), 0});
    return list;
}

qeld::Container freshContainer(uint8_t seed) {
    return qeld::Container{{manufacturingSection(seed), writableSection()}};
}

qeld::Container outdatedFdContainer(uint8_t seed) {
    using namespace orvane;
    // One append past capacity leaves the installation ring with first 1 and last 0, and three
    // past leave the power events with first 3 and last 2, both full. The soft error ring has 3
    // entries and has not wrapped, so a migration meets both states.
    std::vector<qeld::Packet> packets = {
        ringPacket(RECORD_INSTALLATION, kRecords[RECORD_INSTALLATION].capacity + 1, seed),
        ringPacket(RECORD_POWER_EVENTS, kRecords[RECORD_POWER_EVENTS].capacity + 3, seed),
        ringPacket(RECORD_SOFT_ERRORS, 3, seed),
        patternPacket(RECORD_ECO_CURRENT, seed),
    };
    // Stops the build if the current layout ever takes on this length, since the segment would
    // then no longer differ from it in length.
    static_assert(kCurrentFDLength != 2000, "the benchmarks' \"FD\" is of an older layout");
    return qeld::Container{
        {manufacturingSection(seed), writableSection({segmentOf(kSegments[Orvane::SEG_FD].name, packets, 2000)})}};
}

// Splits the packets into runs of 100, the last taking the remainder: 250 give segments "X0", "X1"
// and "X2" with 100, 100 and 50. The capacity grows by each segment's length, so the section is
// exactly full. With 0 packets the section is still added, without segments and with capacity 0.
qeld::Container containerWithExtraPackets(unsigned packets, uint8_t seed) {
    qeld::Container content = freshContainer(seed);
    qeld::Section extra;
    extra.writeProtected = true;
    for (unsigned first = 0; first < packets; first += 100) {
        std::vector<qeld::Packet> list;
        for (unsigned n = first; n < packets && n < first + 100; ++n)
            list.push_back(qeld::makePacket(248, 2 + n % 1000, patternBytes(8, uint8_t(n))));
        // The tens move the letter on and the units give the digit, so segment 10 is "Y0". The
        // letters last up to segment 29, "Z9".
        const unsigned number = first / 100;
        extra.segments.push_back(segmentOf(std::string{char('X' + number / 10), char('0' + number % 10)}, list));
        extra.capacity += extra.segments.back().length;
    }
    content.sections.push_back(extra);
    return content;
}

qeld::Container recordContent(uint8_t seed) {
    return outdatedFdContainer(seed);
}

bool installAndCache(Orvane& o, ContainerInfo_t ci, const qeld::Container& content) {
    qeld::putContainer(addressOf(ci), content);
    // Must follow putContainer(): a list cached earlier would describe the replaced content, and
    // the lookup below could be answered from it.
    o.refreshContainerCache(ci);
    return o.getPackets(ci) != nullptr;
}

// Appends as many entries as each ring has slots, so a ring ends up full whatever it held before:
// the 3 soft errors of recordContent() and 20 more wrap round in 20 slots. The first failure
// returns at once and leaves the entries already appended in place.
bool primeRecords(Orvane& o, ContainerInfo_t ci) {
    using orvane::kRecords;
    for (unsigned n = 0; n < kRecords[orvane::RECORD_INSTALLATION].capacity; ++n) {
        FruInstallRec rec;
        fill(rec, n);
        if (o.updateInstallationRec(ci, &rec, sizeof rec, APPEND_ENTRY) != FRU_SUCCESS) return false;
    }
    for (unsigned n = 0; n < kRecords[orvane::RECORD_SOFT_ERRORS].capacity; ++n) {
        FruSoftErrRec rec;
        fill(rec, n);
        if (o.updateSoftErrRec(ci, &rec, sizeof rec, APPEND_ENTRY) != FRU_SUCCESS) return false;
    }
    for (unsigned n = 0; n < kRecords[orvane::RECORD_POWER_EVENTS].capacity; ++n) {
        FruPowerEventRec rec{n, uint8_t(n)};
        if (o.updatePowerEventRec(ci, &rec, sizeof rec, APPEND_ENTRY) != FRU_SUCCESS) return false;
    }
    return true;
}

std::vector<RecordOperation*> recordOperations() {
    // Initialised once, on the first call, even when several threads arrive together. Callers get
    // their own copy of the vector but share the objects in it, so they must not delete them.
    static const std::vector<RecordOperation*> operations = buildOperations(); /* live until exit */
    return operations;
}

// Any result other than FRU_SUCCESS gives false, not just a missing packet, so the reason for a
// failure is not passed on.
bool packetHandleOf(Orvane& o, ContainerInfo_t ci, const RecordOperation& op, unsigned long long& handle) {
    return o.getPacketHandle(ci, op.recordName(), op.segmentName(ci), op.instance(), handle) == FRU_SUCCESS;
}

// The pointer returned outlives the temporary vector the loop walks, because the objects belong to
// the static list in recordOperations(). Names must match in full, including case.
const RecordOperation* operationNamed(const char* name) {
    for (const RecordOperation* op : recordOperations())
        if (std::strcmp(op->name(), name) == 0) return op;
    return nullptr;
}

std::string makeStoreDirectory() {
    const char* base = std::getenv("ORVANE_BENCH_STORE_DIR");
    std::string pattern = std::string(base != nullptr ? base : "/var/tmp") + "/orvane-bench-store-XXXXXX";
    // mkdtemp() replaces the X's in place, so it needs a writable buffer that ends in a null
    // character; the final name is then read back from that buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return mkdtemp(name.data()) != nullptr ? std::string(name.data()) : std::string();
}

} // namespace bench
