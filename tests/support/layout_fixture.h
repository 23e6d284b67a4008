// The layout tests' shared vocabulary: the standard packets and segments as
// the stand-in stores them (written out here, independently of the
// library's own tables), records with non-trivial payloads, and a fixture
// that installs containers and drops the library's cached lists around each
// test, since the Orvane object outlives the stand-in's reset.
#ifndef LAYOUT_FIXTURE_H
#define LAYOUT_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Orvane.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "orvane_internal.h"
#include "qeld_control.h"
#include "qeld_fixture.h"

namespace layout_test {

using Bytes = std::vector<uint8_t>;

inline ContainerInfo_t fru(uint8_t kind, uint8_t index1 = 0) { return ContainerInfo_t{kind, index1, 0, 0}; }
inline unsigned addressOf(ContainerInfo_t ci) { return qeld::address(ci.kind, ci.index1, ci.index2, ci.spare); }

/* Slot numbers of the standard packets. */
enum Slot {
    kInstallation = 0, kPowerEvents = 1, kPowerSummary = 2, kTemperature0 = 3,
    kSoftErrors = 8, kEcoCurrent = 9
};

inline unsigned payloadLengthOf(int slot) {
    static const unsigned kLengths[10] = {1099, 254, 16, 32, 32, 32, 32, 32, 324, 16};
    return kLengths[slot];
}

inline tag_cell_t tagOf(int slot) {
    switch (slot) {
    case 0: return qeld::makeTag(248, 1, 1099);
    case 1: return qeld::makeTag(248, 1, 254);
    case 2: return qeld::makeTag(192, 2, 16);
    case 8: return qeld::makeTag(248, 1, 324);
    case 9: return qeld::makeTag(192, 1, 16);
    default: return qeld::makeTag(240, 1, 32);
    }
}

inline qeld::Packet packetOf(int slot, Bytes payload) { return qeld::Packet{tagOf(slot), std::move(payload)}; }

/* A packet created without salvaged data. */
inline Bytes freshPayload(int slot) {
    Bytes payload(payloadLengthOf(slot), 0);
    if (slot == kInstallation) payload[3] = 5;
    if (slot == kPowerEvents) payload[3] = 50;
    if (slot == kSoftErrors) payload[3] = 20;
    if (slot >= 3 && slot <= 7) {
        payload[4] = uint8_t(slot - 3);
        payload[9] = 9;
        payload[10] = 10;
        payload[11] = 10;
    }
    return payload;
}
inline qeld::Packet freshPacket(int slot) { return packetOf(slot, freshPayload(slot)); }

/* A record with distinctive bytes; ring records carry a valid, non-empty
 * control block (first 1, last 2, count 2), temperature records their
 * instance number in byte 4. */
inline Bytes recordPayload(int slot, uint8_t seed) {
    Bytes payload = qeld_test::patternBytes(payloadLengthOf(slot), seed);
    const uint8_t capacity = slot == kInstallation ? 5 : slot == kPowerEvents ? 50 : slot == kSoftErrors ? 20 : 0;
    if (capacity != 0) {
        payload[0] = 1;
        payload[1] = 2;
        payload[2] = 2;
        payload[3] = capacity;
    }
    if (slot >= 3 && slot <= 7) payload[4] = uint8_t(slot - 3);
    return payload;
}
inline qeld::Packet recordPacket(int slot, uint8_t seed) { return packetOf(slot, recordPayload(slot, seed)); }

inline qeld::Segment segmentOf(const std::string& name, uint32_t length, std::vector<qeld::Packet> packets = {}) {
    return qeld_test::segment(name, length, std::move(packets));
}

/* The standard segments, each with its standard packets fresh. */
inline qeld::Segment freshFD() { return segmentOf("FD", 2949, {freshPacket(kInstallation), freshPacket(kSoftErrors)}); }
inline qeld::Segment freshPE() { return segmentOf("PE", 263, {freshPacket(kPowerEvents)}); }
inline qeld::Segment freshPS() { return segmentOf("PS", 23, {freshPacket(kPowerSummary)}); }
inline qeld::Segment freshTH() { return segmentOf("TH", 40, {freshPacket(kTemperature0)}); }
inline qeld::Segment freshCB(int instances) {
    std::vector<qeld::Packet> packets;
    for (int i = 1; i <= instances; ++i) packets.push_back(freshPacket(3 + i));
    return segmentOf("CB", 145, std::move(packets));
}
inline qeld::Segment freshFE() {
    return segmentOf("FE", 316, {freshPacket(kPowerEvents), freshPacket(kPowerSummary), freshPacket(kTemperature0)});
}

/* The writable section a FRU of this kind ends with when it started empty. */
inline qeld::Section standardSection(uint8_t kind, uint32_t capacity = qeld_test::kWritableCapacity) {
    std::vector<qeld::Segment> segments = {freshFD(), freshPE(), freshPS(), freshTH()};
    if (kind == 0) segments.push_back(freshFE());
    if (kind == 8) segments.push_back(freshCB(4));
    if (kind == 9) segments.push_back(freshCB(2));
    return qeld_test::writableSection(capacity, std::move(segments));
}

/* The first segment of that name in a section, or null. */
inline const qeld::Segment* findSegment(const qeld::Section& section, const std::string& name) {
    for (const qeld::Segment& seg : section.segments)
        if (seg.name == name) return &seg;
    return nullptr;
}

/* Ten distinct buffers for direct calls of the layout operations. */
struct SalvageBuffers {
    unsigned char bytes[10][2048] = {};
    unsigned char* slots[10];
    SalvageBuffers() {
        for (int i = 0; i < 10; ++i) slots[i] = bytes[i];
    }
    Bytes of(int slot) const { return Bytes(bytes[slot], bytes[slot] + payloadLengthOf(slot)); }
    void put(int slot, const Bytes& payload) { std::memcpy(bytes[slot], payload.data(), payload.size()); }
};

inline qeld::Container stored(ContainerInfo_t ci) {
    qeld::Container content;
    EXPECT_TRUE(qeld::readContainer(addressOf(ci), content));
    return content;
}

/* Daemon calls made through proxies (container resolution excluded). */
inline uint64_t proxyCalls() { return qeld::calls(qeld::Op::Any) - qeld::calls(qeld::Op::ContainerNum); }

class LayoutFixture : public QeldFixture {
protected:
    LayoutFixture() : orvane(*Orvane::createOrvane()) {}
    ~LayoutFixture() override {
        for (ContainerInfo_t ci : _installed) orvane.refreshContainerCache(ci);
    }

    /* Stores the content and drops any list the library kept of that address. */
    void install(ContainerInfo_t ci, const qeld::Container& content) {
        qeld::putContainer(addressOf(ci), content);
        orvane.refreshContainerCache(ci);
        _installed.push_back(ci);
    }

    /* A container of the chassis's shape: "SD" with "ManR", then `writable`. */
    void installFru(ContainerInfo_t ci, const qeld::Section& writable) {
        qeld::Container content;
        content.sections.push_back(qeld_test::manufacturingSection());
        content.sections.push_back(writable);
        install(ci, content);
    }

    /* Handles as they stand now in the daemon. */
    unsigned long long sectionHandle(ContainerInfo_t ci, size_t section) {
        FRUContainerProxy proxy(1, QELD_DOOR);
        return qeld_test::sectionHandle(proxy, addressOf(ci), section);
    }
    unsigned long long segmentHandle(ContainerInfo_t ci, size_t section, size_t segment) {
        FRUContainerProxy proxy(1, QELD_DOOR);
        return qeld_test::segmentHandle(proxy, addressOf(ci), section, segment);
    }
    std::vector<segment_t> segmentList(ContainerInfo_t ci, size_t section) {
        FRUContainerProxy proxy(1, QELD_DOOR);
        std::vector<segment_t> segs;
        EXPECT_EQ(qeld_test::listSegments(proxy, qeld_test::sectionHandle(proxy, addressOf(ci), section), segs), 0);
        return segs;
    }

    /* Whether the library holds a cached list for ci. */
    bool cached(ContainerInfo_t ci) {
        unsigned short number = 0;
        if (qeld::chassisContainerNum(addressOf(ci), number) != 0) return false;
        return OrvaneInternal::cachedList(orvane, number) != nullptr;
    }

    Orvane& orvane;

private:
    std::vector<ContainerInfo_t> _installed;
};

#define EXPECT_SAME_CONTENT(expected, actual)                                                        \
    EXPECT_TRUE(qeld_test::sameContent(expected, actual)) << "expected:\n"                           \
                                                          << qeld_test::describe(expected)           \
                                                          << "\nstored:\n" << qeld_test::describe(actual)

#define EXPECT_SAME_SECTION(expected, actual)                                                       \
    do {                                                                                            \
        qeld::Container expectedContent_, actualContent_;                                           \
        expectedContent_.sections.push_back(expected);                                              \
        actualContent_.sections.push_back(actual);                                                  \
        EXPECT_SAME_CONTENT(expectedContent_, actualContent_);                                      \
    } while (0)

} // namespace layout_test

#endif
