// The packet index: enumeration with layout maintenance, the cached list,
// and the lookup of a record's packet.
#include "layout_fixture.h"

using namespace layout_test;

namespace {

class PacketIndex : public LayoutFixture {
protected:
    // Clears handle first, so a zero after a failed lookup shows that no handle was delivered. The
    // status is returned and the handle stays in the member for the test to compare.
    int lookup(ContainerInfo_t ci, const char* rec, const char* seg = nullptr, int instance = 0) {
        handle = 0;
        return orvane.getPacketHandle(ci, rec, seg, instance, handle);
    }
    // Gets the expected handle from the daemon through a proxy of its own, independent of the
    // index under test. Section, segment and packet are positions counted from 0. These daemon
    // calls are counted like others, so do not use it between a counter reset and the check of
    // that counter.
    unsigned long long packetHandle(ContainerInfo_t ci, size_t section, size_t segment, size_t packet) {
        FRUContainerProxy proxy(1, QELD_DOOR);
        return qeld_test::packetHandle(proxy, addressOf(ci), section, segment, packet);
    }
    unsigned long long handle = 0;
};

// The manufacturing section comes first and the writable one second, which is why the tests find
// "ManR" in section 0 and the maintained segments in section 1.
qeld::Container fruWith(const qeld::Section& writable) {
    qeld::Container content;
    content.sections.push_back(qeld_test::manufacturingSection());
    content.sections.push_back(writable);
    return content;
}

TEST_F(PacketIndex, AnEmptyWritableSectionIsLaidOutForItsKind) {
    for (uint8_t kind : {0, 8, 9, 3}) {
        SCOPED_TRACE(int(kind));
        const ContainerInfo_t ci = fru(kind);
        installFru(ci, qeld_test::writableSection());
        // The record asked for lies in the manufacturing section, yet the lookup lays out the
        // writable one: the first lookup enumerates and maintains the whole container.
        ASSERT_EQ(lookup(ci, "ManR", "SD"), 0);
        EXPECT_SAME_CONTENT(fruWith(standardSection(kind)), stored(ci));
    }
}

TEST_F(PacketIndex, AWriteProtectedSectionIsListedWithoutAnyChange) {
    const ContainerInfo_t ci = fru(8);
    // An "FD" of 2000 holding power events is what the next test sees migrated to "PE". Here the
    // write protection alone must keep it as it is.
    qeld::Section locked = qeld_test::writableSection(4096, {segmentOf("FD", 2000, {recordPacket(kPowerEvents, 1)})});
    locked.writeProtected = true;
    install(ci, qeld::Container{{qeld_test::manufacturingSection(), locked}});
    const qeld::Container before = stored(ci);
    ASSERT_EQ(lookup(ci, "Power_EventsR", "FD"), 0);
    EXPECT_EQ(handle, packetHandle(ci, 1, 0, 0));
    EXPECT_SAME_CONTENT(before, stored(ci));
    // Equal content would also result from changes that were undone, so the counters must show
    // that no segment was added or deleted and no packet appended.
    EXPECT_EQ(qeld::calls(qeld::Op::AddSegment) + qeld::calls(qeld::Op::AppendPacket) +
                  qeld::calls(qeld::Op::DeleteSegment),
              0u);
}

TEST_F(PacketIndex, AnOutdatedFDMovesItsRecordsUnchangedAndABrokenRingComesBackFresh) {
    const ContainerInfo_t ci = fru(8);
    Bytes brokenSoftErrors = recordPayload(kSoftErrors, 3);
    brokenSoftErrors[2] = 21;  // count above capacity
    installFru(ci, qeld_test::writableSection(
                       4096, {segmentOf("FD", 2000, {recordPacket(kInstallation, 1), recordPacket(kPowerEvents, 2),
                                                     packetOf(kSoftErrors, brokenSoftErrors),
                                                     recordPacket(kEcoCurrent, 4)})}));
    ASSERT_EQ(lookup(ci, "InstallationR", "FD"), 0);
    // "FD" grows from 2000 to 2949 and keeps its records in order, except that the power events
    // move to a "PE" of their own. The soft errors stay in second place but with a fresh payload,
    // while the other records keep theirs. The missing segments follow in this order.
    qeld::Section expected = qeld_test::writableSection(
        4096, {segmentOf("FD", 2949, {recordPacket(kInstallation, 1), freshPacket(kSoftErrors),
                                      recordPacket(kEcoCurrent, 4)}),
               segmentOf("PE", 263, {recordPacket(kPowerEvents, 2)}), freshPS(), freshTH(), freshCB(4)});
    EXPECT_SAME_CONTENT(fruWith(expected), stored(ci));
}

TEST_F(PacketIndex, EveryListedHandleIsCurrentAfterMaintenance) {
    const ContainerInfo_t ci = fru(0);
    // "PS" stands before the outdated "FD", so maintenance has to work around a segment that is
    // already there. A handle noted before a later change to the section could be stale, and
    // reading through it would fail below.
    installFru(ci, qeld_test::writableSection(
                       4096, {freshPS(), segmentOf("FD", 2000, {recordPacket(kPowerEvents, 2),
                                                               recordPacket(kTemperature0, 5)})}));
    const pktInfo* list = orvane.getPackets(ci);
    ASSERT_NE(list, nullptr);
    FRUContainerProxy proxy(1, QELD_DOOR);
    int listed = 0;
    for (const pktInfo* node = list; node != nullptr; node = node->next, ++listed) {
        unsigned char payload[2048];
        int length = 0;
        EXPECT_EQ(proxy.getPayload(node->packet.handle, payload, int(sizeof payload), length), 0)
            << std::string(node->segName, 2);
    }
    // The loop alone would also pass on a list that ends too early, so the nine packets are
    // counted.
    EXPECT_EQ(listed, 1 + 2 + 1 + 1 + 1 + 3);  // ManR, FD, PE, PS, TH, FE
}

class Lookup : public PacketIndex {
protected:
    /* Write-protected throughout, so the list is exactly what is stored. */
    void SetUp() override {
        // Section 1 then holds "TH" as segment 0 with two temperature instances, "PE" as segment 1
        // and "FE" as segment 2. The last two both hold a power events record, so a lookup that
        // names no segment has to choose.
        qeld::Section records;
        records.writeProtected = true;
        records.capacity = 4096;
        records.segments = {segmentOf("TH", 200, {recordPacket(kTemperature0, 1), recordPacket(4, 2)}),
                            segmentOf("PE", 300, {recordPacket(kPowerEvents, 3)}),
                            segmentOf("FE", 300, {recordPacket(kPowerEvents, 4)})};
        install(ci, qeld::Container{{qeld_test::manufacturingSection(), records}});
    }
    const ContainerInfo_t ci = fru(3);
};

TEST_F(Lookup, ARecordIsFoundInItsSegmentOrInAnySegment) {
    ASSERT_EQ(lookup(ci, "ManR", "SD"), 0);
    EXPECT_EQ(handle, packetHandle(ci, 0, 0, 0));
    ASSERT_EQ(lookup(ci, "ManR"), 0);
    EXPECT_EQ(handle, packetHandle(ci, 0, 0, 0));
    // A known record in the wrong segment is "not found", unlike an unknown name, which is an
    // invalid argument.
    EXPECT_EQ(lookup(ci, "ManR", "PE"), FRU_PACKET_NOT_FOUND);
}

TEST_F(Lookup, UnknownRecordNamesAreRejected) {
    // Names must match in full: wrong case, a trailing space, an extra letter and a mere prefix
    // all fail. The cast is needed because a plain nullptr has a type of its own and the list
    // could not be deduced.
    for (const char* name : {"manR", "ManR ", "ManRx", "Power_Events", "", static_cast<const char*>(nullptr)}) {
        SCOPED_TRACE(name == nullptr ? "(null)" : name);
        EXPECT_EQ(lookup(ci, name), FRU_INVALID_ARG);
        EXPECT_EQ(handle, 0u);
    }
}

TEST_F(Lookup, TemperatureInstancesAreToldApart) {
    ASSERT_EQ(lookup(ci, "Temperature_HistoryR", "TH", 0), 0);
    EXPECT_EQ(handle, packetHandle(ci, 1, 0, 0));
    ASSERT_EQ(lookup(ci, "Temperature_HistoryR", "TH", 1), 0);
    EXPECT_EQ(handle, packetHandle(ci, 1, 0, 1));
    // The segment holds instances 0 and 1, so 2 is the first one past the end.
    EXPECT_EQ(lookup(ci, "Temperature_HistoryR", "TH", 2), FRU_PACKET_NOT_FOUND);
}

TEST_F(Lookup, TheFirstMatchInEnumerationOrderWinsAndSegmentNamesCompareTwoCharacters) {
    // Without a segment name the "PE" record wins, because segment 1 is listed before segment 2.
    ASSERT_EQ(lookup(ci, "Power_EventsR"), 0);
    EXPECT_EQ(handle, packetHandle(ci, 1, 1, 0));
    ASSERT_EQ(lookup(ci, "Power_EventsR", "FE"), 0);
    EXPECT_EQ(handle, packetHandle(ci, 1, 2, 0));
    // "FEX" finds "FE" because the third character is not looked at. "F" finds nothing, since its
    // second character is the terminator and not an E.
    ASSERT_EQ(lookup(ci, "Power_EventsR", "FEX"), 0);
    EXPECT_EQ(handle, packetHandle(ci, 1, 2, 0));
    EXPECT_EQ(lookup(ci, "Power_EventsR", "F"), FRU_PACKET_NOT_FOUND);
}

TEST_F(Lookup, TheListHoldsEveryPacketInDaemonOrder) {
    const pktInfo* list = orvane.getPackets(ci);
    struct Node {
        std::string seg;
        int instance;
    };
    const Node expected[] = {{"SD", 0}, {"TH", 0}, {"TH", 1}, {"PE", 0}, {"FE", 0}};
    const pktInfo* node = list;
    for (const Node& want : expected) {
        ASSERT_NE(node, nullptr);
        // The length of 2 is given explicitly, so the comparison does not rely on a terminator
        // after the name.
        EXPECT_EQ(std::string(node->segName, 2), want.seg);
        EXPECT_EQ(node->instance, want.instance);
        node = node->next;
    }
    EXPECT_EQ(node, nullptr);
    // The same pointer again means the second call built no new list.
    EXPECT_EQ(orvane.getPackets(ci), list) << "served from the cache";
}

TEST_F(Lookup, ACachedLookupMakesNoDaemonCall) {
    ASSERT_EQ(lookup(ci, "ManR"), 0);
    // The first lookup has filled the cache, so what is counted from here on belongs to the two
    // cached lookups. The second of them misses, and even a miss must not enumerate again.
    qeld::resetCalls();
    ASSERT_EQ(lookup(ci, "Power_EventsR", "FE"), 0);
    EXPECT_EQ(lookup(ci, "ECO_CurrentR"), FRU_PACKET_NOT_FOUND);
    EXPECT_EQ(proxyCalls(), 0u);
    EXPECT_EQ(qeld::liveProxies(), 0);
}

TEST_F(PacketIndex, AContainerWithoutPacketsIsNeverCached) {
    const ContainerInfo_t ci = fru(3);
    qeld::Section empty;
    empty.writeProtected = true;
    empty.segments = {segmentOf("SD", 0)};
    install(ci, qeld::Container{{empty, empty}});
    for (int attempt = 1; attempt <= 2; ++attempt) {
        EXPECT_EQ(orvane.getPackets(ci), nullptr);
        EXPECT_FALSE(cached(ci));
        EXPECT_EQ(lookup(ci, "ManR"), FRU_PACKET_NOT_FOUND);
        // Each pass makes two requests, getPackets and lookup, and both open the container: 2
        // opens after the first pass, 4 after the second.
        EXPECT_EQ(qeld::calls(qeld::Op::OpenContainer), uint64_t(2 * attempt)) << "every call enumerates again";
    }
}

TEST_F(PacketIndex, AnUnresolvableContainerHasNoList) {
    const ContainerInfo_t unknown = fru(30);
    EXPECT_EQ(orvane.getPackets(unknown), nullptr);
    EXPECT_EQ(lookup(unknown, "ManR"), FRU_PACKET_NOT_FOUND);
    // The failure comes before a proxy is used, so no container is opened.
    EXPECT_EQ(proxyCalls(), 0u);
}

} // namespace
