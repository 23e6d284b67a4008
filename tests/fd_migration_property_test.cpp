// The outdated "FD" never loses a record: a property over generated
// writable sections. Each holds an "FD" of an older length with any subset
// of the standard records it may carry (valid and invalid ring control
// blocks, in any order, the segment from just big enough to 2948 bytes),
// beside "PE", "PS" and "TH" that are missing, empty or hold a record of
// their own. For every call of the enumeration in turn, that call fails;
// after the failing enumeration no record is gone, and after one clean
// enumeration every record is in the segment the layout gives it, byte for
// byte: a segment's own record wins over the old "FD"'s, and a ring record
// whose control block was invalid comes back fresh. Seeded, so a failing
// case can be run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "container_builders.h"
#include "container_equality.h"
#include "layout_fixture.h"

using namespace layout_test;

namespace {

constexpr unsigned kSeed = 20240611;
constexpr int kCases = 400;

const int kFDSlots[] = {kInstallation, kPowerEvents, kPowerSummary, kTemperature0, kSoftErrors, kEcoCurrent};

int ringCapacityOf(int slot) {
    return slot == kInstallation ? 5 : slot == kPowerEvents ? 50 : slot == kSoftErrors ? 20 : 0;
}

/* A stored packet's identity: its slot (temperature packets by instance). */
int slotOf(const qeld::Packet& packet) {
    for (int slot : {0, 1, 2, 8, 9})
        if (std::memcmp(packet.tag.bytes, tagOf(slot).bytes, 8) == 0) return slot;
    if (std::memcmp(packet.tag.bytes, tagOf(3).bytes, 8) == 0 && packet.payload.size() == 32)
        return 3 + packet.payload[4];
    return -1;
}

/* One generated section and the records each segment must end with. */
struct Case {
    std::string description;
    ContainerInfo_t ci;
    qeld::Section writable;
    std::vector<qeld::Packet> survivors;                      /* must stay stored throughout */
    std::map<std::string, std::map<int, qeld::Packet>> final; /* segment -> slot -> packet */
};

class CaseGenerator {
public:
    explicit CaseGenerator(unsigned seed) : _random(seed) {}

    Case next() {
        Case c;
        static const uint8_t kKinds[] = {0, 3, 8, 9};
        const uint8_t kind = kKinds[pick(4)];
        c.ci = fru(kind);
        c.description = "kind " + std::to_string(kind) + ":";

        std::vector<qeld::Packet> oldRecords;
        std::map<int, qeld::Packet> salvaged; /* what the old "FD" offers each slot, as restored */
        std::map<int, qeld::Packet> kept;     /* old records that must be stored throughout */
        for (int slot : kFDSlots) {
            if (pick(3) == 0) continue;
            const bool invalid = ringCapacityOf(slot) != 0 && pick(3) == 0;
            qeld::Packet record = packetOf(slot, payloadFor(slot, invalid));
            oldRecords.push_back(record);
            salvaged[slot] = invalid ? freshPacket(slot) : record;
            if (!invalid) kept[slot] = record;
            c.description += " " + std::to_string(slot) + (invalid ? "(invalid)" : "");
        }
        std::shuffle(oldRecords.begin(), oldRecords.end(), _random);

        std::vector<qeld::Segment> segments;
        const uint32_t needed = qeld_test::segmentBytesFor(oldRecords);
        const uint32_t length = pick(4) == 0 ? needed : needed + uint32_t(pick(2948 - needed + 1));
        segments.push_back(segmentOf("FD", length, oldRecords));
        c.description += "; FD length " + std::to_string(length);

        /* "PE", "PS" and "TH": missing, empty, or with a record of their own. */
        const std::pair<const char*, int> kOthers[] = {{"PE", kPowerEvents}, {"PS", kPowerSummary}, {"TH", kTemperature0}};
        std::map<std::string, qeld::Packet> own;
        for (const auto& other : kOthers) {
            const int state = int(pick(3));
            if (state == 0) continue;
            const uint32_t segLength = other.second == kPowerEvents ? 263 : other.second == kPowerSummary ? 23 : 40;
            std::vector<qeld::Packet> packets;
            if (state == 2) {
                own[other.first] = packetOf(other.second, payloadFor(other.second, false));
                packets.push_back(own[other.first]);
                c.survivors.push_back(own[other.first]);
                kept.erase(other.second); /* the segment's own record is the one that counts */
            }
            segments.push_back(segmentOf(other.first, segLength, packets));
            c.description += std::string("; ") + other.first + (state == 2 ? " own" : " empty");
        }
        for (const auto& record : kept) c.survivors.push_back(record.second);
        std::shuffle(segments.begin(), segments.end(), _random);
        c.writable = qeld_test::writableSection(4096, segments);

        /* Where everything ends up. */
        c.final["FD"][kInstallation] = salvaged.count(kInstallation) ? salvaged[kInstallation] : freshPacket(kInstallation);
        c.final["FD"][kSoftErrors] = salvaged.count(kSoftErrors) ? salvaged[kSoftErrors] : freshPacket(kSoftErrors);
        if (salvaged.count(kEcoCurrent)) c.final["FD"][kEcoCurrent] = salvaged[kEcoCurrent];
        for (const auto& other : kOthers) {
            const int slot = other.second;
            c.final[other.first][slot] = own.count(other.first) ? own[other.first]
                                         : salvaged.count(slot)  ? salvaged[slot]
                                                                 : freshPacket(slot);
        }
        if (kind == 0)
            for (int slot : {kPowerEvents, kPowerSummary, kTemperature0}) c.final["FE"][slot] = freshPacket(slot);
        if (kind == 8 || kind == 9)
            for (int instance = 1; instance <= (kind == 8 ? 4 : 2); ++instance)
                c.final["CB"][3 + instance] = freshPacket(3 + instance);
        return c;
    }

private:
    unsigned pick(unsigned n) { return unsigned(_random() % n); }

    /* Random bytes; a ring record's control block valid or broken. */
    Bytes payloadFor(int slot, bool invalidBlock) {
        Bytes payload(payloadLengthOf(slot));
        for (uint8_t& b : payload) b = uint8_t(_random());
        const int capacity = ringCapacityOf(slot);
        if (capacity != 0) {
            const unsigned count = pick(unsigned(capacity) + 1), first = pick(unsigned(capacity));
            payload[0] = uint8_t(first);
            payload[1] = uint8_t(count == 0 ? pick(unsigned(capacity)) : (first + count - 1) % unsigned(capacity));
            payload[2] = uint8_t(count);
            payload[3] = uint8_t(capacity);
            if (invalidBlock) breakBlock(payload, capacity);
        }
        if (slot == kTemperature0) payload[4] = 0;
        return payload;
    }

    void breakBlock(Bytes& payload, int capacity) {
        switch (pick(4)) {
        case 0: payload[2] = uint8_t(capacity + 1 + pick(200)); break;
        case 1: payload[0] = uint8_t(capacity + pick(200)); break;
        case 2: payload[1] = uint8_t(capacity + pick(200)); break;
        default: payload[3] = uint8_t(capacity == 50 ? 20 : capacity + 1); break;
        }
    }

    std::mt19937 _random;
};

bool samePacket(const qeld::Packet& a, const qeld::Packet& b) {
    return std::memcmp(a.tag.bytes, b.tag.bytes, 8) == 0 && a.payload == b.payload;
}

void expectNothingLost(const Case& c, const qeld::Section& section) {
    for (const qeld::Packet& record : c.survivors) {
        bool found = false;
        for (const qeld::Segment& seg : section.segments)
            for (const qeld::Packet& packet : seg.packets) found = found || samePacket(packet, record);
        EXPECT_TRUE(found) << "lost the record of slot " << slotOf(record);
    }
}

/* Every segment of the layout once, holding exactly its records. */
void expectLayout(const Case& c, const qeld::Section& section) {
    std::map<std::string, int> seen;
    for (const qeld::Segment& seg : section.segments) {
        ++seen[seg.name];
        auto wanted = c.final.find(seg.name);
        ASSERT_NE(wanted, c.final.end()) << "unexpected segment " << seg.name;
        if (seg.name == "FD") {
            EXPECT_EQ(seg.length, 2949u);
        }
        std::map<int, int> copies;
        for (const qeld::Packet& packet : seg.packets) {
            const int slot = slotOf(packet);
            ++copies[slot];
            auto record = wanted->second.find(slot);
            if (record == wanted->second.end()) {
                ADD_FAILURE() << seg.name << " holds an unexpected packet of slot " << slot;
                continue;
            }
            EXPECT_TRUE(samePacket(packet, record->second)) << seg.name << " slot " << slot << " changed";
        }
        for (const auto& record : wanted->second)
            EXPECT_EQ(copies[record.first], 1) << seg.name << " slot " << record.first;
    }
    for (const auto& segment : c.final) EXPECT_EQ(seen[segment.first], 1) << segment.first;
}

const int* const kCodes[] = {&QELD_WRITE_SEEPROM_FAILED, &QELD_READ_SEEPROM_FAILED, &QELD_NO_SPACE,
                             &QELD_SI_CACHE_IS_HOSED,    &QELD_BAD_CRC,             &QELD_SEGMENT_EXIST};

class FDMigrationProperty : public LayoutFixture {
protected:
    int enumerate(ContainerInfo_t ci) {
        unsigned long long handle = 0;
        return orvane.getPacketHandle(ci, "ManR", "SD", 0, handle);
    }
};

TEST_F(FDMigrationProperty, NoSingleFailingCallLosesARecord) {
    CaseGenerator generate(kSeed);
    long runs = 0;
    for (int n = 0; n < kCases; ++n) {
        const Case c = generate.next();
        SCOPED_TRACE("case " + std::to_string(n) + " (" + c.description + ")");
        installFru(c.ci, c.writable);
        qeld::resetCalls();
        ASSERT_EQ(enumerate(c.ci), 0);
        expectLayout(c, stored(c.ci).sections.at(1));
        const uint64_t calls = qeld::calls(qeld::Op::Any);

        for (uint64_t nth = 1; nth <= calls; ++nth) {
            SCOPED_TRACE("call " + std::to_string(nth) + " of " + std::to_string(calls) + " fails");
            installFru(c.ci, c.writable);
            qeld::injectFault(qeld::Op::Any, nth, *kCodes[(n + nth) % (sizeof kCodes / sizeof kCodes[0])]);
            const int rc = enumerate(c.ci);
            ++runs;
            EXPECT_TRUE(rc == 0 || rc == FRU_PACKET_NOT_FOUND) << rc;
            EXPECT_EQ(qeld::liveProxies(), 0);
            expectNothingLost(c, stored(c.ci).sections.at(1));

            qeld::clearFaults();
            orvane.refreshContainerCache(c.ci);
            ASSERT_EQ(enumerate(c.ci), 0) << "the clean enumeration";
            expectLayout(c, stored(c.ci).sections.at(1));
            if (HasFailure()) {
                std::printf("%s\n", qeld_test::describe(stored(c.ci)).c_str());
                return;
            }
        }
    }
    std::printf("FD migration: %d cases, %ld failing enumerations\n", kCases, runs);
}

} // namespace
