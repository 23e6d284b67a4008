// The outdated "FD" never loses a record: a property over generated
// writable sections. Each holds an "FD" of an older length, shorter or
// longer than the current one, with any subset of the standard records it
// may carry (valid and invalid ring control blocks, in any order), beside
// "PE", "PS" and "TH" that are missing, empty or hold a record of their own.
// Sections are roomy or tight: just big enough for the old layout, often
// near the points where one more of the new segments no longer fits. For
// every call of the enumeration in turn, that call fails; after the failing
// enumeration no record is gone, and after one clean enumeration:
// - where the new layout fits, every record is in the segment the layout
//   gives it, byte for byte: a segment's own record wins over the old
//   "FD"'s, and a ring record whose control block was invalid comes back
//   fresh;
// - where even "FD" to "TH" do not fit, the old "FD" is back at its length
//   exactly as it was stored, in place of every segment the rebuild added;
//   a "PE", "PS" or "TH" that was there holds the old "FD"'s copy of its
//   record where it lacked one;
// - where only the kind's "CB" or "FE" does not fit (it holds no record on
//   these FRUs), the rebuild stands, every record in the segment the layout
//   gives it.
// Every enumeration succeeds: a layout that cannot be finished is listed as
// it stands.
// Where that is depends on the section as the failing enumeration left it,
// so the outcome of the clean one is worked out from it by the space rule.
// Seeded, so a failing case can be run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "container_builders.h"
#include "container_equality.h"
#include "layout_fixture.h"

using namespace layout_test;

namespace {

constexpr unsigned kSeed = 20240611;
constexpr int kCases = 400;

constexpr uint32_t kRoomySection = 4096;
constexpr uint32_t kCurrentFD = 2949;
const char* const kOtherNames[] = {"PE", "PS", "TH"};
const int kOtherSlots[] = {kPowerEvents, kPowerSummary, kTemperature0};
const uint32_t kOtherLengths[] = {263, 23, 40};
constexpr uint32_t kCoreLayout = kCurrentFD + 263 + 23 + 40;

const int kFDSlots[] = {kInstallation, kPowerEvents, kPowerSummary, kTemperature0, kSoftErrors, kEcoCurrent};

int ringCapacityOf(int slot) {
    return slot == kInstallation ? 5 : slot == kPowerEvents ? 50 : slot == kSoftErrors ? 20 : 0;
}

/* The kind's own segment, "FE" or "CB", and its length; none for others. */
std::string kindSegmentOf(uint8_t kind) { return kind == 0 ? "FE" : kind == 8 || kind == 9 ? "CB" : ""; }
uint32_t kindSegmentLength(uint8_t kind) { return kind == 0 ? 316 : kind == 8 || kind == 9 ? 145 : 0; }

/* The whole new layout of a FRU kind: "FD" to "TH" and its "FE" or "CB". */
uint32_t newLayoutBytes(uint8_t kind) { return kCoreLayout + kindSegmentLength(kind); }

/* A stored packet's identity: its slot (temperature packets by instance). */
int slotOf(const qeld::Packet& packet) {
    for (int slot : {0, 1, 2, 8, 9})
        if (std::memcmp(packet.tag.bytes, tagOf(slot).bytes, 8) == 0) return slot;
    if (std::memcmp(packet.tag.bytes, tagOf(3).bytes, 8) == 0 && packet.payload.size() == 32)
        return 3 + packet.payload[4];
    return -1;
}

/* How much of the new layout the section holds. */
enum class Fit { Whole, CoreOnly, OldOnly };

/* One generated section and the records each segment must end with. */
struct Case {
    std::string description;
    ContainerInfo_t ci;
    qeld::Section writable;
    uint32_t oldLength = 0;
    Fit fit = Fit::Whole; /* of the section as generated */
    std::vector<qeld::Packet> survivors;                      /* must stay stored throughout */
    std::map<int, qeld::Packet> oldFD;                        /* the old "FD" put back: slot -> packet */
    std::map<std::string, std::map<int, qeld::Packet>> final; /* segment -> slot -> packet */
    std::set<std::pair<std::string, int>> held;               /* final records that are not fresh ones */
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
        c.oldFD = salvaged;

        /* "PE", "PS" and "TH": missing, empty, or with a record of their own. */
        std::vector<qeld::Segment> segments;
        std::map<std::string, qeld::Packet> own;
        uint32_t othersBytes = 0;
        for (int i = 0; i < 3; ++i) {
            const int state = int(pick(3));
            if (state == 0) continue;
            std::vector<qeld::Packet> packets;
            if (state == 2) {
                own[kOtherNames[i]] = packetOf(kOtherSlots[i], payloadFor(kOtherSlots[i], false));
                packets.push_back(own[kOtherNames[i]]);
                c.survivors.push_back(own[kOtherNames[i]]);
                kept.erase(kOtherSlots[i]); /* the segment's own record is the one that counts */
            }
            segments.push_back(segmentOf(kOtherNames[i], kOtherLengths[i], packets));
            othersBytes += kOtherLengths[i];
            c.description += std::string("; ") + kOtherNames[i] + (state == 2 ? " own" : " empty");
        }
        for (const auto& record : kept) c.survivors.push_back(record.second);

        uint32_t capacity = kRoomySection;
        c.oldLength = oldLengthAndCapacity(qeld_test::segmentBytesFor(oldRecords), othersBytes, capacity);
        segments.push_back(segmentOf("FD", c.oldLength, oldRecords));
        std::shuffle(segments.begin(), segments.end(), _random);
        c.writable = qeld_test::writableSection(capacity, segments);
        c.fit = capacity >= newLayoutBytes(kind) ? Fit::Whole : capacity >= kCoreLayout ? Fit::CoreOnly : Fit::OldOnly;
        c.description += "; FD length " + std::to_string(c.oldLength) + "; capacity " + std::to_string(capacity);

        /* Where everything ends up. */
        placeFD(c, salvaged, kept, kInstallation);
        placeFD(c, salvaged, kept, kSoftErrors);
        if (salvaged.count(kEcoCurrent)) placeFD(c, salvaged, kept, kEcoCurrent);
        for (int i = 0; i < 3; ++i) {
            const int slot = kOtherSlots[i];
            const std::string name = kOtherNames[i];
            c.final[name][slot] = own.count(name) ? own[name] : salvaged.count(slot) ? salvaged[slot] : freshPacket(slot);
            if (own.count(name) || kept.count(slot)) c.held.insert({name, slot});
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

    /* The old "FD" from just big enough to what the section holds. The
     * section is roomy, or tight: near the points where "FD", "PE", "PS",
     * "TH" and the kind's segment stop fitting one after the other, filled
     * by the old layout or not, or just big enough for an old layout of any
     * length. Never the current length. */
    uint32_t oldLengthAndCapacity(uint32_t needed, uint32_t othersBytes, uint32_t& capacity) {
        static const uint32_t kThresholds[] = {kCurrentFD + 263, kCurrentFD + 263 + 23, kCoreLayout,
                                               kCoreLayout + 145, kCoreLayout + 316};
        const uint32_t nearThreshold = std::max(kThresholds[pick(5)] + pick(81) - 40, needed + othersBytes);
        uint32_t length = needed;
        switch (pick(4)) {
        case 0:
            capacity = kRoomySection;
            if (pick(4) != 0) length = anyLength(needed, capacity - othersBytes);
            break;
        case 1:
            capacity = nearThreshold;
            length = capacity - othersBytes;
            break;
        case 2:
            capacity = nearThreshold;
            length = anyLength(needed, capacity - othersBytes);
            break;
        default:
            length = anyLength(needed, kRoomySection - othersBytes);
            capacity = length + othersBytes + (pick(2) == 0 ? 0 : pick(64));
            break;
        }
        if (length == kCurrentFD) {
            ++length;
            capacity = std::max(capacity, length + othersBytes);
        }
        return length;
    }

    uint32_t anyLength(uint32_t least, uint32_t most) { return least + pick(most - least + 1); }

    static void placeFD(Case& c, const std::map<int, qeld::Packet>& salvaged, const std::map<int, qeld::Packet>& kept,
                        int slot) {
        auto record = salvaged.find(slot);
        c.final["FD"][slot] = record != salvaged.end() ? record->second : freshPacket(slot);
        if (kept.count(slot)) c.held.insert({"FD", slot});
    }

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

/* A segment's packets against the records it must (or may) hold: each slot
 * at most once and byte for byte; the required slots present. */
void expectPackets(const qeld::Segment& seg, const std::map<int, qeld::Packet>& wanted,
                   const std::set<int>& required) {
    std::map<int, int> copies;
    for (const qeld::Packet& packet : seg.packets) {
        const int slot = slotOf(packet);
        ++copies[slot];
        auto record = wanted.find(slot);
        if (record == wanted.end()) {
            ADD_FAILURE() << seg.name << " holds an unexpected packet of slot " << slot;
            continue;
        }
        EXPECT_TRUE(samePacket(packet, record->second)) << seg.name << " slot " << slot << " changed";
    }
    for (const auto& record : wanted) {
        EXPECT_LE(copies[record.first], 1) << seg.name << " slot " << record.first;
        if (required.count(record.first)) {
            EXPECT_EQ(copies[record.first], 1) << seg.name << " slot " << record.first;
        }
    }
}

std::set<int> allSlots(const std::map<int, qeld::Packet>& records) {
    std::set<int> slots;
    for (const auto& record : records) slots.insert(record.first);
    return slots;
}

/* Every segment of the new layout once, holding exactly its records. With
 * the kind's segment missing for want of room, "FD" to "TH" are in place and
 * every record held is where the layout gives it, but packets that would be
 * created fresh may be missing, since packet check never runs on such a
 * section. */
void expectSegments(const Case& c, const qeld::Section& section, bool kindSegmentMissing) {
    std::map<std::string, int> seen;
    for (const qeld::Segment& seg : section.segments) {
        ++seen[seg.name];
        auto wanted = c.final.find(seg.name);
        ASSERT_NE(wanted, c.final.end()) << "unexpected segment " << seg.name;
        if (seg.name == "FD") {
            EXPECT_EQ(seg.length, kCurrentFD);
        }
        std::set<int> required = allSlots(wanted->second);
        if (kindSegmentMissing)
            for (auto slot = required.begin(); slot != required.end();)
                slot = c.held.count({seg.name, *slot}) ? std::next(slot) : required.erase(slot);
        expectPackets(seg, wanted->second, required);
    }
    for (const auto& segment : c.final) {
        const bool absent = kindSegmentMissing && segment.first == kindSegmentOf(c.ci.kind);
        EXPECT_EQ(seen[segment.first], absent ? 0 : 1) << segment.first;
    }
}

void expectLayout(const Case& c, const qeld::Section& section) { expectSegments(c, section, false); }
void expectCoreLayout(const Case& c, const qeld::Section& section) { expectSegments(c, section, true); }

/* What a clean enumeration makes of the section as it stands, by the
 * daemon's space rule alone. An old "FD" is deleted, the new one and the
 * missing "PE", "PS", "TH" are added in order; when one does not fit, the
 * old "FD" comes back in place of all of them. Once "FD" to "TH" are in
 * place, the kind's segment is added if it fits. */
Fit cleanEnumerationOutcome(const Case& c, const qeld::Section& before, std::set<std::string>& added) {
    const uint32_t capacity = c.writable.capacity;
    const std::string kindSegment = kindSegmentOf(c.ci.kind);
    std::set<std::string> present;
    uint32_t used = 0;
    bool rebuilt = true;
    for (const qeld::Segment& seg : before.segments) {
        present.insert(seg.name);
        if (seg.name == "FD" && seg.length != kCurrentFD)
            rebuilt = false;
        else
            used += seg.length;
    }
    added.clear();
    if (!rebuilt) {
        if (used + kCurrentFD > capacity) return Fit::OldOnly;
        used += kCurrentFD;
    }
    for (int i = 0; i < 3; ++i) {
        if (present.count(kOtherNames[i])) continue;
        if (used + kOtherLengths[i] > capacity) return rebuilt ? Fit::CoreOnly : Fit::OldOnly;
        used += kOtherLengths[i];
    }
    if (!kindSegment.empty() && !present.count(kindSegment) && used + kindSegmentLength(c.ci.kind) > capacity)
        return Fit::CoreOnly;
    return Fit::Whole;
}

/* The old "FD" back at its length with every record it held (a broken ring
 * fresh), the segments beside it as the refused rebuild leaves them: each
 * "PE", "PS" or "TH" that was there before holds its one record, one added
 * and kept holds the old "FD"'s copy or nothing, and a kind's segment added
 * while the old "FD" could not be deleted stays as it was added. */
void expectOldLayout(const Case& c, const qeld::Section& before, const std::set<std::string>& added,
                     const qeld::Section& section) {
    std::set<std::string> expected = added;
    for (const qeld::Segment& seg : before.segments) expected.insert(seg.name);
    const std::string kindSegment = kindSegmentOf(c.ci.kind);
    std::map<std::string, int> seen;
    const qeld::Segment* fd = nullptr;
    for (const qeld::Segment& seg : section.segments) {
        ++seen[seg.name];
        ASSERT_TRUE(expected.count(seg.name)) << "unexpected segment " << seg.name;
        if (seg.name == "FD") {
            fd = &seg;
            continue;
        }
        if (seg.name == kindSegment) {
            expectPackets(seg, c.final.at(seg.name), {});
            continue;
        }
        const int slot = c.final.at(seg.name).begin()->first;
        const qeld::Segment* was = findSegment(before, seg.name);
        std::set<int> required;
        if (c.oldFD.count(slot) || (was != nullptr && !was->packets.empty())) required.insert(slot);
        std::map<int, qeld::Packet> wanted = c.final.at(seg.name);
        if (added.count(seg.name) && !c.oldFD.count(slot)) wanted.clear(); /* added empty */
        expectPackets(seg, wanted, required);
    }
    for (const std::string& name : expected) EXPECT_EQ(seen[name], 1) << name;
    ASSERT_EQ(seen["FD"], 1);
    EXPECT_EQ(fd->length, c.oldLength);
    const qeld::Segment* original = findSegment(c.writable, "FD");
    ASSERT_NE(original, nullptr);
    ASSERT_EQ(fd->packets.size(), original->packets.size()) << "the old FD back packet for packet";
    for (size_t i = 0; i < fd->packets.size(); ++i)
        EXPECT_TRUE(samePacket(fd->packets[i], original->packets[i])) << "old FD packet " << i;
}

const int* const kCodes[] = {&QELD_WRITE_SEEPROM_FAILED, &QELD_READ_SEEPROM_FAILED, &QELD_NO_SPACE,
                             &QELD_SI_CACHE_IS_HOSED,    &QELD_BAD_CRC,             &QELD_SEGMENT_EXIST};

class FDMigrationProperty : public LayoutFixture {
protected:
    int enumerate(ContainerInfo_t ci) {
        unsigned long long handle = 0;
        return orvane.getPacketHandle(ci, "ManR", "SD", 0, handle);
    }

    /* The clean enumeration and what it must leave. */
    void expectCleanEnumeration(const Case& c) {
        const qeld::Section before = stored(c.ci).sections.at(1);
        std::set<std::string> added;
        const Fit fit = cleanEnumerationOutcome(c, before, added);
        const int rc = enumerate(c.ci);
        const qeld::Section after = stored(c.ci).sections.at(1);
        switch (fit) {
        case Fit::Whole:
            EXPECT_EQ(rc, 0) << "the clean enumeration";
            expectLayout(c, after);
            break;
        case Fit::CoreOnly:
            EXPECT_EQ(rc, 0) << "the clean enumeration";
            expectCoreLayout(c, after);
            break;
        case Fit::OldOnly:
            EXPECT_EQ(rc, 0) << "the clean enumeration";
            expectOldLayout(c, before, added, after);
            break;
        }
    }
};

TEST_F(FDMigrationProperty, NoSingleFailingCallLosesARecord) {
    const auto start = std::chrono::steady_clock::now();
    CaseGenerator generate(kSeed);
    long runs = 0;
    int byFit[3] = {};
    for (int n = 0; n < kCases; ++n) {
        const Case c = generate.next();
        ++byFit[int(c.fit)];
        SCOPED_TRACE("case " + std::to_string(n) + " (" + c.description + ")");
        installFru(c.ci, c.writable);
        qeld::resetCalls();
        expectCleanEnumeration(c);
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
            expectCleanEnumeration(c);
            if (HasFailure()) {
                std::printf("%s\n", qeld_test::describe(stored(c.ci)).c_str());
                return;
            }
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("FD migration: %d cases (%d fit the new layout, %d only its FD to TH, %d only the old one), "
                "%ld failing enumerations, %.1f s\n",
                kCases, byFit[0], byFit[1], byFit[2], runs, seconds);
}

} // namespace
