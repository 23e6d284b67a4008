// The public payload codec: its round trip, its agreement with the bytes the
// library's own writers store and its readers return, its member table, and
// its documented refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "record_catalogue.h"
#include "record_codec.h"
#include "record_fixture.h"
#include "record_payloads.h"

using namespace records_test;
using orvane::RecordName;

namespace {

// Checks the record encoder and decoder from three sides: against each other, against slots built
// by the tests' own encoders, and against what the library's writers store and its readers return.
// shapeOf supplies the sizes and the member table the helpers build on; patterned makes structures
// from them, encoded turns those into a payload, and decoded turns a payload back and reports the
// entry count. The codec tests need no container, while the writer tests run on a fixture that is
// enumerated first. Structures are compared as raw bytes, so both sides must start from zeroed
// padding.
OrvaneRecordShape shapeOf(int record) {
    OrvaneRecordShape s{};
    // EXPECT, not ASSERT: gtest's fatal assertions work only in functions returning void. On
    // failure the caller gets the zeroed shape.
    EXPECT_EQ(orvaneRecordShape(record, &s), 0);
    return s;
}

/* Structures whose every member differs by seed and by member; padding zero,
 * so whole structures compare. The temperature instance stays small. */
std::vector<unsigned char> patterned(int record, int count, unsigned seed) {
    const OrvaneRecordShape s = shapeOf(record);
    // Count 0 gives an empty vector whose data() may be null; the round trip passes that case on
    // to the encoder.
    std::vector<unsigned char> recs(size_t(count) * s.structSize, 0);
    for (int i = 0; i < count; ++i)
        for (uint32_t m = 0; m < s.memberCount; ++m) {
            const OrvaneRecordMember& member = s.members[m];
            unsigned char* at = recs.data() + size_t(i) * s.structSize + member.structOffset;
            // Seed 3, structure 1, member 2, byte 0 gives 93 + 7 + 10 + 0 + 1 = 111. Larger sums
            // wrap to a byte: seed 200 contributes 6200, which is 56 modulo 256.
            for (uint32_t b = 0; b < member.width; ++b) at[b] = uint8_t(seed * 31 + i * 7 + m * 5 + b + 1);
            // Seeds 0, 1 and 200 give instances 0, 1 and 0.
            if (std::strcmp(member.name, "instance") == 0) *at = uint8_t(seed % 5);
        }
    return recs;
}

std::vector<unsigned char> encoded(int record, const std::vector<unsigned char>& recs, int count) {
    const OrvaneRecordShape s = shapeOf(record);
    // The 0xEE fill makes a byte the encoder skips show up when the whole payload is compared,
    // unused ring slots included.
    std::vector<unsigned char> payload(s.payloadSize, 0xEE);
    EXPECT_EQ(orvaneEncodeRecord(record, recs.data(), s.structSize, count, payload.data(), s.payloadSize), 0);
    return payload;
}

std::vector<unsigned char> decoded(int record, const std::vector<unsigned char>& payload, int& count) {
    const OrvaneRecordShape s = shapeOf(record);
    // Capacity 0 marks a record without a ring, which holds exactly one structure.
    const int room = s.capacity == 0 ? 1 : int(s.capacity);
    std::vector<unsigned char> recs(size_t(room) * s.structSize, 0);
    // In and out: the room goes in, the number of decoded entries comes back and trims the vector
    // below.
    count = room;
    EXPECT_EQ(orvaneDecodeRecord(record, payload.data(), unsigned(payload.size()), recs.data(), s.structSize, &count), 0);
    recs.resize(size_t(count) * s.structSize);
    return recs;
}

TEST(RecordPayloads, DecodeUndoesEncodeForEveryRecord) {
    for (int record = 0; record < orvane::RECORD_NAMES; ++record) {
        const OrvaneRecordShape s = shapeOf(record);
        // A ring is tried empty, with one entry, partly filled and full; a record without a ring
        // has only the count 1.
        const std::vector<int> counts = s.capacity == 0 ? std::vector<int>{1} : std::vector<int>{0, 1, 3, int(s.capacity)};
        for (int count : counts)
            for (unsigned seed : {0u, 1u, 200u}) {
                const auto recs = patterned(record, count, seed);
                // decoded overwrites this, so the -1 cannot pass for a real count in the check
                // after it.
                int got = -1;
                EXPECT_EQ(decoded(record, encoded(record, recs, count), got), recs)
                    << orvane::kRecords[record].name << " count " << count << " seed " << seed;
                EXPECT_EQ(got, count);
            }
    }
}

/* Each table row says where its member's bytes lie: a number big-endian at
 * its payload offset, a block unchanged. */
TEST(RecordPayloads, MemberTableLocatesEveryEncodedMember) {
    for (int record = 0; record < orvane::RECORD_NAMES; ++record) {
        const OrvaneRecordShape s = shapeOf(record);
        // Two entries in a ring, so that the step from one slot to the next is checked as well as
        // the offsets inside a slot.
        const int count = s.capacity == 0 ? 1 : 2;
        const auto recs = patterned(record, count, 3);
        const auto payload = encoded(record, recs, count);
        const size_t slot0 = s.capacity == 0 ? 0 : orvane::kRingHeader;
        for (int i = 0; i < count; ++i)
            for (uint32_t m = 0; m < s.memberCount; ++m) {
                const OrvaneRecordMember& member = s.members[m];
                const unsigned char* in = recs.data() + size_t(i) * s.structSize + member.structOffset;
                // For the second installation entry this is 4 + 219 = 223 plus the member's own
                // offset.
                const unsigned char* out = payload.data() + slot0 + size_t(i) * s.entrySize + member.payloadOffset;
                unsigned long long host = 0, stored = 0;
                // Builds the number from its most significant byte: 0x01, 0x02 becomes 0x0102. For
                // a block wider than eight bytes the early bytes shift out, which does no harm
                // because the sum is used for numbers only.
                for (uint32_t b = 0; b < member.width; ++b) stored = stored << 8 | out[b];
                if (member.kind == ORVANE_MEMBER_NUMBER) {
                    // host starts at zero, so a member narrower than eight bytes leaves the upper
                    // bytes clear.
                    std::memcpy(&host, in, member.width); /* little-endian host: the low bytes */
                    EXPECT_EQ(stored, host) << member.name;
                } else {
                    EXPECT_EQ(0, std::memcmp(in, out, member.width)) << member.name;
                }
            }
    }
}

/* The tests' own encoders, written from the stored formats, agree. */
TEST(RecordPayloads, RingSlotsMatchTheIndependentEncoding) {
    std::vector<FruInstallRec> install{installEntry(1), installEntry(2)};
    // 4 bytes of control block and 5 slots of 219 bytes make 1099.
    std::vector<unsigned char> payload(1099);
    ASSERT_EQ(orvaneEncodeRecord(orvane::RECORD_INSTALLATION, install.data(), sizeof(FruInstallRec), 2, payload.data(), 1099), 0);
    // First slot 0, last slot 1, two entries, capacity 5.
    EXPECT_EQ(Bytes(payload.begin(), payload.begin() + 4), (Bytes{0, 1, 2, 5}));
    // The second slot is compared because it also proves the 219-byte stride.
    EXPECT_EQ(Bytes(payload.begin() + 4 + 219, payload.begin() + 4 + 438), installSlot(install[1]));
    std::vector<FruSoftErrRec> soft{softErrEntry(7)};
    // 4 + 20 slots of 16 bytes.
    payload.assign(324, 0);
    ASSERT_EQ(orvaneEncodeRecord(orvane::RECORD_SOFT_ERRORS, soft.data(), sizeof(FruSoftErrRec), 1, payload.data(), 324), 0);
    EXPECT_EQ(Bytes(payload.begin() + 4, payload.begin() + 20), softErrSlot(soft[0]));
}

class RecordPayloadsOnTheWriter : public RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        // A fatal assertion in the base SetUp leaves only that function, so this one has to stop
        // by itself.
        if (HasFatalFailure()) return;
        enumerate(ci);
    }
};

// Copies the structures whole, padding included; what is compared through it must come from zeroed
// memory.
template <class Rec>
std::vector<unsigned char> asBytes(const std::vector<Rec>& recs) {
    std::vector<unsigned char> b(recs.size() * sizeof(Rec));
    // An empty vector may hand memcpy a null pointer, which is undefined even for zero bytes.
    if (!recs.empty()) std::memcpy(b.data(), static_cast<const void*>(recs.data()), b.size());
    return b;
}

TEST_F(RecordPayloadsOnTheWriter, EncodingIsWhatTheWritersStore) {
    auto summary = zeroed<FruPowerSummaryRec>();
    summary = FruPowerSummaryRec{1, 0x11223344, 0x80000000u, 0xFFFFFFFEu};
    ASSERT_EQ(o->updatePowerSummaryRec(ci, &summary, sizeof summary), 0);
    EXPECT_EQ(storedPayload(ci, "PS", kPowerSummaryTag),
              encoded(orvane::RECORD_POWER_SUMMARY, asBytes(std::vector<FruPowerSummaryRec>{summary}), 1));

    // Seed 5 is chosen because 5 % 5 is 0, the instance asked for when the stored payload is
    // fetched below.
    const auto temperature = patterned(orvane::RECORD_TEMPERATURE, 1, 5); /* instance 0 */
    FruTemperatureRec t;
    std::memcpy(static_cast<void*>(&t), temperature.data(), sizeof t);
    ASSERT_EQ(o->updateTemperatureRec(ci, &t, sizeof t), 0);
    EXPECT_EQ(storedPayload(ci, "TH", kTemperatureTag, 0), encoded(orvane::RECORD_TEMPERATURE, temperature, 1));

    std::vector<FruInstallRec> installs;
    for (unsigned n = 0; n < 3; ++n) {
        installs.push_back(installEntry(n));
        ASSERT_EQ(o->updateInstallationRec(ci, &installs.back(), sizeof installs.back(), APPEND_ENTRY), 0);
    }
    // Equality covers the control block and the two unused slots too, not just the three entries.
    EXPECT_EQ(storedPayload(ci, "FD", kInstallationTag), encoded(orvane::RECORD_INSTALLATION, asBytes(installs), 3));
}

/* Past the capacity the writer's ring wraps (first moves on); decoding
 * still gives what getXRecS gives, oldest first. */
TEST_F(RecordPayloadsOnTheWriter, DecodingIsWhatTheReadersReturn) {
    // Entries 20, 21 and 22 overwrite slots 0, 1 and 2, so the oldest survivor is entry 3 in slot
    // 3.
    for (unsigned n = 0; n < 23; ++n) {
        FruSoftErrRec e = softErrEntry(n);
        ASSERT_EQ(o->updateSoftErrRec(ci, &e, sizeof e, APPEND_ENTRY), 0);
    }
    // Zeroed, not sentinel-filled: the comparison below includes padding, and decoded starts from
    // zeros as well.
    std::vector<FruSoftErrRec> read(20, zeroed<FruSoftErrRec>());
    int count = 20;
    ASSERT_EQ(o->getSoftErrRecS(ci, read.data(), count), 0);
    int got = 0;
    EXPECT_EQ(decoded(orvane::RECORD_SOFT_ERRORS, storedPayload(ci, "FD", kSoftErrorsTag), got), asBytes(read));
    EXPECT_EQ(got, 20);

    auto man = zeroed<man_rec>();
    ASSERT_EQ(o->getManRec(ci, &man, sizeof man), 0);
    EXPECT_EQ(decoded(orvane::RECORD_MAN, storedPayload(ci, "SD", kManTag), got), asBytes(std::vector<man_rec>{man}));
}

TEST(RecordPayloads, RefusalsAreDocumentedCodesAndTouchNothing) {
    const unsigned installSize = sizeof(FruInstallRec);
    // Two entries in a ring of five: valid as it stands, so each changed copy or argument is the
    // sole reason for its refusal.
    std::vector<unsigned char> good = encoded(orvane::RECORD_INSTALLATION, patterned(orvane::RECORD_INSTALLATION, 2, 1), 2);
    std::vector<unsigned char> badBlock = good;
    badBlock[2] = 6; /* count above capacity */
    std::vector<unsigned char> otherCapacity = good;
    // The count of 2 would still fit a capacity of 4; the refusal comes from the capacity
    // differing from the record's own 5.
    otherCapacity[3] = 4;
    struct Case {
        const char* what;
        int record;
        const std::vector<unsigned char>* payload;
        unsigned size, recSize;
        int room, result;
    } cases[] = {
        {"short payload", orvane::RECORD_INSTALLATION, &good, 1098, installSize, 5, FRU_BAD_DATA},
        {"long payload", orvane::RECORD_INSTALLATION, &good, 1100, installSize, 5, FRU_BAD_DATA},
        {"other structure", orvane::RECORD_INSTALLATION, &good, 1099, sizeof(FruSoftErrRec), 5, FRU_INVALID_ARG},
        {"unknown record", orvane::RECORD_NAMES, &good, 1099, installSize, 5, FRU_INVALID_ARG},
        {"negative record", -1, &good, 1099, installSize, 5, FRU_INVALID_ARG},
        {"bad control block", orvane::RECORD_INSTALLATION, &badBlock, 1099, installSize, 5, FRU_BAD_ITER_CTRL_INFO},
        {"another ring's capacity", orvane::RECORD_INSTALLATION, &otherCapacity, 1099, installSize, 5, FRU_BAD_ITER_CTRL_INFO},
        {"room for one of two", orvane::RECORD_INSTALLATION, &good, 1099, installSize, 1, FRU_BUFFER_TOO_SMALL},
    };
    for (const Case& c : cases) {
        // Room for a full ring, filled with a sentinel so that a partial decode before the refusal
        // would be seen.
        std::vector<unsigned char> recs(5 * installSize, 0xC3);
        std::vector<unsigned char> payload = *c.payload;
        // The long-payload case claims 1100 bytes, so that many must really exist. The decoder
        // goes by the size argument, not by the vector.
        payload.resize(1100);
        int room = c.room;
        EXPECT_EQ(orvaneDecodeRecord(c.record, payload.data(), c.size, recs.data(), c.recSize, &room), c.result) << c.what;
        // A refused decode leaves the count as it was, so it does not tell the caller how much
        // room was needed.
        EXPECT_EQ(room, c.room) << c.what;
        EXPECT_EQ(recs, std::vector<unsigned char>(5 * installSize, 0xC3)) << c.what;
    }
    EXPECT_EQ(orvaneDecodeRecord(orvane::RECORD_INSTALLATION, good.data(), 1099, nullptr, installSize, nullptr),
              FRU_INVALID_ARG);

    // One entry more than the ring's capacity of 5.
    const auto six = patterned(orvane::RECORD_INSTALLATION, 6, 1);
    std::vector<unsigned char> out(1099, 0x5A);
    EXPECT_EQ(orvaneEncodeRecord(orvane::RECORD_INSTALLATION, six.data(), installSize, 6, out.data(), 1099), FRU_INVALID_ARG);
    EXPECT_EQ(orvaneEncodeRecord(orvane::RECORD_INSTALLATION, six.data(), installSize, 2, out.data(), 1000), FRU_BAD_DATA);
    // 183 is the right payload length here, which leaves the count as the fault: a record without
    // a ring takes one structure, not zero.
    EXPECT_EQ(orvaneEncodeRecord(orvane::RECORD_MAN, six.data(), sizeof(man_rec), 0, out.data(), 183), FRU_INVALID_ARG);
    // Checked once after three refusals, as none of them may write to the output.
    EXPECT_EQ(out, std::vector<unsigned char>(1099, 0x5A));
    EXPECT_EQ(orvaneRecordShape(orvane::RECORD_NAMES, nullptr), FRU_INVALID_ARG);
}

} // namespace
