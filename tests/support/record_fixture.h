// The record tests' fixture: a FRU container in the stand-in (a
// write-protected section holding "ManR" in "SD", and an empty writable
// section that layout maintenance fills on the first lookup), and access to
// the payloads it stores.
#ifndef RECORD_FIXTURE_H
#define RECORD_FIXTURE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Orvane.h"
#include "qeld_control.h"
#include "qeld_fixture.h"

namespace records_test {

using Bytes = std::vector<uint8_t>;

/* A record's packet tag, as the stand-in stores it. */
struct RecordTag {
    int type;
    unsigned dense;
    unsigned payloadLen;
};
constexpr RecordTag kManTag{248, 1, 183};
constexpr RecordTag kInstallationTag{248, 1, 1099};
constexpr RecordTag kPowerEventsTag{248, 1, 254};
constexpr RecordTag kPowerSummaryTag{192, 2, 16};
constexpr RecordTag kTemperatureTag{240, 1, 32};
constexpr RecordTag kSoftErrorsTag{248, 1, 324};
constexpr RecordTag kEcoTag{192, 1, 16};

inline ContainerInfo_t containerInfo(uint8_t kind, uint8_t index1, uint8_t index2 = 0) {
    return ContainerInfo_t{kind, index1, index2, 0};
}
inline unsigned addressOf(ContainerInfo_t ci) { return qeld::address(ci.kind, ci.index1, ci.index2, ci.spare); }

/* Bytes start, start + 1, ... (mod 256): every offset tells where it came from. */
inline Bytes countingBytes(size_t n, uint8_t start = 0) {
    Bytes b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(start + i);
    return b;
}

inline qeld::Container freshContainer(const Bytes& manPayload = countingBytes(183)) {
    return qeld::Container{{qeld_test::manufacturingSection(qeld::makePacket(kManTag.type, kManTag.dense, manPayload)),
                            qeld_test::writableSection()}};
}

/* Adds a segment holding one packet to the write-protected section: where
 * layout maintenance never looks. */
inline void addIdentitySegment(qeld::Container& c, const std::string& name, RecordTag tag, const Bytes& payload) {
    c.sections[0].segments.push_back(qeld_test::segment(name, {qeld::makePacket(tag.type, tag.dense, payload)}));
}

/* The payload of the packet with `tag` in segment `seg` (and, for temperature
 * packets, payload byte 4 equal to `instance`); empty when there is none. */
inline Bytes storedPayload(ContainerInfo_t ci, const std::string& seg, RecordTag tag, int instance = -1) {
    qeld::Container c;
    if (!qeld::readContainer(addressOf(ci), c)) return {};
    for (const auto& section : c.sections)
        for (const auto& segment : section.segments) {
            if (segment.name != seg) continue;
            for (const auto& p : segment.packets) {
                int type = 0;
                unsigned dense = 0, len = 0;
                if (!qeld::decodeTag(p.tag, type, dense, len)) continue;
                if (type != tag.type || dense != tag.dense || len != tag.payloadLen) continue;
                if (instance >= 0 && (p.payload.size() < 5 || p.payload[4] != instance)) continue;
                return p.payload;
            }
        }
    return {};
}

/* Replaces one stored payload from outside, keeping the rest of the container
 * (old handles go stale, so the Orvane cache of ci is dropped too). */
inline void replaceStoredPayload(Orvane& o, ContainerInfo_t ci, const std::string& seg, RecordTag tag,
                                 const Bytes& payload, int instance = -1) {
    qeld::Container c;
    ASSERT_TRUE(qeld::readContainer(addressOf(ci), c));
    bool done = false;
    for (auto& section : c.sections)
        for (auto& segment : section.segments) {
            if (segment.name != seg || done) continue;
            for (auto& p : segment.packets) {
                int type = 0;
                unsigned dense = 0, len = 0;
                if (done || !qeld::decodeTag(p.tag, type, dense, len)) continue;
                if (type != tag.type || dense != tag.dense || len != tag.payloadLen) continue;
                if (instance >= 0 && p.payload[4] != instance) continue;
                p.payload = payload;
                done = true;
            }
        }
    ASSERT_TRUE(done) << "no such packet in " << seg;
    qeld::putContainer(addressOf(ci), c);
    o.refreshContainerCache(ci);
}

/* Fills an object with a pattern that no successful read produces here. */
template <class T>
void fillSentinel(T& value) {
    std::memset(static_cast<void*>(&value), 0xC3, sizeof value);
}
/* An object's bytes, padding included: a snapshot that a copy of the object
 * (which need not copy padding) could not give. */
template <class T>
Bytes bytesOf(const T& value) {
    Bytes b(sizeof value);
    std::memcpy(b.data(), static_cast<const void*>(&value), sizeof value);
    return b;
}

/* On a reset stand-in: drops the process-wide object's cached lists of the
 * containers a test uses (their handles belong to an earlier store). */
class RecordFixture : public QeldFixture {
protected:
    void SetUp() override {
        o = Orvane::createOrvane();
        ASSERT_NE(o, nullptr);
        use(ci);
        qeld::resetCalls();
    }
    void TearDown() override {
        for (ContainerInfo_t c : used) o->refreshContainerCache(c);
    }

    /* Puts a fresh container at c and forgets any cached list of it. */
    void use(ContainerInfo_t c, const qeld::Container& content = freshContainer()) {
        qeld::putContainer(addressOf(c), content);
        o->refreshContainerCache(c);
        used.push_back(c);
    }
    /* Runs the first lookup (and with it layout maintenance), then zeroes the
     * call counters, so that a test sees only the calls of cached operations. */
    void enumerate(ContainerInfo_t c) {
        unsigned long long h = 0;
        ASSERT_EQ(o->getPacketHandle(c, "ManR", "SD", 0, h), 0);
        qeld::resetCalls();
    }

    Orvane* o = nullptr;
    ContainerInfo_t ci = containerInfo(3, 0);  // a plain FRU kind: "FD", "PE", "PS", "TH"
    std::vector<ContainerInfo_t> used;
};

} // namespace records_test

#endif
