// The three iterated records end to end through the stand-in: the ring rules
// seen through getXRec / getXRecS / updateXRec, with the stored bytes checked.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "record_codec.h"
#include "record_fixture.h"
#include "records_failures.h"

using namespace records_test;

namespace {

// Runs one set of ring tests over three records by way of traits: each traits struct names the
// packet, gives the ring's capacity and slot size, and forwards get, getAll and update to the
// library calls of its record. The fixture appends numbered entries through those calls, then
// checks them both through the readers and in the stored bytes, where a four-byte control block
// (first slot, last slot, count, capacity) precedes the slots. Entry n is reproducible from its
// number, so tests name entries instead of keeping them. Structures are compared in stored form
// where their padding may differ.
struct Installation {
    using Rec = FruInstallRec;
    static constexpr RecordTag tag = kInstallationTag;
    static constexpr const char* name = "InstallationR";
    static constexpr const char* segment = "FD";
    static constexpr unsigned capacity = 5, entrySize = 219;
    static int get(Orvane& o, ContainerInfo_t ci, Rec* r, int n) { return o.getInstallationRec(ci, r, sizeof *r, n); }
    static int getAll(Orvane& o, ContainerInfo_t ci, Rec* r, int& n) { return o.getInstallationRecS(ci, r, n); }
    static int update(Orvane& o, ContainerInfo_t ci, Rec* r, updateType t) {
        return o.updateInstallationRec(ci, r, sizeof *r, t);
    }
    static Rec entry(unsigned n) { return installEntry(n); }
    static Bytes slot(const Rec& r) { return installSlot(r); }
};

// The payload is 4 + 20 * 16 = 324 bytes.
struct SoftErrors {
    using Rec = FruSoftErrRec;
    static constexpr RecordTag tag = kSoftErrorsTag;
    static constexpr const char* name = "Soft_ErrorsR";
    static constexpr const char* segment = "FD";
    static constexpr unsigned capacity = 20, entrySize = 16;
    static int get(Orvane& o, ContainerInfo_t ci, Rec* r, int n) { return o.getSoftErrRec(ci, r, sizeof *r, n); }
    static int getAll(Orvane& o, ContainerInfo_t ci, Rec* r, int& n) { return o.getSoftErrRecS(ci, r, n); }
    static int update(Orvane& o, ContainerInfo_t ci, Rec* r, updateType t) {
        return o.updateSoftErrRec(ci, r, sizeof *r, t);
    }
    static Rec entry(unsigned n) { return softErrEntry(n); }
    static Bytes slot(const Rec& r) { return softErrSlot(r); }
};

// The largest capacity and the smallest slot of the three: 4 + 50 * 5 = 254 bytes.
struct PowerEvents {
    using Rec = FruPowerEventRec;
    static constexpr RecordTag tag = kPowerEventsTag;
    static constexpr const char* name = "Power_EventsR";
    static constexpr const char* segment = "PE";
    static constexpr unsigned capacity = 50, entrySize = 5;
    static int get(Orvane& o, ContainerInfo_t ci, Rec* r, int n) { return o.getPowerEventRec(ci, r, sizeof *r, n); }
    static int getAll(Orvane& o, ContainerInfo_t ci, Rec* r, int& n) { return o.getPowerEventRecS(ci, r, n); }
    static int update(Orvane& o, ContainerInfo_t ci, Rec* r, updateType t) {
        return o.updatePowerEventRec(ci, r, sizeof *r, t);
    }
    static Rec entry(unsigned n) { return powerEventEntry(n); }
    static Bytes slot(const Rec& r) { return powerEventSlot(r); }
};

// Shared steps for the typed tests. Slot numbers (storedSlot) count positions in the payload,
// entry numbers (expectEntry, expectNoEntry) count from the oldest entry, with -1 for the newest;
// the two differ once the ring has wrapped.
template <class R>
class RingRecord : public RecordFixture {
protected:
    using Rec = typename R::Rec;
    static constexpr int kCapacity = int(R::capacity);

    /* Lays the writable section out, so that the ring packet exists to look at. */
    void SetUp() override {
        RecordFixture::SetUp();
        // Also leaves the call counters at zero, which tests that enumerate again rely on.
        enumerate(ci);
    }

    Bytes stored() { return storedPayload(ci, R::segment, R::tag); }
    Bytes storedSlot(unsigned s) {
        const Bytes p = stored();
        // For soft errors, slot 2 starts at 4 + 2 * 16 = 36.
        const auto at = p.begin() + 4 + s * R::entrySize;
        return Bytes(at, at + R::entrySize);
    }
    Bytes block() {
        const Bytes p = stored();
        return Bytes(p.begin(), p.begin() + 4);
    }
    /* Appends entries first .. last (their numbers). */
    void append(unsigned first, unsigned last) {
        for (unsigned n = first; n <= last; ++n) {
            Rec e = R::entry(n);
            // A failure here leaves append only; the calling test goes on with fewer entries.
            ASSERT_EQ(R::update(*o, ci, &e, APPEND_ENTRY), 0) << n;
        }
    }
    void expectEntry(int number, unsigned expectedEntry) {
        Rec got = zeroed<Rec>();
        ASSERT_EQ(R::get(*o, ci, &got, number), 0) << number;
        // Compared as slots, so padding in the structures has no say.
        EXPECT_EQ(R::slot(got), R::slot(R::entry(expectedEntry))) << "entry number " << number;
    }
    void expectNoEntry(int number) {
        // The sentinel proves that a refused read writes nothing, padding included.
        Rec got;
        fillSentinel(got);
        const Bytes before = bytesOf(got);
        EXPECT_EQ(R::get(*o, ci, &got, number), FRU_NO_SUCH_ENTRY) << number;
        EXPECT_EQ(bytesOf(got), before);
    }
    /* getXRecS into an array of `room` sentinel elements; the stored entries
     * must be `expected` (oldest first), the rest untouched. */
    void expectAll(int room, int result, const std::vector<unsigned>& expected) {
        // Room 0 or below still gets one element, so that the pointer is valid and there is a
        // sentinel to check.
        std::vector<Rec> recs(size_t(room > 0 ? room : 1));
        for (auto& r : recs) fillSentinel(r);
        const Bytes sentinel = bytesOf(recs[0]);
        int count = room;
        ASSERT_EQ(R::getAll(*o, ci, recs.data(), count), result) << "room " << room;
        if (result != 0) {
            // On failure the count keeps the room passed in, and not even the entries that would
            // have fitted are delivered.
            EXPECT_EQ(count, room);
            for (size_t i = 0; i < recs.size(); ++i) EXPECT_EQ(bytesOf(recs[i]), sentinel);
            return;
        }
        // On success the count drops from the room to the number of entries.
        ASSERT_EQ(count, int(expected.size()));
        for (size_t i = 0; i < recs.size(); ++i) {
            if (i < expected.size()) {
                Rec want = R::entry(expected[i]);
                Rec got = recs[i];
                // Padding keeps the sentinel: compare through the stored form.
                EXPECT_EQ(R::slot(got), R::slot(want)) << "element " << i;
            } else {
                EXPECT_EQ(bytesOf(recs[i]), sentinel) << "element " << i << " beyond the entries";
            }
        }
    }
    // Both ends are included.
    std::vector<unsigned> range(unsigned first, unsigned last) {
        std::vector<unsigned> v;
        for (unsigned n = first; n <= last; ++n) v.push_back(n);
        return v;
    }
};

using RingRecords = ::testing::Types<Installation, SoftErrors, PowerEvents>;
// Instantiates each typed test once per record. The fixture is then a dependent base, which is why
// the tests reach its members through this->.
TYPED_TEST_SUITE(RingRecord, RingRecords);

TYPED_TEST(RingRecord, FreshRingHoldsNoEntry) {
    // An empty ring already carries its capacity; first, last and count are zero.
    EXPECT_EQ(this->block(), (Bytes{0, 0, 0, uint8_t(this->kCapacity)}));
    for (int number : {-1, 0, 1, -2}) this->expectNoEntry(number);
    // Room 0 is enough when there is nothing to return.
    this->expectAll(0, 0, {});
    this->expectAll(3, 0, {});
    this->expectAll(-1, FRU_BUFFER_TOO_SMALL, {});  // a negative room fails even on an empty ring
}

TYPED_TEST(RingRecord, FirstAppendFillsSlotZero) {
    unsigned long long before = 0, after = 0;
    auto e = TypeParam::entry(1);
    const Bytes copy = bytesOf(e);
    ASSERT_EQ(TypeParam::update(*this->o, this->ci, &e, APPEND_ENTRY), 0);
    EXPECT_EQ(bytesOf(e), copy) << "the writer never changes the caller's record";

    // First and last are both 0 for one entry, just as in an empty ring, so only the count byte
    // tells the two apart. The unused slots must stay zero.
    Bytes want(4 + TypeParam::capacity * TypeParam::entrySize, 0);
    want[2] = 1;
    want[3] = uint8_t(this->kCapacity);
    const Bytes slot = TypeParam::slot(e);
    std::copy(slot.begin(), slot.end(), want.begin() + 4);
    EXPECT_EQ(this->stored(), want);

    this->expectEntry(0, 1);
    this->expectEntry(-1, 1);
    // With one entry, 0 and -1 name the same one and 1 is already past the end.
    this->expectNoEntry(1);
    this->expectAll(1, 0, {1});

    // The cached packet list keeps the handle it listed.
    ASSERT_EQ(this->o->getPacketHandle(this->ci, TypeParam::name, TypeParam::segment, 0, before), 0);
    // A second write between the two lookups: the handle the library hands out must survive its
    // own update.
    ASSERT_EQ(TypeParam::update(*this->o, this->ci, &e, APPEND_ENTRY), 0);
    ASSERT_EQ(this->o->getPacketHandle(this->ci, TypeParam::name, TypeParam::segment, 0, after), 0);
    EXPECT_EQ(before, after);
}

TYPED_TEST(RingRecord, AppendToAFullRingDropsTheOldest) {
    const unsigned cap = TypeParam::capacity;
    this->append(1, cap);
    // For the installation ring of 5 this is 0, 4, 5, 5: the last slot is one less than the count.
    EXPECT_EQ(this->block(), (Bytes{0, uint8_t(cap - 1), uint8_t(cap), uint8_t(cap)}));
    this->append(cap + 1, cap + 1);
    // The extra entry goes to slot 0 and first moves to 1, so 5 slots give 1, 0, 5, 5. The count
    // stays at the capacity.
    EXPECT_EQ(this->block(), (Bytes{1, 0, uint8_t(cap), uint8_t(cap)}));
    EXPECT_EQ(this->storedSlot(0), TypeParam::slot(TypeParam::entry(cap + 1)));
    EXPECT_EQ(this->storedSlot(1), TypeParam::slot(TypeParam::entry(2)));

    this->expectEntry(0, 2);
    this->expectEntry(-1, cap + 1);
    // In a full ring the highest entry number and -1 both mean the newest.
    this->expectEntry(int(cap) - 1, cap + 1);
    this->expectEntry(1, 3);
    this->expectNoEntry(int(cap));
    // -1 is the only negative number that names an entry, however many there are.
    this->expectNoEntry(-2);

    const auto oldestFirst = this->range(2, cap + 1);
    // One element short fails outright instead of returning the entries that fit.
    this->expectAll(int(cap) - 1, FRU_BUFFER_TOO_SMALL, {});
    this->expectAll(int(cap), 0, oldestFirst);
    this->expectAll(int(cap) + 3, 0, oldestFirst);
    this->expectAll(-5, FRU_BUFFER_TOO_SMALL, {});
}

TYPED_TEST(RingRecord, PartlyFilledRingReadsOldestFirst) {
    this->append(1, 3);
    EXPECT_EQ(this->block(), (Bytes{0, 2, 3, uint8_t(this->kCapacity)}));
    this->expectEntry(0, 1);
    this->expectEntry(2, 3);
    this->expectEntry(-1, 3);
    this->expectNoEntry(3);
    // The room is measured against the three entries present, not against the ring's capacity;
    // room 3 succeeds below.
    this->expectAll(2, FRU_BUFFER_TOO_SMALL, {});
    this->expectAll(3, 0, {1, 2, 3});
    this->expectAll(4, 0, {1, 2, 3});
}

TYPED_TEST(RingRecord, ReplaceLastRewritesOnlyTheNewestSlot) {
    const unsigned cap = TypeParam::capacity;
    // After the wrap the newest slot is neither the first nor the highest one, so a writer that
    // picked its slot from the count would be caught.
    this->append(1, cap + 1);  // full, newest in slot 0
    const Bytes before = this->stored();
    auto e = TypeParam::entry(99);
    ASSERT_EQ(TypeParam::update(*this->o, this->ci, &e, REPLACE_LAST_ENTRY), 0);

    Bytes want = before;
    const Bytes slot = TypeParam::slot(e);
    // Slot 0 begins right after the control block, which must come through unchanged.
    std::copy(slot.begin(), slot.end(), want.begin() + 4);
    EXPECT_EQ(this->stored(), want);
    this->expectEntry(-1, 99);
    this->expectEntry(0, 2);
}

TYPED_TEST(RingRecord, ReplaceLastOnAnEmptyRingStaysEmpty) {
    auto e = TypeParam::entry(7);
    ASSERT_EQ(TypeParam::update(*this->o, this->ci, &e, REPLACE_LAST_ENTRY), 0);
    EXPECT_EQ(this->block(), (Bytes{0, 0, 0, uint8_t(this->kCapacity)}));
    // The record's bytes do land in slot 0, but the count stays 0, so no reader returns them.
    EXPECT_EQ(this->storedSlot(0), TypeParam::slot(e));
    this->expectNoEntry(-1);
    this->expectNoEntry(0);
    this->expectAll(1, 0, {});
}

TYPED_TEST(RingRecord, InvalidControlBlockRejectedByEveryOperation) {
    const uint8_t cap = uint8_t(this->kCapacity);
    // The ring of 5 gets 20, the other two get 5, so the value is valid for some ring but not for
    // this one.
    const uint8_t otherCap = cap == 5 ? 20 : 5;  // another ring record's block
    // In order: count above the capacity, first out of range, last out of range, a foreign
    // capacity, capacity zero, and a capacity one too high. Slot numbers run to capacity - 1, and
    // first and last are checked even when the count is 0.
    const Bytes blocks[] = {
        {0, 0, uint8_t(cap + 1), cap}, {cap, 0, 0, cap}, {0, cap, 0, cap},
        {0, 0, 0, otherCap},           {0, 0, 0, 0},     {0, 0, 1, uint8_t(cap + 1)},
    };
    for (const Bytes& b : blocks) {
        SCOPED_TRACE(::testing::Message() << int(b[0]) << "," << int(b[1]) << "," << int(b[2]) << "," << int(b[3]));
        // Later passes start from the previous bad payload, which does not matter because all four
        // control bytes are overwritten.
        Bytes payload = this->stored();
        std::copy(b.begin(), b.end(), payload.begin());
        replaceStoredPayload(*this->o, this->ci, TypeParam::segment, TypeParam::tag, payload);
        // Picks up the replaced packet and zeroes the counters, so the UpdatePayload check below
        // covers this pass alone.
        this->enumerate(this->ci);

        for (int number : {-1, 0}) {
            typename TypeParam::Rec got;
            fillSentinel(got);
            const Bytes copy = bytesOf(got);
            EXPECT_EQ(TypeParam::get(*this->o, this->ci, &got, number), FRU_BAD_ITER_CTRL_INFO);
            EXPECT_EQ(bytesOf(got), copy);
        }
        // 100 exceeds the largest capacity, so lack of room cannot be the cause of the failure.
        this->expectAll(100, FRU_BAD_ITER_CTRL_INFO, {});
        for (updateType t : {APPEND_ENTRY, REPLACE_LAST_ENTRY}) {
            auto e = TypeParam::entry(5);
            EXPECT_EQ(TypeParam::update(*this->o, this->ci, &e, t), FRU_BAD_ITER_CTRL_INFO);
        }
        EXPECT_EQ(qeld::calls(qeld::Op::UpdatePayload), 0u);
        EXPECT_EQ(this->stored(), payload);
    }
}

TYPED_TEST(RingRecord, PayloadFailuresAreMappedAndLeaveAllUntouched) {
    // With entries present, the calls below would succeed if no fault were injected.
    this->append(1, 2);
    // The appends have read the payload as well; this clears their calls before the total at the
    // end.
    this->enumerate(this->ci);
    const Bytes storedBefore = this->stored();
    for (const DaemonFailure& f : kDaemonFailures) {
        const int code = f.value();
        SCOPED_TRACE(code);
        typename TypeParam::Rec got;
        fillSentinel(got);
        const Bytes copy = bytesOf(got);

        qeld::injectFault(qeld::Op::GetPayload, 1, code);
        EXPECT_EQ(TypeParam::get(*this->o, this->ci, &got, 0), f.result);
        EXPECT_EQ(bytesOf(got), copy);

        qeld::injectFault(qeld::Op::GetPayload, 1, code);
        int count = 10;
        EXPECT_EQ(TypeParam::getAll(*this->o, this->ci, &got, count), f.result);
        EXPECT_EQ(count, 10);
        EXPECT_EQ(bytesOf(got), copy);

        auto e = TypeParam::entry(3);
        // An append reads the ring before it writes, so it can fail at two points. This fault hits
        // the read, the next one lets the read pass and hits the update.
        qeld::injectFault(qeld::Op::GetPayload, 1, code);
        EXPECT_EQ(TypeParam::update(*this->o, this->ci, &e, APPEND_ENTRY), f.result);
        qeld::injectFault(qeld::Op::UpdatePayload, 1, code);
        EXPECT_EQ(TypeParam::update(*this->o, this->ci, &e, APPEND_ENTRY), f.result);
        EXPECT_EQ(this->stored(), storedBefore);
    }
    // Four reads per failure: get, getAll and both appends. An exact total also shows that a
    // failed read is not tried again.
    EXPECT_EQ(qeld::calls(qeld::Op::GetPayload), 4 * std::size(kDaemonFailures));
}

TYPED_TEST(RingRecord, NullRecordAndMissingPacket) {
    this->enumerate(this->ci);
    int count = 5;
    EXPECT_EQ(TypeParam::get(*this->o, this->ci, nullptr, 0), FRU_INVALID_ARG);
    EXPECT_EQ(TypeParam::getAll(*this->o, this->ci, nullptr, count), FRU_INVALID_ARG);
    EXPECT_EQ(TypeParam::update(*this->o, this->ci, nullptr, APPEND_ENTRY), FRU_INVALID_ARG);
    EXPECT_EQ(count, 5);
    // The null check comes before the packet lookup, so not one call goes out.
    EXPECT_EQ(qeld::calls(qeld::Op::Any), 0u);

    // Only the write-protected section: no layout maintenance, no ring packet.
    qeld::Container bare = freshContainer();
    // Drops the last section, which leaves the container without a place for the ring packets.
    bare.sections.pop_back();
    this->use(this->ci, bare);
    auto e = TypeParam::entry(1);
    EXPECT_EQ(TypeParam::get(*this->o, this->ci, &e, 0), FRU_PACKET_NOT_FOUND);
    EXPECT_EQ(TypeParam::getAll(*this->o, this->ci, &e, count), FRU_PACKET_NOT_FOUND);
    EXPECT_EQ(TypeParam::update(*this->o, this->ci, &e, APPEND_ENTRY), FRU_PACKET_NOT_FOUND);
    EXPECT_EQ(qeld::calls(qeld::Op::GetPayload), 0u);
    // The readers were handed e as their target and the writer as its source; it still holds entry
    // 1 after all three.
    EXPECT_EQ(TypeParam::slot(e), TypeParam::slot(TypeParam::entry(1)));
}

} // namespace
