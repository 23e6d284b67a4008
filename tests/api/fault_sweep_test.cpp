// Every daemon call of every public operation failing in turn, with every
// daemon code and one code that is none of them.
//
// Each operation is first run cleanly to count its calls; then, for each
// call k and each code, the same start is set up again, call k is made to
// fail, and the run must give exactly the result the rules give for that
// call, leave no proxy alive, leave the caller's structures untouched when
// it fails, and leave the container as a prefix of what the clean run
// writes (a failure never changes a byte the operation had not yet
// written). A clean retry then reaches the clean run's result and content.
//
// The rules, for the record operations: a failure while the packet list is
// resolved or listed is -3; a failure of a layout step while the list is
// built fails nothing: the container is listed as it then stands, and the
// operation gives its own result on that (or -3 for a record not yet laid
// out, until the cache is refreshed); a failure of the operation's own
// payload read or write is that code mapped (and hasContainer reads again
// after a stale cache). The layout operations are run with their call
// sequence written out, each call with the result its failure gives.
#include <gtest/gtest.h>

#include <bitset>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "operation_table.h"
#include "orvane_internal.h"
#include "qeld_fixture.h"
#include "records_failures.h"

using namespace operation_table;
using records_test::DaemonFailure;
using records_test::kDaemonFailures;

namespace {

using Op = qeld::Op;

const ContainerInfo_t kBoard{8, 2, 0, 0}; /* kind 8: "FD", "PE", "PS", "TH" and "CB" */


qeld::Packet packet(int type, unsigned dense, std::vector<uint8_t> payload) {
    return qeld::makePacket(type, dense, std::move(payload));
}

/* A board as shipped: "ManR" in "SD" and "ECO_CurrentR" in "EC" of the
 * write-protected section, and an empty writable section. */
qeld::Container shippedBoard() {
    qeld::Container c = qeld_test::fruContainer();
    c.sections[0].segments.push_back(qeld_test::segment("EC", {packet(192, 1, qeld_test::patternBytes(16, 7))}));
    c.sections[0].capacity += c.sections[0].segments.back().length;
    return c;
}

qeld::Container stored(ContainerInfo_t ci) {
    qeld::Container c;
    EXPECT_TRUE(qeld::readContainer(addressOf(ci), c));
    return c;
}

bool samePacket(const qeld::Packet& a, const qeld::Packet& b) {
    return std::memcmp(a.tag.bytes, b.tag.bytes, 8) == 0 && a.payload == b.payload;
}

/* `partial` holds the first segments of each section of `full`, each with
 * the first of its packets, byte for byte. */
bool isPrefixOf(const qeld::Container& partial, const qeld::Container& full) {
    if (partial.sections.size() != full.sections.size()) return false;
    for (size_t s = 0; s < full.sections.size(); ++s) {
        const qeld::Section& p = partial.sections[s];
        const qeld::Section& f = full.sections[s];
        if (p.writeProtected != f.writeProtected || p.capacity != f.capacity || p.segments.size() > f.segments.size())
            return false;
        for (size_t g = 0; g < p.segments.size(); ++g) {
            const qeld::Segment& ps = p.segments[g];
            const qeld::Segment& fs = f.segments[g];
            if (ps.name != fs.name || ps.descriptor != fs.descriptor || ps.offset != fs.offset ||
                ps.length != fs.length || ps.packets.size() > fs.packets.size())
                return false;
            for (size_t k = 0; k < ps.packets.size(); ++k)
                if (!samePacket(ps.packets[k], fs.packets[k])) return false;
        }
    }
    return true;
}

std::map<Op, uint64_t> callsByOp() {
    std::map<Op, uint64_t> counts;
    for (int op = 0; op < int(Op::Any); ++op)
        if (uint64_t n = qeld::calls(Op(op))) counts[Op(op)] = n;
    return counts;
}

class FaultSweep : public BoardFixture {
protected:
    FaultSweep() : BoardFixture(kBoard) {}
    /* The board laid out, with entries in every ring and values in every
     * plain record, so that the cached readers have something to return. */
    qeld::Container filledBoard() {
        install(shippedBoard());
        Outputs out;
        out.reset();
        for (const Operation& op : recordOperations())
            if (op.writes()) { EXPECT_EQ(op.run(orvane, kBoard, out), 0) << op.name; }
        EXPECT_EQ(orvane.updatePowerEventRec(kBoard, &out.event, sizeof out.event, APPEND_ENTRY), 0);
        return stored(kBoard);
    }

    uint64_t faultCases = 0;
};

/* One start: the content, and whether the packet list is cached first. */
struct Start {
    const char* name;
    qeld::Container content;
    bool cachedList;
};

TEST_F(FaultSweep, RecordOperationsGiveTheResultOfTheCallThatFailed) {
    install(shippedBoard());
    qeld::resetCalls();
    ASSERT_EQ(lookup(), 0);
    const uint64_t buildCalls = qeld::calls(Op::Any); /* resolution and enumeration */
    const qeld::Container laidOut = stored(kBoard);
    const std::vector<Start> starts = {{"fresh", shippedBoard(), false}, {"cached", filledBoard(), true}};

    for (const Start& start : starts) {
        for (const Operation& op : recordOperations()) {
            SCOPED_TRACE(std::string(start.name) + " " + op.name);
            auto setUp = [&] {
                install(start.content);
                if (start.cachedList) { ASSERT_EQ(lookup(), 0); }
                qeld::resetCalls();
            };
            // The clean run, the reference of every failing one.
            Outputs out;
            out.reset();
            setUp();
            const int clean = op.run(orvane, kBoard, out);
            const uint64_t total = qeld::calls(Op::Any);
            const qeld::Container cleanContent = stored(kBoard);
            const uint64_t lookupCalls = uint64_t(op.lockCalls()) + (start.cachedList ? 1 : buildCalls);
            ASSERT_EQ(total, lookupCalls + uint64_t(op.payloadCalls())) << "the calls are the lookup's and its own";
            ASSERT_TRUE(validResult(clean));

            for (uint64_t k = 1; k <= total; ++k) {
                for (const DaemonFailure& failure : kDaemonFailures) {
                    SCOPED_TRACE("call " + std::to_string(k) + " fails with " + std::to_string(failure.value()));
                    setUp();
                    out.reset();
                    const std::vector<unsigned char> untouched = out.bytes();
                    qeld::injectFault(Op::Any, k, failure.value());
                    const int rc = op.run(orvane, kBoard, out);
                    ++faultCases;

                    const bool inLookup = k <= lookupCalls;
                    const bool building = inLookup && !start.cachedList;
                    const bool probeRetries = std::string(op.name) == "hasContainer" && failure.result == FRU_CACHE_INVALID;
                    const int expected = inLookup ? FRU_PACKET_NOT_FOUND : probeRetries ? clean : failure.result;
                    if (building) {
                        EXPECT_TRUE(rc == FRU_PACKET_NOT_FOUND || rc == clean) << rc;
                        EXPECT_EQ(qeld::liveProxies(), 0);
                        if (rc == 0) continue; /* listed after all (a restart), and the operation done */
                    } else {
                        EXPECT_EQ(rc, expected);
                    }
                    EXPECT_EQ(qeld::liveProxies(), 0);
                    if (rc != 0 || op.writes()) { EXPECT_EQ(out.bytes(), untouched) << "the caller's structures changed"; }
                    const qeld::Container after = stored(kBoard);
                    if (probeRetries && !inLookup) {
                        EXPECT_TRUE(qeld_test::sameContent(after, cleanContent));
                    } else if (start.cachedList) {
                        EXPECT_TRUE(qeld_test::sameContent(after, start.content)) << qeld_test::describe(after);
                    } else {
                        EXPECT_TRUE(isPrefixOf(after, laidOut)) << qeld_test::describe(after);
                    }
                    if (!building) { EXPECT_TRUE(cached()); }
                    if (rc == clean && rc == 0) { EXPECT_TRUE(cached()); }

                    qeld::clearFaults();
                    orvane.refreshContainerCache(kBoard);
                    out.reset();
                    EXPECT_EQ(op.run(orvane, kBoard, out), clean) << "a clean retry";
                    EXPECT_TRUE(qeld_test::sameContent(stored(kBoard), cleanContent));
                    if (HasFailure()) return;
                }
            }
        }
    }
    std::printf("record operation fault cases: %llu\n", (unsigned long long)faultCases);
}

TEST_F(FaultSweep, LookupsAndCacheControlGiveTheResultOfTheCallThatFailed) {
    struct LookupCase {
        const char* name;
        bool cachedFirst;
        int expected;    /* when any call fails */
        bool resolves;   /* its first call is the container resolution */
        std::function<int()> run;
    };
    const std::vector<LookupCase> cases = {
        {"getPacketHandle", false, FRU_PACKET_NOT_FOUND, true,
         [&] {
             unsigned long long handle = 0;
             return orvane.getPacketHandle(kBoard, "Temperature_HistoryR", "CB", 3, handle);
         }},
        {"getPackets", false, FRU_PACKET_NOT_FOUND, true,
         [&] { return orvane.getPackets(kBoard) != nullptr ? 0 : FRU_PACKET_NOT_FOUND; }},
        {"getPacketsFromQELD", false, FRU_PACKET_NOT_FOUND, false,
         [&] {
             pktInfo* list = orvane.getPacketsFromQELD(kBoard);
             orvane.freePackets(list);
             return list != nullptr ? 0 : FRU_PACKET_NOT_FOUND;
         }},
        {"getPacketHandle on a cached list", true, FRU_PACKET_NOT_FOUND, true,
         [&] {
             unsigned long long handle = 0;
             return orvane.getPacketHandle(kBoard, "Power_EventsR", "PE", 0, handle);
         }},
        {"refreshContainerCache", true, FRU_INVALID_ARG, true, [&] { return orvane.refreshContainerCache(kBoard); }},
    };
    for (const LookupCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto setUp = [&] {
            install(shippedBoard());
            if (c.cachedFirst) { ASSERT_EQ(lookup(), 0); }
            qeld::resetCalls();
        };
        setUp();
        ASSERT_EQ(c.run(), 0);
        const uint64_t total = qeld::calls(Op::Any);
        const bool cachedAfterClean = cached();
        const qeld::Container cleanContent = stored(kBoard);
        EXPECT_EQ(qeld::calls(Op::ContainerNum), c.resolves ? 1u : 0u);
        for (uint64_t k = 1; k <= total; ++k)
            for (const DaemonFailure& failure : kDaemonFailures) {
                SCOPED_TRACE("call " + std::to_string(k) + " fails with " + std::to_string(failure.value()));
                setUp();
                const qeld::Container before = stored(kBoard);
                qeld::injectFault(Op::Any, k, failure.value());
                const int rc = c.run();
                ++faultCases;
                /* A failed layout step while the list is built is no failure of the build. */
                if (c.cachedFirst) {
                    EXPECT_EQ(rc, c.expected);
                } else {
                    EXPECT_TRUE(rc == c.expected || rc == 0) << rc;
                }
                EXPECT_EQ(qeld::liveProxies(), 0);
                EXPECT_TRUE(isPrefixOf(stored(kBoard), cleanContent));
                /* A refused refresh touches no slot; a failed build caches nothing. */
                if (c.cachedFirst) { EXPECT_TRUE(cached()); }
                qeld::clearFaults();
                if (!c.cachedFirst) orvane.refreshContainerCache(kBoard);
                EXPECT_EQ(c.run(), 0) << "a clean retry";
                EXPECT_EQ(cached(), cachedAfterClean);
                EXPECT_TRUE(qeld_test::sameContent(stored(kBoard), cleanContent));
                if (c.cachedFirst) { EXPECT_TRUE(qeld_test::sameContent(before, cleanContent)); }
                if (HasFailure()) return;
            }
    }
    std::printf("lookup fault cases: %llu\n", (unsigned long long)faultCases);
}

/* What the failure of one call of a layout operation gives. */
enum class Gives {
    Mapped,   /* mapQELDErr of the code */
    Raw,      /* the daemon's code itself */
    Refused,  /* -1 */
    Nothing,  /* 0: the step is given up and the section left as it stands */
};

struct Call {
    Op op;
    Gives gives;
};

/* Current handles of the board's writable section, fetched before a run. */
struct WritableSection {
    unsigned long long handle = 0;
    std::vector<segment_t> segments;
};

struct LayoutCase {
    const char* name;
    qeld::Section writable;
    std::vector<Call> calls;
    std::function<int(Orvane&, WritableSection&)> run;
};

qeld::Segment segmentOf(const std::string& name, uint32_t length, std::vector<qeld::Packet> packets = {}) {
    return qeld_test::segment(name, length, std::move(packets));
}

std::vector<uint8_t> temperaturePayload(uint8_t instance) {
    std::vector<uint8_t> payload = qeld_test::patternBytes(32, 40);
    payload[4] = instance;
    return payload;
}

std::vector<uint8_t> ringPayload(size_t length, uint8_t capacity, uint8_t seed) {
    std::vector<uint8_t> payload = qeld_test::patternBytes(length, seed);
    payload[0] = 0;
    payload[1] = 0;
    payload[2] = 1;
    payload[3] = capacity;
    return payload;
}

std::vector<LayoutCase> layoutCases() {
    using S = WritableSection;
    const Call addSegment{Op::AddSegment, Gives::Mapped}, append{Op::AppendPacket, Gives::Mapped};
    return {
        {"createSegmentTemplate", qeld_test::writableSection(), {addSegment},
         [](Orvane& o, S& w) {
             unsigned long long segHdl = 0;
             return o.createSegmentTemplate(w.handle, segHdl, Orvane::SEG_PE);
         }},
        {"createPacketTemplate", qeld_test::writableSection(4096, {segmentOf("PE", 263)}), {append},
         [](Orvane& o, S& w) { return o.createPacketTemplate(w.segments.at(0).handle, Orvane::PKT_POWER_EVENTS, nullptr); }},
        {"getPacketData",
         qeld_test::writableSection(4096, {segmentOf("FD", 2000, {packet(248, 1, ringPayload(1099, 5, 1)),
                                                                  packet(192, 2, qeld_test::patternBytes(16, 2)),
                                                                  packet(240, 1, temperaturePayload(0))})}),
         {{Op::GetNumPackets, Gives::Raw}, {Op::GetPackets, Gives::Mapped}, {Op::GetPayload, Gives::Mapped},
          {Op::GetPayload, Gives::Mapped}, {Op::GetPayload, Gives::Mapped}},
         [](Orvane& o, S& w) {
             std::bitset<10> salvaged;
             static unsigned char buffers[10][2048];
             unsigned char* slots[10];
             for (int i = 0; i < 10; ++i) slots[i] = buffers[i];
             return o.getPacketData(w.segments.at(0).handle, salvaged, slots, 10);
         }},
        {"checkPackets of one segment", qeld_test::writableSection(4096, {segmentOf("TH", 75, {packet(240, 1, temperaturePayload(1))})}),
         {{Op::GetNumPackets, Gives::Raw}, {Op::GetPackets, Gives::Refused}, {Op::GetPayload, Gives::Refused}, append},
         [](Orvane& o, S& w) {
             std::bitset<10> salvaged;
             return o.checkPackets(kBoard, w.segments.at(0).handle, Orvane::SEG_TH, salvaged, nullptr, 10);
         }},
        {"checkPackets of a segment list", qeld_test::writableSection(4096, {segmentOf("FD", 2949), segmentOf("SD", 10), segmentOf("PE", 263)}),
         {{Op::GetNumPackets, Gives::Raw}, append, append, {Op::GetNumPackets, Gives::Raw}, append},
         [](Orvane& o, S& w) {
             std::bitset<10> salvaged;
             return o.checkPackets(kBoard, w.segments.data(), int(w.segments.size()), salvaged, nullptr, 10);
         }},
        {"checkSegments", qeld_test::writableSection(),
         // The section's place among the container's, and its segments as
         // they stand; then each addition, with the list read again.
         {{Op::OpenContainer, Gives::Nothing}, {Op::GetNumSections, Gives::Nothing},
          {Op::GetSections, Gives::Nothing}, {Op::GetNumSegments, Gives::Nothing},
          addSegment, {Op::GetNumSegments, Gives::Raw}, {Op::GetSegments, Gives::Raw},
          addSegment, {Op::GetNumSegments, Gives::Raw}, {Op::GetSegments, Gives::Raw},
          addSegment, {Op::GetNumSegments, Gives::Raw}, {Op::GetSegments, Gives::Raw},
          addSegment, {Op::GetNumSegments, Gives::Raw}, {Op::GetSegments, Gives::Raw},
          addSegment, {Op::GetNumSegments, Gives::Raw}, {Op::GetSegments, Gives::Raw}},
         [](Orvane& o, S& w) {
             std::bitset<6> created;
             std::bitset<10> salvaged;
             static unsigned char buffers[10][2048];
             unsigned char* slots[10];
             for (int i = 0; i < 10; ++i) slots[i] = buffers[i];
             return o.checkSegments(kBoard, w.handle, w.segments.data(), int(w.segments.size()), created, salvaged,
                                    slots, 10);
         }},
    };
}

TEST_F(FaultSweep, LayoutOperationsGiveTheResultOfTheCallThatFailed) {
    for (const LayoutCase& c : layoutCases()) {
        SCOPED_TRACE(c.name);
        qeld::Container content = qeld_test::fruContainer();
        content.sections[1] = c.writable;
        auto setUp = [&](WritableSection& w) {
            install(content);
            FRUContainerProxy proxy(1, QELD_DOOR);
            w.handle = qeld_test::sectionHandle(proxy, addressOf(kBoard), 1);
            ASSERT_EQ(qeld_test::listSegments(proxy, w.handle, w.segments), 0);
            qeld::resetCalls();
        };
        WritableSection w;
        setUp(w);
        ASSERT_EQ(c.run(orvane, w), 0);
        const qeld::Container cleanContent = stored(kBoard);
        // The clean run makes exactly the calls written out.
        std::map<Op, uint64_t> expectedCounts;
        for (const Call& call : c.calls) ++expectedCounts[call.op];
        ASSERT_EQ(callsByOp(), expectedCounts);
        const bool readOnly = qeld_test::sameContent(cleanContent, content);

        for (size_t k = 1; k <= c.calls.size(); ++k)
            for (const DaemonFailure& failure : kDaemonFailures) {
                SCOPED_TRACE("call " + std::to_string(k) + " fails with " + std::to_string(failure.value()));
                setUp(w);
                qeld::injectFault(Op::Any, k, failure.value());
                const int rc = c.run(orvane, w);
                ++faultCases;
                const Gives gives = c.calls[k - 1].gives;
                EXPECT_EQ(rc, gives == Gives::Mapped    ? failure.result
                              : gives == Gives::Raw     ? failure.value()
                              : gives == Gives::Nothing ? 0
                                                        : FRU_INVALID_ARG);
                EXPECT_EQ(qeld::liveProxies(), 0);
                const qeld::Container after = stored(kBoard);
                EXPECT_TRUE(isPrefixOf(after, cleanContent)) << qeld_test::describe(after);
                if (readOnly) { EXPECT_TRUE(qeld_test::sameContent(after, content)); }

                // Run again on the handles as they now stand: it completes the same content.
                qeld::clearFaults();
                FRUContainerProxy proxy(1, QELD_DOOR);
                w.handle = qeld_test::sectionHandle(proxy, addressOf(kBoard), 1);
                ASSERT_EQ(qeld_test::listSegments(proxy, w.handle, w.segments), 0);
                EXPECT_EQ(c.run(orvane, w), 0) << "a clean retry";
                EXPECT_TRUE(qeld_test::sameContent(stored(kBoard), cleanContent));
                if (HasFailure()) return;
            }
    }
    std::printf("layout operation fault cases: %llu\n", (unsigned long long)faultCases);
}

} // namespace
