// Stored payloads of another length than their record's (the image format
// allows them): every reader and read-modify-write writer fails with
// FRU_BAD_DATA, touches no caller memory and writes nothing; the blind
// writers store a whole payload of the record's length.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "operation_table.h"
#include "record_fixture.h"

namespace {

using namespace records_test;
using operation_table::Flow;
using operation_table::Operation;
using operation_table::Outputs;
using operation_table::recordOperations;

/* Where each record's packet lies on the fixture's container. */
struct Place {
    const char* record;
    const char* segment;
    RecordTag tag;
};
const Place kPlaces[] = {
    {"Man", "SD", kManTag},
    {"ECOCur", "EC", kEcoTag},
    {"Installation", "FD", kInstallationTag},
    {"SoftErr", "FD", kSoftErrorsTag},
    {"PowerEvent", "PE", kPowerEventsTag},
    {"PowerSummary", "PS", kPowerSummaryTag},
    {"Temperature", "TH", kTemperatureTag},
};

const Place* placeOf(const std::string& operation) {
    for (const Place& place : kPlaces)
        if (operation.find(place.record) != std::string::npos) return &place;
    return nullptr;
}

/* A payload of `length` bytes that keeps what the packet index and the ring
 * check look at when they can see it: temperature instance 0 and a valid
 * empty ring. */
Bytes plantedPayload(const Place& place, size_t length) {
    Bytes payload(length, 0x5A);
    if (place.tag.type == kTemperatureTag.type && length > 4) payload[4] = 0;
    const unsigned capacity = place.tag.payloadLen == 1099 ? 5 : place.tag.payloadLen == 254 ? 50 : 20;
    if (place.tag.type == 248 && place.tag.payloadLen != 183 && length >= 4) {
        payload[0] = payload[1] = payload[2] = 0;
        payload[3] = uint8_t(capacity);
    }
    return payload;
}

class PayloadLength : public RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        qeld::Container content = freshContainer();
        addIdentitySegment(content, "EC", kEcoTag, countingBytes(16));
        use(ci, content);
        enumerate(ci);
    }
};

TEST_F(PayloadLength, AnotherLengthIsBadDataAndNothingIsReturnedOrWritten) {
    for (const Operation& op : recordOperations()) {
        if (std::string(op.name) == "hasContainer") continue; /* a ManR read, as getManRec */
        const Place* place = placeOf(op.name);
        ASSERT_NE(nullptr, place) << op.name;
        const size_t size = place->tag.payloadLen;
        for (size_t length : {size - 1, size + 1, size_t(0)}) {
            SCOPED_TRACE(std::string(op.name) + " on a stored payload of " + std::to_string(length) + " bytes");
            const Bytes planted = plantedPayload(*place, length);
            replaceStoredPayload(*o, ci, place->segment, place->tag, planted, -1);
            Outputs out;
            out.reset();
            const std::vector<unsigned char> untouched = out.bytes();
            const int rc = op.run(*o, ci, out);
            const Bytes after = storedPayload(ci, place->segment, place->tag);
            if (op.flow == Flow::BlindWrite) {
                EXPECT_EQ(FRU_SUCCESS, rc);
                EXPECT_EQ(size, after.size()) << "a whole payload replaces the odd one";
            } else {
                EXPECT_EQ(FRU_BAD_DATA, rc);
                EXPECT_EQ(planted, after) << "nothing written back";
            }
            EXPECT_EQ(untouched, out.bytes()) << "no caller memory touched";
        }
    }
}

} // namespace
