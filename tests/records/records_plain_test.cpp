// The records without a ring: power summary and temperature history (read and
// blind write) and the read-only ECO record, end to end through the stand-in.
#include <gtest/gtest.h>

#include <cstring>

#include "record_codec.h"
#include "record_fixture.h"
#include "records_failures.h"

using namespace records_test;

namespace {

// Exercises the records that hold a single structure: power summary and temperature are read and
// written, the ECO record is only read. Small builders make the structures and the expected
// temperature payload, so stored bytes can be compared without the library's encoder. The fixture
// enumerates the container first, and the call-count checks rely on the counters standing at zero
// after that. Failures are injected at the payload read for readers and at the payload update for
// writers, because these writers do not read before they store.
FruPowerSummaryRec summary(uint32_t a, uint32_t b, uint32_t c, uint32_t d) { return FruPowerSummaryRec{a, b, c, d}; }

// Members differ by seed, so a mixed-up member shows. Seed 3 gives the word 0x7E000301 and the
// bytes 0x54, 0x65 and 0x76.
FruTemperatureRec temperature(uint8_t instance, unsigned seed) {
    auto r = zeroed<FruTemperatureRec>();
    r.historyWord = 0x7E000000u | seed << 8 | 0x01;
    r.instance = instance;
    r.historyByte1 = uint8_t(0x51 + seed);
    r.historyByte2 = uint8_t(0x62 + seed);
    r.historyByte3 = uint8_t(0x73 + seed);
    fillBlock(r.historyBlock, seed);
    return r;
}
// The stored form is 32 bytes against 28 in the structure: bytes 8 to 11 are constants that no
// member carries, and the block follows them from byte 12.
Bytes temperaturePayload(const FruTemperatureRec& r) {
    Bytes b(32);
    put32(b, 0, r.historyWord);
    b[4] = r.instance;
    b[5] = r.historyByte1;
    b[6] = r.historyByte2;
    b[7] = r.historyByte3;
    b[8] = 0;
    b[9] = 9;
    b[10] = 10;
    b[11] = 10;
    putBlock(b, 12, r.historyBlock);
    return b;
}

class PlainRecords : public RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        if (HasFatalFailure()) return;
        enumerate(ci);
    }
};

TEST_F(PlainRecords, FreshPowerSummaryReadsZeroAndTakesAWrite) {
    // Starts from nines so that the zeros can only come from the read.
    auto got = summary(9, 9, 9, 9);
    ASSERT_EQ(o->getPowerSummaryRec(ci, &got, sizeof got), 0);
    EXPECT_EQ(bytesOf(got), bytesOf(summary(0, 0, 0, 0)));

    auto rec = summary(1, 0x11223344, 0x80000000u, 0xFFFFFFFEu);
    // Clears the count of the read above, so that the check below sees only what the writer does.
    qeld::resetCalls();
    ASSERT_EQ(o->updatePowerSummaryRec(ci, &rec, sizeof rec), 0);
    EXPECT_EQ(qeld::calls(qeld::Op::GetPayload), 0u) << "the writer does not read first";
    EXPECT_EQ(storedPayload(ci, "PS", kPowerSummaryTag),
              (Bytes{0, 0, 0, 1, 0x11, 0x22, 0x33, 0x44, 0x80, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE}));
    ASSERT_EQ(o->getPowerSummaryRec(ci, &got, sizeof got), 0);
    EXPECT_EQ(bytesOf(got), bytesOf(rec));
}

TEST_F(PlainRecords, FreshTemperatureReadsItsInstanceAndZeroes) {
    FruTemperatureRec got;
    fillSentinel(got);
    // The instance is an input, it selects the packet, so it has to be set again after the
    // sentinel fill.
    got.instance = 0;
    ASSERT_EQ(o->getTemperatureRec(ci, &got, sizeof got), 0);
    EXPECT_EQ(bytesOf(got), bytesOf(zeroed<FruTemperatureRec>()));
    // A freshly laid out packet already carries the constants in bytes 8 to 11, even though its
    // members are all zero.
    EXPECT_EQ(storedPayload(ci, "TH", kTemperatureTag, 0), temperaturePayload(zeroed<FruTemperatureRec>()));
}

TEST_F(PlainRecords, TemperatureWriteStampsTheConstantBlock) {
    // The stored constants were changed from outside; a write restores them.
    Bytes odd = temperaturePayload(zeroed<FruTemperatureRec>());
    odd[8] = 0xEE;
    odd[9] = 0xDD;
    odd[10] = 0;
    odd[11] = 0x42;
    replaceStoredPayload(*o, ci, "TH", kTemperatureTag, odd, 0);
    // Enumerated again because the packet was replaced behind the library, and because the read
    // count checked below must start at zero.
    enumerate(ci);

    auto rec = temperature(0, 3);
    // The value 1 makes the byte order plain: it must be stored as 0, 0, 0, 1.
    rec.historyWord = 1;
    ASSERT_EQ(o->updateTemperatureRec(ci, &rec, sizeof rec), 0);
    EXPECT_EQ(qeld::calls(qeld::Op::GetPayload), 0u) << "the writer does not read first";
    const Bytes stored = storedPayload(ci, "TH", kTemperatureTag, 0);
    EXPECT_EQ(stored, temperaturePayload(rec));
    EXPECT_EQ(Bytes(stored.begin(), stored.begin() + 4), (Bytes{0, 0, 0, 1}));

    FruTemperatureRec got;
    fillSentinel(got);
    got.instance = 0;
    ASSERT_EQ(o->getTemperatureRec(ci, &got, sizeof got), 0);
    EXPECT_EQ(bytesOf(got), bytesOf(rec));
}

TEST_F(PlainRecords, TemperatureReadReturnsTheStoredInstanceByte) {
    // Byte 4 changed after the packet list was built: the read reports it.
    Bytes changed = temperaturePayload(temperature(0, 1));
    // Stored with instance 0 first, so that the packet list is built with that instance.
    replaceStoredPayload(*o, ci, "TH", kTemperatureTag, changed, 0);
    enumerate(ci);
    changed[4] = 7;
    unsigned long long handle = 0;
    // The handle is taken from the library's own list and then used to change the payload past the
    // library.
    ASSERT_EQ(o->getPacketHandle(ci, "Temperature_HistoryR", "TH", 0, handle), 0);
    FRUContainerProxy proxy(1, QELD_DOOR);
    unsigned long long newHandle = 0;
    ASSERT_EQ(proxy.updatePayload(handle, changed.data(), 32, newHandle), 0);

    auto got = zeroed<FruTemperatureRec>();
    // The lookup still finds the packet under instance 0, since the list was not rebuilt; the 7
    // comes from the payload.
    ASSERT_EQ(o->getTemperatureRec(ci, &got, sizeof got), 0);
    EXPECT_EQ(got.instance, 7);
}

TEST_F(PlainRecords, EcoRecordIsFoundInAnySegment) {
    qeld::Container c = freshContainer();
    // The segment is named EX, not EC: the reader must find the packet without relying on the
    // segment name.
    addIdentitySegment(c, "EX", kEcoTag, countingBytes(16));
    use(ci, c);

    FruECOCurRec got;
    fillSentinel(got);
    ASSERT_EQ(o->getECOCurRec(ci, &got, sizeof got), 0);
    EXPECT_EQ(got.ecoWord, 0x00010203u);
    const unsigned char block[8] = {4, 5, 6, 7, 8, 9, 10, 11};
    EXPECT_EQ(0, std::memcmp(got.ecoBlock, block, 8));
    EXPECT_EQ(got.ecoShort1, 0x0C0D);
    EXPECT_EQ(got.ecoShort2, 0x0E0F);

    for (const DaemonFailure& f : kDaemonFailures) {
        // Filled again on each pass, since the successful read above left real values in it.
        fillSentinel(got);
        const Bytes before = bytesOf(got);
        qeld::injectFault(qeld::Op::GetPayload, 1, f.value());
        EXPECT_EQ(o->getECOCurRec(ci, &got, sizeof got), f.result) << f.value();
        EXPECT_EQ(bytesOf(got), before);
    }
}

TEST_F(PlainRecords, EcoRecordAbsentAfterLayoutMaintenance) {
    FruECOCurRec got;
    fillSentinel(got);
    const Bytes before = bytesOf(got);
    // The fixture's container holds no ECO packet, and the enumeration in SetUp does not add one.
    EXPECT_EQ(o->getECOCurRec(ci, &got, sizeof got), FRU_PACKET_NOT_FOUND);
    EXPECT_EQ(bytesOf(got), before);
}

TEST_F(PlainRecords, NullRecordsAreRejectedBeforeAnyLookup) {
    // The sizes passed here match the structures, so the null pointer is the only thing to refuse.
    EXPECT_EQ(o->getPowerSummaryRec(ci, nullptr, 16), FRU_INVALID_ARG);
    EXPECT_EQ(o->updatePowerSummaryRec(ci, nullptr, 16), FRU_INVALID_ARG);
    EXPECT_EQ(o->getTemperatureRec(ci, nullptr, 28), FRU_INVALID_ARG);
    EXPECT_EQ(o->updateTemperatureRec(ci, nullptr, 28), FRU_INVALID_ARG);
    EXPECT_EQ(o->getECOCurRec(ci, nullptr, 16), FRU_INVALID_ARG);
    EXPECT_EQ(qeld::calls(qeld::Op::Any), 0u);
}

TEST_F(PlainRecords, PayloadFailuresAreMappedAndLeaveAllUntouched) {
    const Bytes summaryBefore = storedPayload(ci, "PS", kPowerSummaryTag);
    const Bytes temperatureBefore = storedPayload(ci, "TH", kTemperatureTag, 0);
    for (const DaemonFailure& f : kDaemonFailures) {
        SCOPED_TRACE(f.value());
        auto s = summary(1, 2, 3, 4);
        // The copies serve both directions: a failed read must not fill the structure, and a
        // writer must not change its input.
        const Bytes sCopy = bytesOf(s);
        auto t = temperature(0, 2);
        const Bytes tCopy = bytesOf(t);

        qeld::injectFault(qeld::Op::GetPayload, 1, f.value());
        EXPECT_EQ(o->getPowerSummaryRec(ci, &s, sizeof s), f.result);
        // A fault on GetPayload would not reach this writer, as it stores without reading.
        qeld::injectFault(qeld::Op::UpdatePayload, 1, f.value());
        EXPECT_EQ(o->updatePowerSummaryRec(ci, &s, sizeof s), f.result);
        qeld::injectFault(qeld::Op::GetPayload, 1, f.value());
        EXPECT_EQ(o->getTemperatureRec(ci, &t, sizeof t), f.result);
        qeld::injectFault(qeld::Op::UpdatePayload, 1, f.value());
        EXPECT_EQ(o->updateTemperatureRec(ci, &t, sizeof t), f.result);
        EXPECT_EQ(bytesOf(s), sCopy);
        EXPECT_EQ(bytesOf(t), tCopy);
    }
    // Compared after all the failed updates, so a single one that got through would show.
    EXPECT_EQ(storedPayload(ci, "PS", kPowerSummaryTag), summaryBefore);
    EXPECT_EQ(storedPayload(ci, "TH", kTemperatureTag, 0), temperatureBefore);
}

} // namespace
