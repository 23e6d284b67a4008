// The stand-in daemon's rules: protection, space, names, payload lengths,
// reads, lists, and content read back byte for byte, in memory and in a file
// store alike.
#include <gtest/gtest.h>

#include <cstring>

#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_fixture.h"
#include "qeld_store_kinds.h"

namespace {

using namespace qeld_test;

// Drives the daemon through FRUContainerProxy and compares the outcome with a model kept in the
// fixture. A test puts a container at one address, looks up handles by position, makes client
// calls, applies the changes that should have succeeded to the model by hand, and then reads the
// whole container back to compare. Refused calls must leave both the stored content and the
// caller's output variables as they were. The same test bodies run for each kind of store, so
// nothing in them may depend on where the content is kept.
constexpr unsigned kAddress = qeld::address(8, 3);
// Put into output variables before a call that should fail, so that a write to them on the error
// path shows up.
constexpr unsigned long long kUntouched = 0x5A5A5A5A5A5A5A5Aull;

packet_t packetDescriptor(const tag_cell_t& tag) {
    packet_t packet{};
    packet.tag = tag;
    return packet;
}

// Base classes are constructed before members, so proxy opens whatever QELD_DOOR names once
// StoreUnderTest and QeldFixture have been set up. StoreUnderTest is listed first and is therefore
// set up before QeldFixture.
class ContainerRules : public StoreUnderTest,
                       public QeldFixture,
                       public ::testing::WithParamInterface<StoreKind> {
protected:
    /* Stores content at kAddress and remembers it as what the daemon should hold. */
    void store(const qeld::Container& content) {
        // The model must be kept in step by hand: after a call that succeeds, the test edits
        // expected before it calls expectStoredUnchanged().
        expected = content;
        qeld::putContainer(kAddress, content);
    }
    void expectStoredUnchanged() {
        qeld::Container stored;
        // A failed ASSERT leaves only this helper, not the calling test, but it still marks the
        // test as failed.
        ASSERT_TRUE(qeld::readContainer(kAddress, stored));
        EXPECT_TRUE(sameContent(expected, stored)) << "stored:\n" << describe(stored) << "expected:\n" << describe(expected);
    }
    // Positions count from 0 in stored order, so packetHdl(0, 0, 0) is the first packet of the
    // first segment of the first section.
    unsigned long long sectionHdl(size_t s) { return sectionHandle(proxy, kAddress, s); }
    unsigned long long segmentHdl(size_t s, size_t g) { return segmentHandle(proxy, kAddress, s, g); }
    unsigned long long packetHdl(size_t s, size_t g, size_t p) { return packetHandle(proxy, kAddress, s, g, p); }

    FRUContainerProxy proxy{1, QELD_DOOR};
    qeld::Container expected;
};

TEST_P(ContainerRules, WriteProtectedSectionRefusesEveryChange) {
    // Section 0 of fruContainer() is the write-protected one and section 1 is writable, so the
    // handles below all point into section 0.
    store(fruContainer());
    unsigned long long out = kUntouched;
    segment_t seg = segmentDescriptor("PE", 10);
    EXPECT_EQ(QELD_BAD_PERMISSION, proxy.addSegment(sectionHdl(0), &seg, out));
    EXPECT_EQ(QELD_BAD_PERMISSION, proxy.deleteSegment(segmentHdl(0, 0), out));
    const qeld::Packet small = qeld::makePacket(192, 1, std::vector<uint8_t>(16, 1));
    packet_t pkt = packetDescriptor(small.tag);
    EXPECT_EQ(QELD_BAD_PERMISSION, proxy.appendPacket(segmentHdl(0, 0), &pkt, small.payload.data(), 16, out));
    // This has the length of the packet it would replace, so a wrong length cannot be the reason
    // for the refusal.
    const std::vector<uint8_t> payload(kManRPayloadLength, 0xEE);
    EXPECT_EQ(QELD_BAD_PERMISSION, proxy.updatePayload(packetHdl(0, 0, 0), payload.data(), kManRPayloadLength, out));
    EXPECT_EQ(kUntouched, out);
    EXPECT_EQ(0ull, seg.handle);
    expectStoredUnchanged();
}

TEST_P(ContainerRules, SegmentTakesPacketsWhileTagsPayloadsAndFiveFit) {
    const qeld::Packet powerEvents = qeld::makePacket(248, 1, std::vector<uint8_t>(254, 7)); /* 4 + 254 */
    const struct {
        // Tag and payload take 258 bytes and the segment needs 5 more, 263 in all. A length of 263
        // is an exact fit, 262 is one byte short, and 300 leaves room to spare.
        uint32_t length;
        int result;
    } cases[] = {{263, 0}, {262, QELD_NO_SPACE}, {300, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        // Each case starts from an empty store, so the outcome depends on its own segment length
        // alone.
        qeld::reset();
        store(qeld::Container{{writableSection(kWritableCapacity, {segment("PE", c.length)})}});
        packet_t pkt = packetDescriptor(powerEvents.tag);
        unsigned long long newSeg = kUntouched;
        EXPECT_EQ(c.result, proxy.appendPacket(segmentHdl(0, 0), &pkt, powerEvents.payload.data(), 254, newSeg));
        // Only a successful append changes the model. After a refusal the stored segment must
        // still have no packets.
        if (c.result == 0) expected.sections[0].segments[0].packets.push_back(powerEvents);
        else EXPECT_EQ(kUntouched, newSeg);
        expectStoredUnchanged();
    }
}

TEST_P(ContainerRules, SegmentSpaceCountsPacketsAlreadyThere) {
    /* "FE": 258 + 18 + 35 + 5 = 316 once all three packets are in. */
    const qeld::Packet events = qeld::makePacket(248, 1, std::vector<uint8_t>(254, 1));
    const qeld::Packet summary = qeld::makePacket(192, 2, std::vector<uint8_t>(16, 2));
    const qeld::Packet temperature = qeld::makePacket(240, 1, std::vector<uint8_t>(32, 3));
    // The first two packets and the fixed 5 bytes use 258 + 18 + 5 = 281 of 316, which leaves
    // exactly the 35 that the third packet needs.
    store(qeld::Container{{writableSection(kWritableCapacity, {segment("FE", 316, {events, summary})})}});
    packet_t pkt = packetDescriptor(temperature.tag);
    unsigned long long seg = segmentHdl(0, 0);
    // The segment handle goes in by value and the call writes the handle to use next into the same
    // variable, so seg can serve the following append.
    ASSERT_EQ(0, proxy.appendPacket(seg, &pkt, temperature.payload.data(), 32, seg));
    // A packet without payload still needs room for its tag, so even this one is refused once the
    // segment is full.
    const qeld::Packet tiny = qeld::makePacket(0, 1, {});
    packet_t tinyPkt = packetDescriptor(tiny.tag);
    EXPECT_EQ(QELD_NO_SPACE, proxy.appendPacket(seg, &tinyPkt, nullptr, 0, seg));
    expected.sections[0].segments[0].packets.push_back(temperature);
    expectStoredUnchanged();
}

TEST_P(ContainerRules, SectionTakesSegmentsWhileTheirLengthsFitItsCapacity) {
    // Only the segment lengths count against the capacity: 60 + 40 = 100 fills the section
    // exactly, although neither segment holds a packet, and one byte more is refused.
    store(qeld::Container{{writableSection(100, {segment("AA", 60)})}});
    unsigned long long sec = sectionHdl(0);
    segment_t fits = segmentDescriptor("BB", 40);
    ASSERT_EQ(0, proxy.addSegment(sec, &fits, sec));
    segment_t over = segmentDescriptor("CC", 1);
    unsigned long long out = kUntouched;
    EXPECT_EQ(QELD_NO_SPACE, proxy.addSegment(sec, &over, out));
    EXPECT_EQ(kUntouched, out);
    // A refused segment gets no handle, so the descriptor keeps the 0 it started with.
    EXPECT_EQ(0ull, over.handle);
    qeld::Segment added = segment("BB", 40);
    expected.sections[0].segments.push_back(added);
    expectStoredUnchanged();
}

TEST_P(ContainerRules, SecondSegmentOfANameIsRefused) {
    store(qeld::Container{{writableSection(kWritableCapacity, {segment("PE", 263)})}});
    // The client call enforces unique names within a section. putContainer() does not, as
    // ReadContainerGivesBackWhatWasPutAndChanged stores "PE" twice.
    segment_t again = segmentDescriptor("PE", 263);
    unsigned long long out = kUntouched;
    EXPECT_EQ(QELD_SEGMENT_EXIST, proxy.addSegment(sectionHdl(0), &again, out));
    EXPECT_EQ(kUntouched, out);
    expectStoredUnchanged();
}

TEST_P(ContainerRules, AddedSegmentKeepsItsFieldsAndComesLast) {
    store(qeld::Container{{writableSection(kWritableCapacity, {segment("SD", 20)})}});
    segment_t seg = segmentDescriptor("FD", 2949);
    // The descriptor and offset are the caller's own values. The daemon must hand them back as
    // given and not compute them from the segment's position.
    seg.descriptor = 0x1234;
    seg.offset = 77;
    unsigned long long sec = sectionHdl(0);
    ASSERT_EQ(0, proxy.addSegment(sec, &seg, sec));
    std::vector<segment_t> listed;
    ASSERT_EQ(0, listSegments(proxy, sec, listed));
    ASSERT_EQ(2u, listed.size());
    // addSegment() fills in seg.handle, and it must be the same handle that a later listing
    // reports.
    EXPECT_EQ(seg.handle, listed[1].handle);
    EXPECT_EQ(0, std::memcmp(listed[1].name, "FD", 2));
    EXPECT_EQ(0x1234u, listed[1].descriptor);
    EXPECT_EQ(77u, listed[1].offset);
    EXPECT_EQ(2949u, listed[1].length);
}

TEST_P(ContainerRules, PayloadLengthMustMatchItsTag) {
    // With one 18-byte packet and the fixed 5 bytes, 23 of 100 bytes are used, so the appends
    // below cannot be refused for lack of space.
    store(qeld::Container{{writableSection(kWritableCapacity, {segment("PS", 100, {qeld::makePacket(192, 2, std::vector<uint8_t>(16, 9))})})}});
    // Longer than each size passed below, so a call that read 17 bytes would still stay inside the
    // buffer.
    const std::vector<uint8_t> bytes(64, 0x42);
    tag_cell_t undecodable{};
    // A tag that cannot be decoded gives no length to compare with, so it is refused even with a
    // size of 0.
    undecodable.bytes[0] = 0xFF;
    const struct {
        tag_cell_t tag;
        unsigned size;
    } appends[] = {{qeld::makeTag(192, 2, 16), 15}, {qeld::makeTag(192, 2, 16), 17}, {undecodable, 0}};
    for (const auto& a : appends) {
        packet_t pkt = packetDescriptor(a.tag);
        unsigned long long out = kUntouched;
        EXPECT_EQ(QELD_BAD_ACCESS, proxy.appendPacket(segmentHdl(0, 0), &pkt, bytes.data(), a.size, out)) << a.size;
        EXPECT_EQ(kUntouched, out);
    }
    // The length is checked against the stored packet's tag, which says 16. Zero is refused too
    // and does not empty the packet.
    for (unsigned length : {15u, 17u, 0u}) {
        unsigned long long out = kUntouched;
        EXPECT_EQ(QELD_BAD_ACCESS, proxy.updatePayload(packetHdl(0, 0, 0), bytes.data(), length, out)) << length;
        EXPECT_EQ(kUntouched, out);
    }
    expectStoredUnchanged();
}

TEST_P(ContainerRules, UpdatePayloadStoresTheBytesAndKeepsTheHandle) {
    store(qeld::Container{{writableSection(kWritableCapacity, {segment("PS", {qeld::makePacket(192, 2, std::vector<uint8_t>(16, 9))})})}});
    const std::vector<uint8_t> fresh = patternBytes(16, 5);
    const unsigned long long pkt = packetHdl(0, 0, 0);
    unsigned long long out = 0;
    ASSERT_EQ(0, proxy.updatePayload(pkt, fresh.data(), 16, out));
    // A payload update is not a structural change, so the returned handle equals the one passed
    // in.
    EXPECT_EQ(pkt, out);
    expected.sections[0].segments[0].packets[0].payload = fresh;
    expectStoredUnchanged();
}

TEST_P(ContainerRules, GetPayloadCopiesWhatFitsAndReportsTheFullLength) {
    const std::vector<uint8_t> manR = patternBytes(kManRPayloadLength, 3);
    store(qeld::Container{{manufacturingSection(manRPacket(manR))}});
    const unsigned long long pkt = packetHdl(0, 0, 0);
    // The sizes cover nothing, one byte, a partial copy, the exact length and more than the packet
    // holds.
    for (int size : {0, 1, 100, 183, 2048}) {
        SCOPED_TRACE(size);
        // One byte longer than the largest size, so a byte written past the end is caught even for
        // 2048. With size 100, the first 100 bytes must match the payload and the other 1949 must
        // still be 0xCC.
        std::vector<uint8_t> buffer(2049, 0xCC);
        int length = -1;
        ASSERT_EQ(0, proxy.getPayload(pkt, buffer.data(), size, length));
        EXPECT_EQ(183, length);
        const size_t copied = std::min<size_t>(size_t(size), manR.size());
        EXPECT_TRUE(std::equal(manR.begin(), manR.begin() + std::ptrdiff_t(copied), buffer.begin()));
        EXPECT_EQ(std::vector<uint8_t>(buffer.size() - copied, 0xCC),
                  std::vector<uint8_t>(buffer.begin() + std::ptrdiff_t(copied), buffer.end()));
    }
    int length = -1;
    // A null buffer is accepted when size is 0, which lets a caller ask for the length before
    // allocating.
    EXPECT_EQ(0, proxy.getPayload(pkt, nullptr, 0, length));
    EXPECT_EQ(183, length);
    length = -1;
    uint8_t one = 0;
    // A null buffer with a nonzero size, or a negative size, is an error, and length keeps its
    // value.
    EXPECT_EQ(QELD_BAD_ACCESS, proxy.getPayload(pkt, nullptr, 1, length));
    EXPECT_EQ(QELD_BAD_ACCESS, proxy.getPayload(pkt, &one, -1, length));
    EXPECT_EQ(-1, length);
}

TEST_P(ContainerRules, ListCallsFillAtMostCountAndBytesAllow) {
    store(qeld::Container{{writableSection(kWritableCapacity, {segment("AA", 10), segment("BB", 20), segment("CC", 30)})}});
    const unsigned long long sec = sectionHdl(0);
    const struct {
        int count, bytes, returned;
    } cases[] = {{3, 72, 3}, {5, 120, 3}, {1, 72, 1}, {3, 48, 2}, {3, 47, 1}, {0, 72, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " entries, " << c.bytes << " bytes");
        segment_t entries[5];
        std::memset(entries, 0xEE, sizeof entries);
        int returned = -1;
        ASSERT_EQ(0, proxy.getSegments(sec, entries, c.count, c.bytes, returned));
        EXPECT_EQ(c.returned, returned);
        for (int i = 0; i < returned; ++i) EXPECT_EQ(0, std::memcmp(entries[i].name, "AABBCC" + 2 * i, 2));
        // Entries past the returned number must still hold the fill bytes, which shows that the
        // call wrote nothing beyond what it reported.
        const unsigned char* rest = reinterpret_cast<const unsigned char*>(entries + returned);
        EXPECT_EQ(std::vector<unsigned char>(sizeof(segment_t) * size_t(5 - returned), 0xEE),
                  std::vector<unsigned char>(rest, rest + sizeof(segment_t) * size_t(5 - returned)));
    }
    segment_t entry{};
    int returned = -1;
    EXPECT_EQ(QELD_BAD_ACCESS, proxy.getSegments(sec, &entry, -1, 24, returned));
    EXPECT_EQ(QELD_BAD_ACCESS, proxy.getSegments(sec, nullptr, 1, 24, returned));
    EXPECT_EQ(QELD_BAD_ACCESS, proxy.getSegments(sec, &entry, 1, -24, returned));
    EXPECT_EQ(-1, returned);
    // A null array is accepted when no entries are asked for, and returned is then set to 0.
    EXPECT_EQ(0, proxy.getSegments(sec, nullptr, 0, 0, returned));
    EXPECT_EQ(0, returned);
}

TEST_P(ContainerRules, DescriptorsHoldNativeFieldsAndZeroedUnusedBytes) {
    store(fruContainer());
    const unsigned long long cnt = containerHandle(proxy, kAddress);
    section_entry_t sections[2];
    // The fill makes the zero checks below meaningful: an unused field that the call skipped would
    // still read 0xEE.
    std::memset(sections, 0xEE, sizeof sections);
    int returned = 0;
    ASSERT_EQ(0, proxy.getSections(cnt, sections, 2, sizeof sections, returned));
    ASSERT_EQ(2, returned);
    EXPECT_EQ(1u, sections[0].writeProtected);
    EXPECT_EQ(0u, sections[1].writeProtected);
    for (const section_entry_t& s : sections) {
        EXPECT_EQ(0u, s.unused1[0] | s.unused1[1] | s.unused2);
        EXPECT_NE(0ull, s.handle);
    }
    segment_t seg;
    std::memset(&seg, 0xEE, sizeof seg);
    ASSERT_EQ(0, proxy.getSegments(sections[0].handle, &seg, 1, sizeof seg, returned));
    EXPECT_EQ(0, std::memcmp(seg.name, "SD", 2));
    EXPECT_EQ(0, seg.pad[0] | seg.pad[1]);
    EXPECT_EQ(0x61B6u, seg.descriptor);
    EXPECT_EQ(0u, seg.offset);
    EXPECT_EQ(segmentBytesFor({manRPacket()}), seg.length);
    packet_t pkt;
    std::memset(&pkt, 0xEE, sizeof pkt);
    ASSERT_EQ(0, proxy.getPackets(seg.handle, &pkt, 1, sizeof pkt, returned));
    // The last four bytes must be zero as well, although pkt was filled with 0xEE before the call.
    const unsigned char manRTag[8] = {0xF8, 0x00, 0x10, 0xB7, 0, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(pkt.tag.bytes, manRTag, 8));
}

TEST_P(ContainerRules, AbsentContainerDoesNotOpen) {
    store(fruContainer());
    unsigned long long cnt = kUntouched;
    EXPECT_EQ(QELD_NOT_SUPPORTED, proxy.openContainer(qeld::address(8, 4), cnt));
    EXPECT_EQ(kUntouched, cnt);
    EXPECT_TRUE(qeld::eraseContainer(kAddress));
    EXPECT_EQ(QELD_NOT_SUPPORTED, proxy.openContainer(kAddress, cnt));
    // Erasing reports whether there was something to erase, so the second attempt returns false.
    EXPECT_FALSE(qeld::eraseContainer(kAddress));
    EXPECT_TRUE(qeld::containerAddresses().empty());
}

TEST_P(ContainerRules, ReadContainerGivesBackWhatWasPutAndChanged) {
    /* Outside content may break every rule the client calls keep. */
    qeld::Packet odd;
    odd.tag.bytes[0] = 0xFE;
    odd.tag.bytes[7] = 0x01;
    odd.payload = {1, 2, 3};
    // putContainer() applies none of the client checks. Here a 254-byte payload sits in a segment
    // of length 3, a 263-byte segment sits in a section of capacity 10, and a name occurs twice.
    qeld::Container content{{manufacturingSection(),
                             writableSection(10, {segment("PE", 3, {qeld::makePacket(248, 1, patternBytes(254, 8)), odd}),
                                                  segment("PE", 263), segment("X", 0)})}};
    content.sections[1].segments[0].descriptor = 0xDEADBEEF;
    content.sections[1].segments[0].offset = 12345;
    store(content);
    expectStoredUnchanged();

    /* Client changes show up exactly: a new segment with a packet, a rewritten payload. */
    store(fruContainer());
    unsigned long long sec = sectionHdl(1);
    // 2 bytes of tag, 16 of payload and the fixed 5 make 23, an exact fit for the one packet added
    // below.
    segment_t seg = segmentDescriptor("PS", 23);
    ASSERT_EQ(0, proxy.addSegment(sec, &seg, sec));
    const qeld::Packet summary = qeld::makePacket(192, 2, patternBytes(16, 4));
    packet_t pkt = packetDescriptor(summary.tag);
    unsigned long long segHdl = seg.handle;
    ASSERT_EQ(0, proxy.appendPacket(segHdl, &pkt, summary.payload.data(), 16, segHdl));
    const std::vector<uint8_t> rewritten = patternBytes(16, 6);
    unsigned long long out = 0;
    // appendPacket() filled in pkt.handle, so the new packet can be updated without another
    // lookup.
    ASSERT_EQ(0, proxy.updatePayload(pkt.handle, rewritten.data(), 16, out));
    qeld::Segment ps = segment("PS", 23, {qeld::makePacket(192, 2, rewritten)});
    expected.sections[1].segments.push_back(ps);
    expectStoredUnchanged();
}

TEST_P(ContainerRules, DeletedSegmentLeavesTheOthersInOrder) {
    store(qeld::Container{{writableSection(kWritableCapacity, {segment("AA", 10), segment("BB", 20), segment("CC", 30)})}});
    unsigned long long sec = 0;
    ASSERT_EQ(0, proxy.deleteSegment(segmentHdl(0, 1), sec));
    // Deleting hands back the section's handle for further calls, and it must equal the one that a
    // fresh lookup gives.
    EXPECT_EQ(sectionHdl(0), sec);
    expected.sections[0].segments.erase(expected.sections[0].segments.begin() + 1);
    expectStoredUnchanged();
}

// TEST_P only defines the bodies. This line instantiates them for the store kinds.
QELD_ON_EVERY_STORE(ContainerRules);

} // namespace
