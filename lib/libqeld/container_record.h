/*
 * container_record.h - one container's content and the daemon's rules on it.
 *
 * A record holds a container's sections, segments and packets together with
 * the numbers behind their handles, and enforces what the daemon permits:
 * write protection, segment and section space, unique segment names,
 * payload lengths that match their tags, and which handles a change turns
 * stale (an added segment renews its section's handle, an appended packet
 * renews its segment's handle; deleted objects take their handles along).
 *
 * A record is created for one generation of content and never gets another:
 * a change from outside retires it and puts a new record in its place, which
 * makes every handle of the old content unknown.
 *
 * A store that keeps content elsewhere as well (the file store) learns from
 * pendingChange() what the last successful calls changed, saves the state
 * before a change so that it can undo the change when it cannot be written
 * out, and takes in payloads rewritten elsewhere without renewing handles.
 *
 * Thread-safety: every member except the constructor, address() and
 * generation() requires the caller to hold lock(). The rule functions return
 * 0 or a QELD_* code and write their outputs only on success; they may throw
 * std::bad_alloc, but only before they change anything.
 */
#ifndef QELD_CONTAINER_RECORD_H
#define QELD_CONTAINER_RECORD_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <vector>

#include "qeld_client.h"
#include "qeld_control.h"
#include "reader_shards.h"

namespace qeld {
namespace detail {

/* A record's lock: reads of one container proceed in parallel. */
using RecordLock = ShardedReaderLock;

/* Gives each buffer cache lines of its own, so that threads rewriting the
 * payloads of different containers never write to one line. */
template <class T>
struct CacheLineAllocator {
    using value_type = T;
    static constexpr size_t kLine = 64;
    CacheLineAllocator() = default;
    template <class U>
    CacheLineAllocator(const CacheLineAllocator<U>&) {}
    T* allocate(size_t n) {
        const size_t bytes = (n * sizeof(T) + kLine - 1) / kLine * kLine;
        return static_cast<T*>(::operator new(bytes, std::align_val_t(kLine)));
    }
    void deallocate(T* p, size_t) { ::operator delete(p, std::align_val_t(kLine)); }
    template <class U>
    bool operator==(const CacheLineAllocator<U>&) const { return true; }
    template <class U>
    bool operator!=(const CacheLineAllocator<U>&) const { return false; }
};

using PayloadBytes = std::vector<uint8_t, CacheLineAllocator<uint8_t>>;

struct StoredPacket {
    uint32_t number;
    tag_cell_t tag;
    PayloadBytes payload;
};

struct StoredSegment {
    uint32_t number;
    char name[2];
    uint32_t descriptor;
    uint32_t offset;
    uint32_t length;
    std::vector<StoredPacket> packets;
};

struct StoredSection {
    uint32_t number;
    bool writeProtected;
    uint32_t capacity;
    std::vector<StoredSegment> segments;
};

/* Cache-line aligned, so that its control block and any other allocation
 * lie on lines of their own: calls on neighbouring records from different
 * threads must not write a common cache line. */
class alignas(64) ContainerRecord {
public:
    /* What successful changing calls did since clearChange(). */
    enum class Change { None, Payload, Structure };

    /* Everything a changing call may alter, for undoing it. */
    struct State {
        uint32_t nextNumber;
        uint32_t containerNumber;
        std::vector<StoredSection> sections;
    };

    ContainerRecord(unsigned address, uint32_t generation, const Container& content);
    ContainerRecord(const ContainerRecord&) = delete;
    ContainerRecord& operator=(const ContainerRecord&) = delete;

    /* Shared by calls that only read, held alone by those that change. */
    RecordLock& lock() { return _lock; }
    unsigned address() const { return _address; }
    uint32_t generation() const { return _generation; }

    bool retired() const { return _retired; }
    void retire() { _retired = true; }
    Container snapshot() const;

    Change pendingChange() const { return _change; }
    void clearChange() { _change = Change::None; }
    State saveState() const;
    void restoreState(State&& saved) noexcept;
    /* Takes the payloads of content when it has this record's shape (the same
     * sections, segments and packet tags, in order) and returns true; returns
     * false and changes nothing otherwise. Handles stay as they are. */
    bool takePayloads(Container& content);

    uint64_t containerHandle() const;
    int countSections(uint64_t cntHdl, int& count) const;
    int listSections(uint64_t cntHdl, void* entries, int count, int bytes, int& returned) const;
    int countSegments(uint64_t secHdl, int& count) const;
    int listSegments(uint64_t secHdl, void* entries, int count, int bytes, int& returned) const;
    int countPackets(uint64_t segHdl, int& count) const;
    int listPackets(uint64_t segHdl, void* entries, int count, int bytes, int& returned) const;
    int readPayload(uint64_t pktHdl, void* buffer, int size, int& length) const;

    int writePayload(uint64_t pktHdl, const void* data, unsigned length, uint64_t& newPktHdl);
    int addSegment(uint64_t secHdl, segment_t& segment, uint64_t& newSecHdl);
    int deleteSegment(uint64_t segHdl, uint64_t& newSecHdl);
    int appendPacket(uint64_t segHdl, packet_t& packet, const void* payload, unsigned size, uint64_t& newSegHdl);

private:
    struct Place {
        size_t section = 0, segment = 0, packet = 0;
    };

    uint32_t numberOf(uint64_t handle) const;
    uint64_t handleOf(uint32_t number) const;
    uint32_t issueNumber() { return _nextNumber++; }
    void noteStructureChange() { _change = Change::Structure; }
    void notePayloadChange() {
        if (_change == Change::None) _change = Change::Payload;
    }
    bool locateSection(uint64_t handle, Place& place) const;
    bool locateSegment(uint64_t handle, Place& place) const;
    bool locatePacket(uint64_t handle, Place& place) const;

    RecordLock _lock;
    const unsigned _address;
    const uint32_t _generation;
    uint32_t _nextNumber = 1;
    uint32_t _containerNumber = 0;
    bool _retired = false;
    Change _change = Change::None;
    std::vector<StoredSection> _sections;
};

} // namespace detail
} // namespace qeld

#endif
