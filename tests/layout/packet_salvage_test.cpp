// Salvage of a segment's standard packets into per-slot buffers.
#include "layout_fixture.h"

using namespace layout_test;

namespace {

// Each test stores an "FD" with chosen packets, runs getPacketData on it through salvage(), and
// checks the slot bits, the buffers and the return code. installFD must run first, since it
// supplies the handle that salvage() uses and restarts the call counts. The bit set begins with
// all ten bits on, so a test that finds a bit off also shows that the call cleared it.
class PacketSalvage : public LayoutFixture {
protected:
    const ContainerInfo_t ci = fru(3);

    /* Installs one writable "FD" of the old length holding `packets`. */
    void installFD(std::vector<qeld::Packet> packets) {
        installFru(ci, qeld_test::writableSection(4096, {segmentOf("FD", 2400, std::move(packets))}));
        before = stored(ci);
        fdHandle = segmentHandle(ci, 1, 0);
        qeld::resetCalls();
    }

    int salvage(int numBufs = 10) { return orvane.getPacketData(fdHandle, salvaged, buffers.slots, numBufs); }

    qeld::Container before;
    unsigned long long fdHandle = 0;
    std::bitset<10> salvaged{0x3FF};
    SalvageBuffers buffers;
};

// Puts a packet that belongs to no slot in front of the ten standard ones, so the salvage has to
// pass over it. Slot n is filled from seed 10 + n, which makes a mixed-up slot visible.
std::vector<qeld::Packet> onePacketOfEachSlot() {
    std::vector<qeld::Packet> packets = {qeld_test::manRPacket()};
    for (int slot = 0; slot < 10; ++slot) packets.push_back(recordPacket(slot, uint8_t(10 + slot)));
    return packets;
}

TEST_F(PacketSalvage, EmptySegmentYieldsNothingAndAllocatesNothing) {
    installFD({});
    EXPECT_EQ(salvage(), 0);
    EXPECT_TRUE(salvaged.none());
    EXPECT_EQ(qeld::calls(qeld::Op::GetPackets), 0u);
}

TEST_F(PacketSalvage, EverySlotIsCopiedByItsTagsLengthAndTheSegmentIsUnchanged) {
    installFD(onePacketOfEachSlot());
    ASSERT_EQ(salvage(), 0);
    EXPECT_EQ(salvaged.to_ulong(), 0x3FFu);
    for (int slot = 0; slot < 10; ++slot) EXPECT_EQ(buffers.of(slot), recordPayload(slot, uint8_t(10 + slot))) << slot;
    EXPECT_SAME_CONTENT(before, stored(ci));
}

// With 8 buffers only slots 0 to 7 may be reported, hence 0xFF, although the segment also holds
// slots 8 and 9. The marker byte shows that buffer 8 was not written.
TEST_F(PacketSalvage, SlotsAtOrBeyondTheBufferCountAreLeftAlone) {
    installFD(onePacketOfEachSlot());
    buffers.bytes[8][0] = 0xAB;
    ASSERT_EQ(salvage(8), 0);
    EXPECT_EQ(salvaged.to_ulong(), 0xFFu);
    EXPECT_EQ(buffers.bytes[8][0], 0xAB);
}

// The slot is 3 plus the instance, so instance 2 lands in slot 5. Instance 7 would give 10, past
// the last slot, and must neither set a bit nor end the salvage with an error.
TEST_F(PacketSalvage, TemperatureInstancesSelectTheirSlotAndUnknownInstancesAreIgnored) {
    Bytes instance7 = recordPayload(kTemperature0, 40);
    instance7[4] = 7;
    installFD({recordPacket(5, 41), packetOf(kTemperature0, instance7)});
    ASSERT_EQ(salvage(), 0);
    EXPECT_EQ(salvaged.to_ulong(), 1u << 5);
    EXPECT_EQ(buffers.of(5), recordPayload(5, 41));
}

TEST_F(PacketSalvage, TheLaterOfTwoPacketsOfOneSlotWins) {
    installFD({recordPacket(kPowerSummary, 1), recordPacket(kPowerSummary, 2)});
    ASSERT_EQ(salvage(), 0);
    EXPECT_TRUE(salvaged.test(kPowerSummary));
    EXPECT_EQ(buffers.of(kPowerSummary), recordPayload(kPowerSummary, 2));
}

struct SalvageFault {
    qeld::Op op;
    int result;        // -1000: the injected code unchanged
    unsigned long kept; // salvaged bits left
};

// A failure does not undo what was already copied: when the second payload read fails, the
// installation record read first keeps its bit. Failures before any payload read leave no bits.
TEST_F(PacketSalvage, FailuresEndTheSalvageWithTheirCodes) {
    const SalvageFault faults[] = {
        {qeld::Op::GetNumPackets, -1000, 0},
        {qeld::Op::GetPackets, FRU_BAD_DATA, 0},
        {qeld::Op::GetPayload, FRU_BAD_DATA, 1u << kInstallation},  // the second read fails
    };
    for (const SalvageFault& fault : faults) {
        SCOPED_TRACE(qeld::opName(fault.op));
        installFD({recordPacket(kInstallation, 1), recordPacket(kSoftErrors, 2)});
        qeld::injectFault(fault.op, fault.op == qeld::Op::GetPayload ? 2 : 1, QELD_BAD_CRC);
        EXPECT_EQ(salvage(), fault.result == -1000 ? QELD_BAD_CRC : fault.result);
        EXPECT_EQ(salvaged.to_ulong(), fault.kept);
        qeld::clearFaults();
    }
}

} // namespace
