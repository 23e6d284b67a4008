// Which segment the power and temperature records use: "FE" on the container
// with kind byte 0 and first index byte 1, "CB" for the extra temperature
// instances of the board kinds 8 and 9, else "PE", "PS", "TH". Each write is
// checked where it landed in the stand-in, and that its twin stayed put.
#include <gtest/gtest.h>

#include "record_codec.h"
#include "record_fixture.h"

using namespace records_test;

namespace {

// The tests write through the library object o, then compare the bytes storedPayload finds in a
// named segment, so where a record lands is checked apart from whether it reads back. The
// temperature helpers return the library's own code, because several tests expect a refusal.
class SegmentChoice : public RecordFixture {
protected:
    /* Lays out a fresh container at c. */
    void prepare(ContainerInfo_t c) {
        use(c);
        enumerate(c);
    }
    int writeTemperature(ContainerInfo_t c, uint8_t instance, uint32_t word) {
        auto r = zeroed<FruTemperatureRec>();
        r.instance = instance;
        r.historyWord = word;
        return o->updateTemperatureRec(c, &r, sizeof r);
    }
    // word is assigned whatever the call returned, so look at the return code before using it.
    int readTemperature(ContainerInfo_t c, uint8_t instance, uint32_t& word) {
        auto r = zeroed<FruTemperatureRec>();
        r.instance = instance;
        const int rc = o->getTemperatureRec(c, &r, sizeof r);
        word = r.historyWord;
        return rc;
    }
    // Most significant byte first, as the records are stored: 0x01020304 becomes 1, 2, 3, 4.
    static Bytes word(uint32_t w) { return Bytes{uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w)}; }
    // A payload shorter than n comes back whole, so the comparison fails with a readable
    // difference instead of running past the end.
    static Bytes head(const Bytes& b, size_t n) { return b.size() < n ? b : Bytes(b.begin(), b.begin() + long(n)); }
};

TEST_F(SegmentChoice, PowerAndTemperatureOfTheFEContainerGoToFE) {
    const ContainerInfo_t fe = containerInfo(0, 1), plain = containerInfo(0, 0);
    for (ContainerInfo_t c : {fe, plain}) {
        const bool inFE = c.index1 == 1;
        SCOPED_TRACE(inFE ? "kind 0, index1 1" : "kind 0, index1 0");
        prepare(c);
        // Taken after the layout and before the first write, from the segment that must not be
        // used. Taken any later, they would already include a write that went astray.
        const Bytes untouchedEvents = storedPayload(c, inFE ? "PE" : "FE", kPowerEventsTag);
        const Bytes untouchedSummary = storedPayload(c, inFE ? "PS" : "FE", kPowerSummaryTag);
        const Bytes untouchedTemperature = storedPayload(c, inFE ? "TH" : "FE", kTemperatureTag, 0);

        auto event = powerEventEntry(4);
        event.eventWord = 1;
        ASSERT_EQ(o->updatePowerEventRec(c, &event, sizeof event, APPEND_ENTRY), 0);
        FruPowerSummaryRec summary{1, 2, 3, 4};
        ASSERT_EQ(o->updatePowerSummaryRec(c, &summary, sizeof summary), 0);
        ASSERT_EQ(writeTemperature(c, 0, 0x01020304), 0);

        // Bytes 4 to 7 are eventWord, 1, and the ninth is eventByte. The rest of the payload is
        // left out of the comparison.
        EXPECT_EQ(head(storedPayload(c, inFE ? "FE" : "PE", kPowerEventsTag), 9),
                  (Bytes{0, 0, 1, 50, 0, 0, 0, 1, event.eventByte}));
        // Only the first of the four summary words is compared in storage; the read further down
        // checks the fourth.
        EXPECT_EQ(head(storedPayload(c, inFE ? "FE" : "PS", kPowerSummaryTag), 4), word(1));
        EXPECT_EQ(head(storedPayload(c, inFE ? "FE" : "TH", kTemperatureTag, 0), 4), word(0x01020304));
        EXPECT_EQ(storedPayload(c, inFE ? "PE" : "FE", kPowerEventsTag), untouchedEvents);
        EXPECT_EQ(storedPayload(c, inFE ? "PS" : "FE", kPowerSummaryTag), untouchedSummary);
        EXPECT_EQ(storedPayload(c, inFE ? "TH" : "FE", kTemperatureTag, 0), untouchedTemperature);

        // ... and are read back from there.
        FruPowerEventRec gotEvent = zeroed<FruPowerEventRec>();
        ASSERT_EQ(o->getPowerEventRec(c, &gotEvent, sizeof gotEvent, -1), 0);
        EXPECT_EQ(gotEvent.eventWord, 1u);
        int count = 50;
        ASSERT_EQ(o->getPowerEventRecS(c, &gotEvent, count), 0);
        EXPECT_EQ(count, 1);
        FruPowerSummaryRec gotSummary{};
        ASSERT_EQ(o->getPowerSummaryRec(c, &gotSummary, sizeof gotSummary), 0);
        EXPECT_EQ(gotSummary.summaryWord4, 4u);
        uint32_t w = 0;
        ASSERT_EQ(readTemperature(c, 0, w), 0);
        EXPECT_EQ(w, 0x01020304u);
    }
}

// Not found on the write as well as the read shows that an update does not create a missing
// instance.
TEST_F(SegmentChoice, TheFEContainerLooksUpEveryTemperatureInstanceInFE) {
    const ContainerInfo_t fe = containerInfo(0, 1);
    prepare(fe);
    uint32_t w = 0;
    EXPECT_EQ(readTemperature(fe, 1, w), FRU_PACKET_NOT_FOUND);  // "FE" holds instance 0 only
    EXPECT_EQ(writeTemperature(fe, 1, 5), FRU_PACKET_NOT_FOUND);
}

// Kind 8 has instance 0 in "TH" and 1 to 4 in "CB", so 5 is the first one refused; for kind 9 that
// is 3.
TEST_F(SegmentChoice, BoardKindsKeepExtraTemperatureInstancesInCB) {
    struct Case {
        ContainerInfo_t ci;
        int instances;  // created in "CB": 1 .. instances
    };
    for (const Case& k : {Case{containerInfo(8, 2), 4}, Case{containerInfo(9, 2), 2}}) {
        SCOPED_TRACE(int(k.ci.kind));
        prepare(k.ci);
        // All instances are written before any is checked, each with its own word (0xA3 for
        // instance 3), so a write that overwrote a neighbour would show.
        for (int i = 0; i <= k.instances; ++i) ASSERT_EQ(writeTemperature(k.ci, uint8_t(i), 0xA0 + unsigned(i)), 0) << i;
        EXPECT_EQ(head(storedPayload(k.ci, "TH", kTemperatureTag, 0), 5), (Bytes{0, 0, 0, 0xA0, 0}));
        for (int i = 1; i <= k.instances; ++i) {
            // Four bytes of word, then the instance number: instance 3 gives 0, 0, 0, 0xA3, 3.
            EXPECT_EQ(head(storedPayload(k.ci, "CB", kTemperatureTag, i), 5), (Bytes{0, 0, 0, uint8_t(0xA0 + i), uint8_t(i)}));
            uint32_t w = 0;
            ASSERT_EQ(readTemperature(k.ci, uint8_t(i), w), 0);
            EXPECT_EQ(w, 0xA0u + unsigned(i));
        }
        uint32_t w = 0;
        EXPECT_EQ(readTemperature(k.ci, uint8_t(k.instances + 1), w), FRU_PACKET_NOT_FOUND);
        EXPECT_EQ(writeTemperature(k.ci, uint8_t(k.instances + 1), 1), FRU_PACKET_NOT_FOUND);
    }
}

TEST_F(SegmentChoice, OtherKindsLookUpNonZeroInstancesInTH) {
    prepare(ci);  // kind 3: layout makes instance 0 in "TH" only
    uint32_t w = 0;
    EXPECT_EQ(readTemperature(ci, 1, w), FRU_PACKET_NOT_FOUND);
    EXPECT_EQ(writeTemperature(ci, 1, 1), FRU_PACKET_NOT_FOUND);
    // The refused write must fail at the lookup, before any payload is updated.
    EXPECT_EQ(qeld::calls(qeld::Op::UpdatePayload), 0u);

    // Instance 1 in a "TH" is found, instance 2 in a "CB" is not.
    qeld::Container c = freshContainer();
    // Both payloads carry the word 0x77 in byte 3 and differ only in the instance in byte 4, so
    // the segment name is what decides the two lookups below.
    for (uint8_t instance : {1, 2}) {
        Bytes payload(32, 0);
        payload[3] = 0x77;
        payload[4] = instance;
        addIdentitySegment(c, instance == 1 ? "TH" : "CB", kTemperatureTag, payload);
    }
    // No enumerate here: the segments built by hand are to be looked up as they stand.
    use(ci, c);
    ASSERT_EQ(readTemperature(ci, 1, w), 0);
    EXPECT_EQ(w, 0x77u);
    EXPECT_EQ(readTemperature(ci, 2, w), FRU_PACKET_NOT_FOUND);
}

} // namespace
