// Standard segments: the templates, and the check that adds missing segments
// and rebuilds an "FD" of an older length.
#include "layout_fixture.h"

using namespace layout_test;

namespace {

// Runs checkSegments and createSegmentTemplate against a stored one-section container, then
// compares what they report with what was actually stored. A test installs a section, optionally
// injects a fault, calls check(), and reads the container back through stored(ci). The handle,
// segment list, result bits and salvage buffers are fixture members, so a test can inspect them
// after the call. Installation must come first, because it sets ci, from which check() takes the
// handle and list.
class SegmentCheck : public LayoutFixture {
protected:
    // Resetting the call counts last keeps the installation's own daemon calls out of the counts a
    // test asserts.
    void installSection(uint8_t kind, std::vector<qeld::Segment> segments, uint32_t capacity = 4096) {
        ci = fru(kind);
        install(ci, qeld::Container{{qeld_test::writableSection(capacity, std::move(segments))}});
        qeld::resetCalls();
    }
    // Handle and list are fetched anew on each run, so a test that installs several sections in a
    // loop never passes on those of an earlier one. An empty section gives a count of 0.
    int check() {
        secHdl = sectionHandle(ci, 0);
        segs = segmentList(ci, 0);
        return orvane.checkSegments(ci, secHdl, segs.data(), int(segs.size()), created, salvaged, buffers.slots, 10);
    }
    std::vector<std::string> storedNames() {
        std::vector<std::string> names;
        const qeld::Container content = stored(ci);
        for (const qeld::Segment& seg : content.sections.at(0).segments) names.push_back(seg.name);
        return names;
    }

    ContainerInfo_t ci{};
    unsigned long long secHdl = 0;
    std::vector<segment_t> segs;
    // Both sets start with every bit on, so a test that finds them empty shows that checkSegments
    // cleared them.
    std::bitset<6> created{0x3F};
    std::bitset<10> salvaged{0x3FF};
    SalvageBuffers buffers;
};

TEST_F(SegmentCheck, TemplatesAddTheStandardSegments) {
    const qeld::Segment expected[] = {segmentOf("FD", 2949), segmentOf("PE", 263), segmentOf("PS", 23),
                                      segmentOf("TH", 40),   segmentOf("CB", 145), segmentOf("FE", 316)};
    installSection(3, {});
    unsigned long long sec = sectionHandle(ci, 0);
    // The index is both the template number and the expected position, since each new segment goes
    // after the ones already there. The six lengths add up to 3736, within the 4096 capacity.
    for (int seg = 0; seg < 6; ++seg) {
        unsigned long long segHdl = 0;
        ASSERT_EQ(orvane.createSegmentTemplate(sec, segHdl, Orvane::DFRUSegment(seg)), 0);
        EXPECT_EQ(sec, sectionHandle(ci, 0)) << "the section handle is the one the daemon returned";
        EXPECT_EQ(segHdl, segmentHandle(ci, 0, size_t(seg)));
    }
    EXPECT_SAME_SECTION(qeld_test::writableSection(4096, {std::begin(expected), std::end(expected)}),
                        stored(ci).sections.at(0));
}

TEST_F(SegmentCheck, TemplateFailuresAddNothing) {
    installSection(3, {segmentOf("PE", 263)}, 300);
    unsigned long long sec = sectionHandle(ci, 0);
    // Starts nonzero so that the zero expected below must have been written by a refused call.
    unsigned long long segHdl = 7;
    // 6 is one past the last template, FE at 5.
    EXPECT_EQ(orvane.createSegmentTemplate(sec, segHdl, Orvane::DFRUSegment(6)), 22);
    // A second PE would not fit either (263 + 263 = 526, over 300), so this also shows that a
    // duplicate is reported ahead of a lack of space.
    EXPECT_EQ(orvane.createSegmentTemplate(sec, segHdl, Orvane::SEG_PE), FRU_SEGMENT_EXISTS);
    EXPECT_EQ(orvane.createSegmentTemplate(sec, segHdl, Orvane::SEG_FD), FRU_NO_SPACE);
    EXPECT_EQ(segHdl, 0u);
    EXPECT_EQ(storedNames(), std::vector<std::string>{"PE"});
}

struct LayoutCase {
    uint8_t kind;
    std::vector<std::string> names;
    // Bit n stands for template n, in the order FD, PE, PS, TH, CB, FE. Kind 0 gets all but CB,
    // bit 4, hence 0x2F.
    unsigned long createdBits;
};

TEST_F(SegmentCheck, AnEmptySectionReceivesTheSegmentsOfItsKind) {
    const LayoutCase cases[] = {
        {0, {"FD", "PE", "PS", "TH", "FE"}, 0x2F},
        {8, {"FD", "PE", "PS", "TH", "CB"}, 0x1F},
        {9, {"FD", "PE", "PS", "TH", "CB"}, 0x1F},
        {3, {"FD", "PE", "PS", "TH"}, 0x0F},
    };
    for (const LayoutCase& c : cases) {
        SCOPED_TRACE(int(c.kind));
        installSection(c.kind, {});
        ASSERT_EQ(check(), 0);
        EXPECT_EQ(storedNames(), c.names);
        EXPECT_EQ(created.to_ulong(), c.createdBits);
        EXPECT_TRUE(salvaged.none());
        EXPECT_EQ(qeld::calls(qeld::Op::AppendPacket), 0u) << "nothing is restored";
    }
}

// The extra SD in front is tolerated, and a kind 0 section counts as complete without CB.
TEST_F(SegmentCheck, ACompleteSectionIsLeftUnchanged) {
    installSection(0, {segmentOf("SD", 50), segmentOf("FD", 2949), segmentOf("PE", 263), segmentOf("PS", 23),
                       segmentOf("TH", 40), segmentOf("FE", 316)});
    const qeld::Container before = stored(ci);
    ASSERT_EQ(check(), 0);
    EXPECT_TRUE(created.none());
    EXPECT_TRUE(salvaged.none());
    EXPECT_SAME_CONTENT(before, stored(ci));
}

TEST_F(SegmentCheck, AnOutdatedFDIsRebuiltAndItsRecordsGoWhereTheyBelong) {
    installSection(3, {segmentOf("PS", 23), segmentOf("TH", 40),
                       segmentOf("FD", 2000, {recordPacket(kInstallation, 1), recordPacket(kPowerEvents, 2),
                                              recordPacket(kSoftErrors, 3)})});
    ASSERT_EQ(check(), 0);
    // Bits 0 and 1: FD was rebuilt and the missing PE added, while PS and TH were already there.
    EXPECT_EQ(created.to_ulong(), 0x03u);
    EXPECT_EQ(salvaged.to_ulong(), (1u << 0) | (1u << 1) | (1u << 8));
    // The survivors keep their order and the new segments follow. The power events record moves
    // from FD to PE, and the other two return to the new FD. Keeping the old FD would not leave
    // room: 2000 + 23 + 40 + 2949 is 5012, over 4096.
    EXPECT_SAME_SECTION(
        qeld_test::writableSection(
            4096, {segmentOf("PS", 23), segmentOf("TH", 40), // templates are packet check's
                   segmentOf("FD", 2949, {recordPacket(kInstallation, 1), recordPacket(kSoftErrors, 3)}),
                   segmentOf("PE", 263, {recordPacket(kPowerEvents, 2)})}),
        stored(ci).sections.at(0));
}

TEST_F(SegmentCheck, ARefusedDeletionLeavesTheSectionAsItWas) {
    // A segment added beside the old FD could take the room the new one needs.
    const qeld::Segment oldFD = segmentOf("FD", 2000, {recordPacket(kInstallation, 1), recordPacket(kPowerEvents, 2)});
    installSection(3, {oldFD, segmentOf("PS", 23), segmentOf("TH", 40)});
    qeld::injectFault(qeld::Op::DeleteSegment, 1, QELD_WRITE_SEEPROM_FAILED);
    ASSERT_EQ(check(), 0);
    // Not even the missing PE is added, although the check returns 0.
    EXPECT_TRUE(created.none());
    EXPECT_SAME_SECTION(qeld_test::writableSection(4096, {oldFD, segmentOf("PS", 23), segmentOf("TH", 40)}),
                        stored(ci).sections.at(0));
}

// One row makes the nth call of op fail during the salvage. Failing the third payload read, for
// example, leaves the first two records in their slots.
struct CutShortSalvage {
    const char* what;
    qeld::Op op;
    uint64_t nth;
    std::vector<int> kept; /* the slots salvaged before the failure */
};

TEST_F(SegmentCheck, ASalvageCutShortKeepsWhatItSalvagedAndTheOldFD) {
    const qeld::Segment oldFD = segmentOf("FD", 2000, {recordPacket(kInstallation, 1), recordPacket(kPowerEvents, 2),
                                                       recordPacket(kSoftErrors, 3)});
    const CutShortSalvage cases[] = {
        {"count of the old FD's packets", qeld::Op::GetNumPackets, 1, {}},
        {"listing of the old FD's packets", qeld::Op::GetPackets, 1, {}},
        {"read of the first payload", qeld::Op::GetPayload, 1, {}},
        {"read of the third payload", qeld::Op::GetPayload, 3, {kInstallation, kPowerEvents}},
    };
    for (const CutShortSalvage& c : cases) {
        SCOPED_TRACE(c.what);
        installSection(3, {oldFD, segmentOf("PS", 23), segmentOf("TH", 40)});
        // The buffers outlive a case, so without this, bytes salvaged in one case could satisfy
        // the comparison in a later one.
        std::memset(buffers.bytes, 0, sizeof buffers.bytes);
        qeld::injectFault(c.op, c.nth, QELD_READ_SEEPROM_FAILED);
        ASSERT_EQ(check(), 0) << "not reported";
        std::bitset<10> expected;
        for (int slot : c.kept) {
            expected.set(size_t(slot));
            // The second argument repeats the number given to recordPacket for that slot above: 1
            // for installation, 2 for power events.
            EXPECT_EQ(buffers.of(slot), recordPayload(slot, uint8_t(slot == kInstallation ? 1 : 2))) << slot;
        }
        EXPECT_EQ(salvaged, expected);
        EXPECT_TRUE(created.none());
        // The old FD must survive a partial salvage, as it still holds the records that were not
        // read.
        EXPECT_SAME_SECTION(qeld_test::writableSection(4096, {oldFD, segmentOf("PS", 23), segmentOf("TH", 40)}),
                            stored(ci).sections.at(0));
        qeld::clearFaults();
    }
}

// The list is built by hand and passed directly, because check() would replace it with the stored
// one. Its first FD entry claims length 2000 and the last has the current 2949, so acting on the
// first would show up as salvage or deletion calls.
TEST_F(SegmentCheck, OnlyTheLastFDEntryIsExamined) {
    installSection(3, {segmentOf("FD", 2949), segmentOf("PE", 263), segmentOf("PS", 23), segmentOf("TH", 40)});
    secHdl = sectionHandle(ci, 0);
    segs = segmentList(ci, 0);
    segment_t outdatedFirst = segs[0];
    outdatedFirst.length = 2000;
    segs.insert(segs.begin(), outdatedFirst);
    ASSERT_EQ(orvane.checkSegments(ci, secHdl, segs.data(), int(segs.size()), created, salvaged, buffers.slots, 10),
              0);
    EXPECT_EQ(qeld::calls(qeld::Op::GetNumPackets), 0u) << "nothing salvaged";
    EXPECT_EQ(qeld::calls(qeld::Op::DeleteSegment), 0u);
}

TEST_F(SegmentCheck, AFailedCoreAdditionReturnsAtOnce) {
    installSection(8, {segmentOf("SD", 50)});
    // The first addition is FD and the second PE, so only FD, bit 0, is in place when the check
    // gives up.
    qeld::injectFault(qeld::Op::AddSegment, 2, QELD_NO_SPACE);
    EXPECT_EQ(check(), FRU_NO_SPACE);
    EXPECT_EQ(created.to_ulong(), 0x01u);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"SD", "FD"}));
    EXPECT_EQ(qeld::calls(qeld::Op::AddSegment), 2u) << "PS, TH and CB are not tried";
}

TEST_F(SegmentCheck, AFailedKindSegmentIsReportedAtTheEnd) {
    installSection(0, {});
    // The fifth addition is FE, the segment specific to kind 0. The four core segments before it
    // stay stored and keep their bits, 0x0F, even though the check returns an error.
    qeld::injectFault(qeld::Op::AddSegment, 5, QELD_NO_SPACE);
    EXPECT_EQ(check(), FRU_NO_SPACE);
    EXPECT_EQ(created.to_ulong(), 0x0Fu);
    EXPECT_EQ(storedNames(), (std::vector<std::string>{"FD", "PE", "PS", "TH"}));
}

} // namespace
