// getManRec end to end: "ManR" in "SD" of the write-protected section.
#include <gtest/gtest.h>

#include <cstring>

#include "record_fixture.h"
#include "records_failures.h"

using namespace records_test;

namespace {

// Reads the ManR record through getManRec from containers the tests prepare, and checks each
// member against its payload offset. The failing cases, a null record, a packet in another segment
// and a failed payload read, must return their own code and leave the caller's structure as it
// was, which the sentinel fill makes visible.
class ManRecord : public RecordFixture {};

TEST_F(ManRecord, ReadsEveryMemberFromItsOffset) {
    // The members take 4 + 80 + 64 + 7 + 6 + 2 + 2 + 2 + 16 = 183 bytes.
    Bytes payload = countingBytes(183);
    // Bytes 1 and 2 read big-endian give 258; a swapped read would give 513.
    payload[161] = 0x01;
    payload[162] = 0x02;
    use(ci, freshContainer(payload));

    man_rec rec;
    fillSentinel(rec);
    ASSERT_EQ(o->getManRec(ci, &rec, sizeof rec), 0);
    EXPECT_EQ(rec.manWord, 0x00010203u);
    EXPECT_EQ(0, std::memcmp(rec.manBlock1, &payload[4], 80));
    EXPECT_EQ(0, std::memcmp(rec.manBlock2, &payload[84], 64));
    EXPECT_EQ(0, std::memcmp(rec.manBlock3, &payload[148], 7));
    EXPECT_EQ(0, std::memcmp(rec.manBlock4, &payload[155], 6));
    EXPECT_EQ(rec.manShort1, 258);
    EXPECT_EQ(rec.manShort2, 0xA3A4);
    EXPECT_EQ(rec.manShort3, 0xA5A6);
    EXPECT_EQ(0, std::memcmp(rec.manBlock5, &payload[167], 16));
}

TEST_F(ManRecord, NullRecordTouchesNothing) {
    EXPECT_EQ(o->getManRec(ci, nullptr, sizeof(man_rec)), FRU_INVALID_ARG);
    EXPECT_EQ(qeld::calls(qeld::Op::Any), 0u) << "no lookup, so no enumeration";
}

TEST_F(ManRecord, NoManRInSDIsNotFound) {
    qeld::Container c = freshContainer();
    c.sections[0].segments[0].name = "XD";  // the record lies elsewhere
    use(ci, c);
    man_rec rec;
    fillSentinel(rec);
    const Bytes before = bytesOf(rec);
    EXPECT_EQ(o->getManRec(ci, &rec, sizeof rec), FRU_PACKET_NOT_FOUND);
    EXPECT_EQ(bytesOf(rec), before);
}

TEST_F(ManRecord, PayloadFailuresAreMappedAndLeaveTheRecordUntouched) {
    // Done before a fault is armed, so that the fault meets the record's own payload read.
    enumerate(ci);
    for (const DaemonFailure& f : kDaemonFailures) {
        SCOPED_TRACE(f.value());
        man_rec rec;
        fillSentinel(rec);
        const Bytes before = bytesOf(rec);
        qeld::injectFault(qeld::Op::GetPayload, 1, f.value());
        EXPECT_EQ(o->getManRec(ci, &rec, sizeof rec), f.result);
        EXPECT_EQ(bytesOf(rec), before);
    }
}

} // namespace
