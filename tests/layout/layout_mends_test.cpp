// The rebuild of an outdated "FD" under failing daemon calls: no single
// failing call loses a record the old "FD" held, the container stays
// listed and readable, and a clean enumeration afterwards puts every record
// in its new segment byte for byte.
#include <algorithm>

#include "layout_fixture.h"

using namespace layout_test;

namespace {

/* A record the old "FD" holds and the segment it belongs in afterwards. */
struct Home {
    std::string segment;
    qeld::Packet record;
};

/* A container with an outdated "FD" and where its records must end up. */
struct Scenario {
    const char* name;
    ContainerInfo_t ci;
    qeld::Section writable;
    std::vector<qeld::Packet> oldRecords;     // what the old "FD" holds
    std::vector<std::string> finalSegments;  // names, any order
    std::vector<Home> homes;
};

/* Every standard record, in slot order, so that a rollback restores the
 * old "FD" exactly as it was stored. */
std::vector<qeld::Packet> oldFDRecords() {
    return {recordPacket(kInstallation, 1), recordPacket(kPowerEvents, 2), recordPacket(kPowerSummary, 3),
            recordPacket(kTemperature0, 4), recordPacket(kSoftErrors, 5), recordPacket(kEcoCurrent, 6)};
}

/* Kind 8; the old "FD" is alone, so every new segment is created. */
Scenario fdAlone() {
    const std::vector<qeld::Packet> records = oldFDRecords();
    return {"FD alone",
            fru(8),
            qeld_test::writableSection(4096, {segmentOf("FD", 2000, records)}),
            records,
            {"FD", "PE", "PS", "TH", "CB"},
            {{"FD", records[0]}, {"PE", records[1]}, {"PS", records[2]}, {"TH", records[3]}, {"FD", records[4]},
             {"FD", records[5]}}};
}

/* Kind 0; "PE" and "TH" exist, "TH" with a record of its own, which counts. */
Scenario fdBesideOldSegments() {
    const std::vector<qeld::Packet> records = oldFDRecords();
    const qeld::Packet ownTemperature = recordPacket(kTemperature0, 9);
    return {"FD beside PE and TH",
            fru(0),
            qeld_test::writableSection(4096, {segmentOf("PE", 263), segmentOf("TH", 40, {ownTemperature}),
                                              segmentOf("FD", 2000, records)}),
            records,
            {"FD", "PE", "PS", "TH", "FE"},
            {{"FD", records[0]}, {"PE", records[1]}, {"PS", records[2]}, {"TH", ownTemperature},
             {"FD", records[4]}, {"FD", records[5]}}};
}

bool samePacket(const qeld::Packet& a, const qeld::Packet& b) {
    return std::memcmp(a.tag.bytes, b.tag.bytes, sizeof a.tag.bytes) == 0 && a.payload == b.payload;
}

bool sameRecordKind(const qeld::Packet& a, const qeld::Packet& b) {
    const bool temperature = a.payload.size() == 32 && std::memcmp(a.tag.bytes, tagOf(3).bytes, 8) == 0;
    return std::memcmp(a.tag.bytes, b.tag.bytes, sizeof a.tag.bytes) == 0 &&
           (!temperature || a.payload[4] == b.payload[4]);
}

/* Each record that must survive still exists, byte for byte, somewhere (an
 * old record whose segment holds one of its own is not among them). */
void expectNoRecordLost(const Scenario& s, const qeld::Section& section) {
    for (const Home& home : s.homes) {
        const qeld::Packet& record = home.record;
        bool found = false;
        for (const qeld::Segment& seg : section.segments)
            for (const qeld::Packet& packet : seg.packets) found = found || samePacket(packet, record);
        EXPECT_TRUE(found) << "lost the record of tag byte 0 " << int(record.tag.bytes[0]) << ", length "
                           << record.payload.size();
    }
}

/* The standard layout, each record once in its home, "FD" at its current length. */
void expectRecordsAtHome(const Scenario& s, const qeld::Section& section) {
    std::vector<std::string> names;
    for (const qeld::Segment& seg : section.segments) names.push_back(seg.name);
    std::sort(names.begin(), names.end());
    std::vector<std::string> wanted = s.finalSegments;
    std::sort(wanted.begin(), wanted.end());
    EXPECT_EQ(names, wanted);
    const qeld::Segment* fd = findSegment(section, "FD");
    ASSERT_NE(fd, nullptr);
    EXPECT_EQ(fd->length, 2949u);
    for (const Home& home : s.homes) {
        const qeld::Segment* seg = findSegment(section, home.segment);
        ASSERT_NE(seg, nullptr) << home.segment;
        int copies = 0;
        for (const qeld::Packet& packet : seg->packets)
            if (sameRecordKind(packet, home.record)) {
                ++copies;
                EXPECT_TRUE(samePacket(packet, home.record)) << "record changed in " << home.segment;
            }
        EXPECT_EQ(copies, 1) << home.segment;
    }
}

class FDRebuildUnderFailure : public LayoutFixture {
protected:
    int enumerate(const Scenario& s) {
        unsigned long long handle = 0;
        return orvane.getPacketHandle(s.ci, "ManR", "SD", 0, handle);
    }
    /* After a failed or partial first enumeration: a clean one completes it. */
    void expectCleanEnumerationCompletes(const Scenario& s) {
        qeld::clearFaults();
        orvane.refreshContainerCache(s.ci);
        ASSERT_EQ(enumerate(s), 0);
        expectRecordsAtHome(s, stored(s.ci).sections.at(1));
    }
};

struct InjectedCase {
    const char* what;
    Scenario (*scenario)();
    qeld::Op op;
    uint64_t nth;
    bool unchanged;  // the first enumeration leaves the container as it was
};

TEST_F(FDRebuildUnderFailure, EachFailingStepKeepsEveryRecord) {
    const InjectedCase cases[] = {
        {"salvage read of the old FD", fdAlone, qeld::Op::GetPayload, 1, true},
        {"salvage read of the old FD", fdBesideOldSegments, qeld::Op::GetPayload, 6, true},
        {"salvage listing of the old FD", fdAlone, qeld::Op::GetPackets, 2, true},
        {"completion of the existing PE", fdBesideOldSegments, qeld::Op::AppendPacket, 1, true},
        {"deletion of the old FD", fdAlone, qeld::Op::DeleteSegment, 1, true},
        {"restore of InstallationR into the new FD", fdAlone, qeld::Op::AppendPacket, 1, false},
        {"restore of Soft_ErrorsR into the new FD", fdAlone, qeld::Op::AppendPacket, 2, false},
        {"restore of ECO_CurrentR into the new FD", fdAlone, qeld::Op::AppendPacket, 3, false},
        {"restore of Power_EventsR into the new PE", fdAlone, qeld::Op::AppendPacket, 4, false},
        {"addition of FD", fdAlone, qeld::Op::AddSegment, 1, true},
        {"addition of PE", fdAlone, qeld::Op::AddSegment, 2, true},
        {"addition of PS", fdAlone, qeld::Op::AddSegment, 3, true},
        {"addition of TH", fdAlone, qeld::Op::AddSegment, 4, true},
        {"addition of CB", fdAlone, qeld::Op::AddSegment, 5, false},
        {"addition of PS", fdBesideOldSegments, qeld::Op::AddSegment, 2, false},
        {"addition of FE", fdBesideOldSegments, qeld::Op::AddSegment, 3, false},
    };
    for (const InjectedCase& c : cases) {
        const Scenario s = c.scenario();
        SCOPED_TRACE(std::string(s.name) + ": " + c.what);
        installFru(s.ci, s.writable);
        const qeld::Container before = stored(s.ci);
        qeld::injectFault(c.op, c.nth, QELD_WRITE_SEEPROM_FAILED);
        EXPECT_EQ(enumerate(s), 0);
        EXPECT_TRUE(cached(s.ci));
        const qeld::Container after = stored(s.ci);
        if (c.unchanged) {
            EXPECT_SAME_CONTENT(before, after);
        }
        expectNoRecordLost(s, after.sections.at(1));
        expectCleanEnumerationCompletes(s);
    }
}

TEST_F(FDRebuildUnderFailure, AnOldFDThatCannotBeReadIsListedAsItStands) {
    const Scenario s = fdAlone();
    installFru(s.ci, s.writable);
    qeld::injectFault(qeld::Op::GetPayload, 1, QELD_READ_SEEPROM_FAILED);
    unsigned long long handle = 0;
    ASSERT_EQ(orvane.getPacketHandle(s.ci, "Power_EventsR", "FD", 0, handle), 0);
    FRUContainerProxy proxy(1, QELD_DOOR);
    EXPECT_EQ(handle, qeld_test::packetHandle(proxy, addressOf(s.ci), 1, 0, 1));
    unsigned long long fromPE = 0;
    EXPECT_EQ(orvane.getPacketHandle(s.ci, "Power_EventsR", "PE", 0, fromPE), 0) << "falls back to the old FD";
    EXPECT_EQ(fromPE, handle);
}

TEST_F(FDRebuildUnderFailure, AFailedRestoreIntoTheNewFDIsMadeGoodInTheSameEnumeration) {
    for (uint64_t nth : {1, 2, 3}) {
        SCOPED_TRACE(nth);
        const Scenario s = fdAlone();
        installFru(s.ci, s.writable);
        qeld::injectFault(qeld::Op::AppendPacket, nth, QELD_WRITE_SEEPROM_FAILED);
        ASSERT_EQ(enumerate(s), 0);
        expectRecordsAtHome(s, stored(s.ci).sections.at(1));
        qeld::clearFaults();
    }
}

TEST_F(FDRebuildUnderFailure, AnFDThatNoLongerFitsIsPutBackWithEveryRecord) {
    // 2949 bytes do not fit beside PE, PS and TH where the old 2000 did.
    Scenario s = fdAlone();
    s.ci = fru(3);
    s.writable = qeld_test::writableSection(
        3000, {segmentOf("PE", 263), segmentOf("PS", 23), segmentOf("TH", 40), segmentOf("FD", 2000, s.oldRecords)});
    installFru(s.ci, s.writable);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) orvane.refreshContainerCache(s.ci);
        EXPECT_EQ(enumerate(s), 0);
        EXPECT_TRUE(cached(s.ci));
        qeld::resetCalls();
        FruPowerEventRec events[50];
        int count = 50;
        EXPECT_EQ(orvane.getPowerEventRecS(s.ci, events, count), 0) << "read from the old FD";
        EXPECT_EQ(qeld::calls(qeld::Op::AddSegment) + qeld::calls(qeld::Op::DeleteSegment), 0u)
            << "an unfinishable layout is not tried again on every call";
        const qeld::Section section = stored(s.ci).sections.at(1);
        const qeld::Segment* fd = findSegment(section, "FD");
        ASSERT_NE(fd, nullptr);
        EXPECT_EQ(fd->length, 2000u);
        EXPECT_EQ(fd->packets.size(), s.oldRecords.size());
        for (size_t i = 0; i < s.oldRecords.size() && i < fd->packets.size(); ++i)
            EXPECT_TRUE(samePacket(fd->packets[i], s.oldRecords[i])) << i;
    }
}

TEST_F(FDRebuildUnderFailure, AnFDLargerThanTheNewLayoutIsPutBackInPlaceOfTheSegmentsJustAdded) {
    // After the old FD is deleted, FD, PE and PS are added and TH is refused;
    // the old FD fits again only once PE and PS are gone.
    struct Case {
        const char* name;
        uint32_t capacity, oldLength;
        bool injected;
    };
    for (const Case& c : {Case{"TH refused for want of space", 3240, 3240, false},
                          Case{"TH refused by an injected fault", 4100, 4000, true}}) {
        SCOPED_TRACE(c.name);
        Scenario s = fdAlone();
        s.ci = fru(3);
        s.writable = qeld_test::writableSection(c.capacity, {segmentOf("FD", c.oldLength, s.oldRecords)});
        installFru(s.ci, s.writable);
        if (c.injected) qeld::injectFault(qeld::Op::AddSegment, 4, QELD_NO_SPACE);
        EXPECT_EQ(enumerate(s), 0);
        const qeld::Section section = stored(s.ci).sections.at(1);
        ASSERT_EQ(section.segments.size(), 1u) << qeld_test::describe(stored(s.ci));
        const qeld::Segment& fd = section.segments[0];
        EXPECT_EQ(fd.name, "FD");
        EXPECT_EQ(fd.length, c.oldLength);
        ASSERT_EQ(fd.packets.size(), s.oldRecords.size());
        for (const qeld::Packet& record : s.oldRecords) {
            bool found = false;
            for (const qeld::Packet& kept : fd.packets) found = found || samePacket(kept, record);
            EXPECT_TRUE(found);
        }
        qeld::clearFaults();
    }
}

TEST_F(FDRebuildUnderFailure, AFailedReappendDuringTheRollbackStillPutsBackEveryRecord) {
    // FD, PE and PS fit where the old FD stood, TH does not: every append of
    // a clean run (the restores, then the re-appends into the old FD) fails
    // once in turn.
    Scenario s = fdAlone();
    s.ci = fru(3);
    s.writable = qeld_test::writableSection(3240, {segmentOf("FD", 3240, s.oldRecords)});
    installFru(s.ci, s.writable);
    qeld::resetCalls();
    ASSERT_EQ(enumerate(s), 0);
    const uint64_t appends = qeld::calls(qeld::Op::AppendPacket);
    ASSERT_GE(appends, s.oldRecords.size());
    for (uint64_t nth = 1; nth <= appends; ++nth) {
        SCOPED_TRACE(nth);
        installFru(s.ci, s.writable);
        qeld::injectFault(qeld::Op::AppendPacket, nth, QELD_WRITE_SEEPROM_FAILED);
        EXPECT_EQ(enumerate(s), 0);
        // A rollback cut short leaves the journal, from which the next
        // enumeration puts the old FD back whole.
        qeld::clearFaults();
        orvane.refreshContainerCache(s.ci);
        EXPECT_EQ(enumerate(s), 0);
        EXPECT_SAME_SECTION(s.writable, stored(s.ci).sections.at(1));
    }
}

TEST_F(FDRebuildUnderFailure, AFailedRestoreIsMadeGoodWhenTheKindSegmentDoesNotFit) {
    // Kind 0 beside an empty PE: FD to TH fit, FE does not; FE holds no record
    // on this container, so the migration stands without it.
    const std::vector<qeld::Packet> records = oldFDRecords();
    const Scenario s = {"FE refused for want of space",
                        fru(0),
                        qeld_test::writableSection(3589, {segmentOf("PE", 263), segmentOf("FD", 1869, records)}),
                        records,
                        {"FD", "PE", "PS", "TH"},
                        {{"FD", records[0]}, {"PE", records[1]}, {"PS", records[2]}, {"TH", records[3]},
                         {"FD", records[4]}, {"FD", records[5]}}};
    struct Case {
        const char* restore;
        uint64_t nth;  // Power_EventsR is appended to the existing PE first
    };
    for (const Case& c : {Case{"InstallationR into FD", 2}, Case{"Soft_ErrorsR into FD", 3},
                          Case{"ECO_CurrentR into FD", 4}, Case{"Power_SummaryR into PS", 5},
                          Case{"Temperature_HistoryR into TH", 6}}) {
        SCOPED_TRACE(c.restore);
        installFru(s.ci, s.writable);
        qeld::injectFault(qeld::Op::AppendPacket, c.nth, QELD_WRITE_SEEPROM_FAILED);
        EXPECT_EQ(enumerate(s), 0);
        qeld::clearFaults();
        orvane.refreshContainerCache(s.ci);
        EXPECT_EQ(enumerate(s), 0);
        expectRecordsAtHome(s, stored(s.ci).sections.at(1));
        qeld::clearFaults();
    }
}

/* Every call of the enumeration failing in turn, then a clean enumeration. */
TEST_F(FDRebuildUnderFailure, NoSingleFailingCallLosesARecord) {
    for (Scenario (*make)() : {fdAlone, fdBesideOldSegments}) {
        const Scenario s = make();
        SCOPED_TRACE(s.name);
        installFru(s.ci, s.writable);
        qeld::resetCalls();
        ASSERT_EQ(enumerate(s), 0);
        const uint64_t calls = qeld::calls(qeld::Op::Any);
        for (uint64_t nth = 1; nth <= calls; ++nth) {
            SCOPED_TRACE(nth);
            installFru(s.ci, s.writable);
            qeld::injectFault(qeld::Op::Any, nth, QELD_WRITE_SEEPROM_FAILED);
            const int rc = enumerate(s);
            EXPECT_TRUE(rc == 0 || rc == FRU_PACKET_NOT_FOUND) << rc;
            expectNoRecordLost(s, stored(s.ci).sections.at(1));
            expectCleanEnumerationCompletes(s);
            if (HasFailure()) break;
        }
    }
}

} // namespace
