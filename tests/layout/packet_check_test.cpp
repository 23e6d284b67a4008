// Standard packets: their initial payloads, appends from salvaged bytes, and
// the completion of a segment or a segment list with what it lacks.
#include <fstream>
#include <functional>

#include "layout_fixture.h"
#include "migration_scenario.h"

using namespace layout_test;

namespace {

// Each test installs one container, looks up a segment handle, calls the library and compares what
// the store then holds. ci is filled by installSection, so the other helpers depend on that call
// having come first.
class PacketCheck : public LayoutFixture {
protected:
    /* One writable section holding `segments`, for a FRU of this kind. */
    void installSection(uint8_t kind, std::vector<qeld::Segment> segments) {
        ci = fru(kind);
        install(ci, qeld::Container{{qeld_test::writableSection(4096, std::move(segments))}});
        // Calls made by the installation must not count, as later expectations on call numbers are
        // about the check under test.
        qeld::resetCalls();
    }
    // The reference points into the member content, which the next call replaces; finish with one
    // segment before asking for another. at() throws when the section or segment does not exist.
    const qeld::Segment& storedSegment(size_t segment) {
        content = stored(ci);
        return content.sections.at(0).segments.at(segment);
    }
    // The bytes and the bit belong together: the bit tells the library that the slot's buffer
    // holds something to use. A slot of 10 or more makes set() throw.
    void salvage(int slot, const Bytes& payload) {
        buffers.put(slot, payload);
        salvaged.set(size_t(slot));
    }

    ContainerInfo_t ci{};
    qeld::Container content;
    // installSection leaves these bits alone, so a test that runs several cases on one fixture has
    // to reset them itself.
    std::bitset<10> salvaged;
    SalvageBuffers buffers;
};

// A null pointer in place of salvaged bytes asks for the initial payload. The section is installed
// anew for each of the ten slots, so the packet compared is the one packet of the segment and no
// earlier slot has used its space.
TEST_F(PacketCheck, FreshPacketsCarryTheirInitialPayloads) {
    for (int slot = 0; slot < 10; ++slot) {
        SCOPED_TRACE(slot);
        installSection(3, {segmentOf("FD", 2949)});
        unsigned long long segHdl = segmentHandle(ci, 0, 0);
        ASSERT_EQ(orvane.createPacketTemplate(segHdl, Orvane::DFRUPacket(slot), nullptr), 0);
        EXPECT_SAME_SECTION(qeld_test::writableSection(4096, {segmentOf("FD", 2949, {freshPacket(slot)})}),
                            stored(ci).sections.at(0));
        // An append changes the segment's handle, so the call has to write the new one back
        // through segHdl. Looking the handle up again afterwards shows whether it did.
        EXPECT_EQ(segHdl, segmentHandle(ci, 0, 0)) << "the segment handle is the one the daemon returned";
    }
}

// Overwrites the first four bytes, the ring's control block, and keeps seeded bytes after it, so a
// replaced payload can be told from a kept one. Values 4, 3, 5, 5 describe a full ring: the oldest
// entry is at 4, and the last is at (4 + 5 - 1) % 5 = 3.
Bytes withControlBlock(int slot, uint8_t first, uint8_t last, uint8_t count, uint8_t capacity) {
    Bytes payload = recordPayload(slot, 60);
    payload[0] = first;
    payload[1] = last;
    payload[2] = count;
    payload[3] = capacity;
    return payload;
}

// One salvaged payload offered for a slot, and the payload the segment must hold afterwards: the
// same bytes, a corrected copy or the fresh payload.
struct SalvagedAppend {
    const char* what;
    int slot;
    Bytes salvaged;
    Bytes stored;
};

// Rings are judged by their control block: a capacity of 49 is not the power event ring's, a count
// of 6 exceeds a capacity of 5, and a first index of 20 lies outside 0 to 19. Byte 4 of a
// temperature packet is its instance, and instance 0 is slot 3, so slot 5 must carry 5 - 3 = 2;
// the wrong 0 is corrected and the other bytes are kept.
TEST_F(PacketCheck, SalvagedBytesAreTakenWhenSoundAndReplacedByAFreshPacketOtherwise) {
    Bytes temperature = recordPayload(5, 61);
    temperature[4] = 0;
    Bytes corrected = temperature;
    corrected[4] = 2;
    const SalvagedAppend cases[] = {
        {"sound power event ring", kPowerEvents, recordPayload(kPowerEvents, 1), recordPayload(kPowerEvents, 1)},
        {"full installation ring", kInstallation, withControlBlock(0, 4, 3, 5, 5), withControlBlock(0, 4, 3, 5, 5)},
        {"soft error ring", kSoftErrors, recordPayload(kSoftErrors, 2), recordPayload(kSoftErrors, 2)},
        {"ring of the wrong capacity", kPowerEvents, withControlBlock(1, 0, 0, 0, 49), freshPayload(kPowerEvents)},
        {"count above capacity", kInstallation, withControlBlock(0, 0, 0, 6, 5), freshPayload(kInstallation)},
        {"first out of range", kSoftErrors, withControlBlock(8, 20, 0, 0, 20), freshPayload(kSoftErrors)},
        {"power summary as it is", kPowerSummary, recordPayload(kPowerSummary, 3), recordPayload(kPowerSummary, 3)},
        {"ECO record as it is", kEcoCurrent, recordPayload(kEcoCurrent, 4), recordPayload(kEcoCurrent, 4)},
        {"temperature instance corrected", 5, temperature, corrected},
    };
    for (const SalvagedAppend& c : cases) {
        SCOPED_TRACE(c.what);
        installSection(3, {segmentOf("FD", 2949)});
        unsigned long long segHdl = segmentHandle(ci, 0, 0);
        // The case table is const, while the call takes a pointer to writable bytes, so it gets a
        // copy.
        Bytes salvagedBytes = c.salvaged;
        ASSERT_EQ(orvane.createPacketTemplate(segHdl, Orvane::DFRUPacket(c.slot), salvagedBytes.data()), 0);
        const qeld::Segment& seg = storedSegment(0);
        ASSERT_EQ(seg.packets.size(), 1u);
        EXPECT_EQ(seg.packets[0].payload, c.stored);
    }
}

// Ten bytes cannot hold the power summary packet. The caller must see the library's own code, and
// the segment must stay empty, with no partial packet.
TEST_F(PacketCheck, ARefusedAppendReturnsTheMappedCode) {
    installSection(3, {segmentOf("PS", 10)});
    unsigned long long segHdl = segmentHandle(ci, 0, 0);
    EXPECT_EQ(orvane.createPacketTemplate(segHdl, Orvane::PKT_POWER_SUMMARY, nullptr), FRU_NO_SPACE);
    EXPECT_TRUE(storedSegment(0).packets.empty());
}

// A segment's content before the check, the slots with salvaged bytes, and its content after. The
// order in expected matters: packets already there keep their place and new ones follow in the
// order they are appended.
struct SegmentCase {
    const char* what;
    uint8_t kind;
    const char* name;
    std::vector<qeld::Packet> existing;
    std::vector<int> salvagedSlots;  // their buffers hold recordPayload(slot, 70 + slot)
    std::vector<qeld::Packet> expected;
};

// The seed has to match the one the test uses when it fills the salvage buffers: slot 1 gives 71
// in both places.
qeld::Packet salvagedPacket(int slot) { return recordPacket(slot, uint8_t(70 + slot)); }

// What is missing depends on the segment and, for CB, on the kind of FRU: kind 8 takes slots 4 to
// 7, kind 9 takes 4 and 5, and kind 3 takes none. The ECO record is not required: it is added when
// salvaged, but no fresh one is made without salvage.
TEST_F(PacketCheck, EachSegmentReceivesTheStandardPacketsItLacks) {
    Bytes instanceZeroInCB = recordPayload(kTemperature0, 5);
    const SegmentCase cases[] = {
        {"present packet untouched despite salvage", 3, "PE", {recordPacket(kPowerEvents, 1)}, {kPowerEvents},
         {recordPacket(kPowerEvents, 1)}},
        {"empty PE from salvage", 3, "PE", {}, {kPowerEvents}, {salvagedPacket(kPowerEvents)}},
        {"empty PS from salvage", 3, "PS", {}, {kPowerSummary}, {salvagedPacket(kPowerSummary)}},
        {"TH with only instance 1", 3, "TH", {recordPacket(4, 2)}, {}, {recordPacket(4, 2), freshPacket(3)}},
        {"CB of kind 8", 8, "CB", {}, {}, {freshPacket(4), freshPacket(5), freshPacket(6), freshPacket(7)}},
        {"CB of kind 9, instance 0 counts for nothing", 9, "CB", {packetOf(3, instanceZeroInCB)}, {},
         {packetOf(3, instanceZeroInCB), freshPacket(4), freshPacket(5)}},
        {"CB of another kind", 3, "CB", {}, {}, {}},
        {"FE always fresh", 0, "FE", {}, {kPowerEvents, kPowerSummary, kTemperature0},
         {freshPacket(kPowerEvents), freshPacket(kPowerSummary), freshPacket(kTemperature0)}},
        {"FD without salvage", 3, "FD", {}, {}, {freshPacket(kInstallation), freshPacket(kSoftErrors)}},
        {"FD from salvage, ECO record after the required two", 3, "FD", {}, {kInstallation, kSoftErrors, kEcoCurrent},
         {salvagedPacket(kInstallation), salvagedPacket(kSoftErrors), salvagedPacket(kEcoCurrent)}},
        {"FD with its ECO record already present", 3, "FD", {recordPacket(kEcoCurrent, 3)}, {kEcoCurrent},
         {recordPacket(kEcoCurrent, 3), freshPacket(kInstallation), freshPacket(kSoftErrors)}},
    };
    for (const SegmentCase& c : cases) {
        SCOPED_TRACE(c.what);
        installSection(c.kind, {segmentOf(c.name, 2949, c.existing)});
        // Bits left from the case before would offer salvage this case does not declare, and a
        // packet expected fresh could come from old bytes.
        salvaged.reset();
        for (int slot : c.salvagedSlots) salvage(slot, recordPayload(slot, uint8_t(70 + slot)));
        unsigned long long segHdl = segmentHandle(ci, 0, 0);
        // Turns the name into its enum value by its place in the string: TH is found at offset 6,
        // giving 3. The string must keep the order of DFRUSegment.
        const int seg = std::string("FDPEPSTHCBFE").find(c.name) / 2;
        ASSERT_EQ(orvane.checkPackets(ci, segHdl, Orvane::DFRUSegment(seg), salvaged, buffers.slots, 10), 0);
        EXPECT_SAME_SECTION(qeld_test::writableSection(4096, {segmentOf(c.name, 2949, c.expected)}),
                            stored(ci).sections.at(0));
        EXPECT_EQ(segHdl, segmentHandle(ci, 0, 0));
    }
}

struct CheckFault {
    qeld::Op op;
    uint64_t nth;
    int result;  // kRawCode: the injected code unchanged
};
// A marker in the table, not a result to expect: the loop replaces it with the injected code
// before comparing.
constexpr int kRawCode = 1000;

// All four faults inject the same daemon code, so the differing results show how each step reports
// a failure. The CB segment of kind 8 holds slot 4 and lacks slots 5, 6 and 7; a check that went
// on after a failed append would therefore call AppendPacket again.
TEST_F(PacketCheck, FailuresOfASegmentCheckEndItWithTheirResult) {
    const CheckFault faults[] = {
        {qeld::Op::GetNumPackets, 1, kRawCode},
        {qeld::Op::GetPackets, 1, FRU_INVALID_ARG},
        {qeld::Op::GetPayload, 1, FRU_INVALID_ARG},
        {qeld::Op::AppendPacket, 1, FRU_NO_SPACE},  // later creations are not tried
    };
    for (const CheckFault& fault : faults) {
        SCOPED_TRACE(qeld::opName(fault.op));
        installSection(8, {segmentOf("CB", 145, {recordPacket(4, 1)})});
        unsigned long long segHdl = segmentHandle(ci, 0, 0);
        // Armed after the handle lookup, so that the lookup runs without the fault.
        qeld::injectFault(fault.op, fault.nth, QELD_NO_SPACE);
        const int rc = orvane.checkPackets(ci, segHdl, Orvane::SEG_CB, salvaged, buffers.slots, 10);
        EXPECT_EQ(rc, fault.result == kRawCode ? QELD_NO_SPACE : fault.result);
        EXPECT_EQ(storedSegment(0).packets.size(), 1u);
        EXPECT_LE(qeld::calls(qeld::Op::AppendPacket), 1u);
        // A fault still armed would otherwise carry over into the next case's installation.
        qeld::clearFaults();
    }
}

// SD and XY are not standard segments, PE is empty and PS already has its packet. One append is
// therefore due, and only entry 1 of the list may get a new handle.
TEST_F(PacketCheck, TheListFormCompletesStandardSegmentsInPlaceAndSkipsOthers) {
    installSection(3, {segmentOf("SD", 100), segmentOf("PE", 263), segmentOf("XY", 40),
                       segmentOf("PS", 23, {recordPacket(kPowerSummary, 1)})});
    std::vector<segment_t> segs = segmentList(ci, 0);
    const std::vector<segment_t> before = segs;
    // Building the list may itself call the daemon; from here on the counts cover checkPackets
    // alone.
    qeld::resetCalls();
    ASSERT_EQ(orvane.checkPackets(ci, segs.data(), int(segs.size()), salvaged, buffers.slots, 10), 0);
    EXPECT_EQ(qeld::calls(qeld::Op::GetNumPackets), 2u) << "only PE and PS are inspected";
    EXPECT_EQ(segs[1].handle, segmentHandle(ci, 0, 1)) << "PE's entry holds the handle of its last append";
    EXPECT_NE(segs[1].handle, before[1].handle);
    for (size_t i : {0, 2, 3}) EXPECT_EQ(segs[i].handle, before[i].handle) << i;
    EXPECT_EQ(storedSegment(1).packets.size(), 1u);
    EXPECT_TRUE(storedSegment(0).packets.empty());
}

// The first append is the one for PE, so its failure must end the walk with PS, also empty, left
// unvisited.
TEST_F(PacketCheck, TheListFormStopsAtTheFirstFailingSegment) {
    installSection(3, {segmentOf("PE", 263), segmentOf("PS", 23)});
    std::vector<segment_t> segs = segmentList(ci, 0);
    qeld::injectFault(qeld::Op::AppendPacket, 1, QELD_WRITE_SEEPROM_FAILED);
    EXPECT_EQ(orvane.checkPackets(ci, segs.data(), int(segs.size()), salvaged, buffers.slots, 10), FRU_WRITE_FAILED);
    EXPECT_EQ(qeld::calls(qeld::Op::GetNumPackets), 1u) << "PS is not visited";
}


/* A journal holds what the next enumeration is to write; packets added
 * beside it would be written over by its recovery. */
TEST_F(PacketCheck, NothingIsAddedWhileTheContainerHasAJournal) {
    struct Form {
        const char* what;
        std::function<int()> check;
    };
    // The lambdas below capture these by reference, so each turn of the loop can fill them for its
    // new installation before calling check().
    std::vector<segment_t> segs;
    unsigned long long segHdl = 0;
    const Form forms[] = {
        {"one segment", [&] { return orvane.checkPackets(ci, segHdl, Orvane::SEG_CB, salvaged, buffers.slots, 10); }},
        {"a segment list",
         [&] { return orvane.checkPackets(ci, segs.data(), int(segs.size()), salvaged, buffers.slots, 10); }},
    };
    for (const Form& form : forms) {
        SCOPED_TRACE(form.what);
        installSection(8, {segmentOf("CB", 145, {recordPacket(4, 1)})});
        segHdl = segmentHandle(ci, 0, 0);
        segs = segmentList(ci, 0);
        const std::string journal = migration_test::journalFile(ci);
        // The temporary stream closes at the end of the statement, so the file is complete before
        // the check looks for it. Its text is no real journal; its presence is enough for the
        // refusal.
        std::ofstream(journal) << "a journal";
        EXPECT_EQ(FRU_JOURNAL_PENDING, form.check());
        EXPECT_EQ(0u, qeld::calls(qeld::Op::AppendPacket));
        EXPECT_EQ(1u, storedSegment(0).packets.size());
        OrvaneLockFailure why{};
        why.size = sizeof why;
        ASSERT_EQ(0, Orvane::getLastLockFailure(why));
        EXPECT_STREQ("journal", why.lock);
        EXPECT_EQ(journal, why.path);

        std::remove(journal.c_str());
        // The same handle and list serve again, because the refused call changed nothing in the
        // container.
        EXPECT_EQ(0, form.check()) << "the journal gone, the missing packets are added";
        // The one packet installed for slot 4, plus slots 5, 6 and 7.
        EXPECT_EQ(4u, storedSegment(0).packets.size());
    }
}

} // namespace
