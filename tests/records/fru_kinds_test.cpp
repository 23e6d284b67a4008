// The per-kind table: each kind's path, the standard segments of its
// writable section, where its FRUs keep each record, and its indices as
// the chassis numbers them (the stand-in's chassis, docs/chassis.md).
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "fru_kinds.h"
#include "qeld_fixture.h"
#include "record_catalogue.h"

namespace {

class FruKinds : public QeldFixture {};

// The size must be set before the call, since orvaneDescribeKind refuses a structure that is too
// small. EXPECT is used because ASSERT cannot return from a function with a result.
OrvaneKindDescription describe(unsigned kind) {
    OrvaneKindDescription d{};
    d.size = sizeof d;
    EXPECT_EQ(orvaneDescribeKind(kind, &d), FRU_SUCCESS) << kind;
    return d;
}

std::string segmentsOf(const OrvaneKindDescription& d) {
    std::string text;
    for (uint32_t i = 0; i < d.segmentCount; ++i) text += std::string(text.empty() ? "" : " ") + d.segments[i];
    return text;
}

/* "record@segment" for each place, the temperature history with its instance. */
std::string placesText(const OrvaneRecordPlace* places, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) {
        const OrvaneRecordPlace& p = places[i];
        text += std::string(text.empty() ? "" : " ") + orvane::kRecords[p.record].name;
        if (p.record == orvane::RECORD_TEMPERATURE) text += "/" + std::to_string(p.instance);
        text += std::string("@") + p.segment;
    }
    return text;
}

// Writes runs of consecutive values as "first-last" and lone values alone: 0, 1, 2, 5 gives
// "0-2,5", and no values give an empty string. The order is kept and not sorted, so values out of
// order show up as separate runs.
std::string rangesOf(const uint8_t* values, uint32_t count) {
    std::string text;
    for (uint32_t i = 0; i < count;) {
        // j moves to the last value of the run that starts at i. The sum is done in int, so 255 is
        // not followed by 0.
        uint32_t j = i;
        while (j + 1 < count && values[j + 1] == values[j] + 1) ++j;
        text += std::string(text.empty() ? "" : ",") + std::to_string(values[i]) +
                (j > i ? "-" + std::to_string(values[j]) : "");
        i = j + 1;
    }
    return text;
}

// The places before and after the temperature records, which are the part that differs between the
// kinds below. Together they are six, so one temperature place makes 7 and the five of kind 8 make
// 11.
const char* const kCommon = "ManR@SD InstallationR@FD Power_EventsR@PE Power_SummaryR@PS";
const char* const kTail = "Soft_ErrorsR@FD ECO_CurrentR@FD";

// Expected values are written out by hand for a selection of kinds. The index flags follow the
// path, not the number of FRUs: kind 0 has no index in its path, yet its first index ranges over
// 0-1. Its places are those of index 0; the next test covers index 1.
TEST_F(FruKinds, EachKindIsDescribedFromThePathsTheCatalogueAndTheNumbering) {
    const struct {
        unsigned kind;
        const char* pattern;
        bool index1, index2;
        const char* segments;
        std::string places;
        const char* index1Ranges;
        const char* index2Ranges;
    } kKinds[] = {
        {0, "/chassis/cp", false, false, "FD PE PS TH FE",
         std::string(kCommon) + " Temperature_HistoryR/0@TH " + kTail, "0-1", "0"},
        {2, "/chassis/ps#", true, false, "FD PE PS TH", std::string(kCommon) + " Temperature_HistoryR/0@TH " + kTail,
         "0-5", "0"},
        {7, "/chassis/cp/ex#/cdcdimm#", true, true, "FD PE PS TH",
         std::string(kCommon) + " Temperature_HistoryR/0@TH " + kTail, "0-12", "0-3"},
        {8, "/chassis/cp/ex#/sb#", true, false, "FD PE PS TH CB",
         std::string(kCommon) +
             " Temperature_HistoryR/0@TH Temperature_HistoryR/1@CB Temperature_HistoryR/2@CB"
             " Temperature_HistoryR/3@CB Temperature_HistoryR/4@CB " + kTail,
         "0-12", "0"},
        {9, "/chassis/cp/ex#/io#", true, false, "FD PE PS TH CB",
         std::string(kCommon) + " Temperature_HistoryR/0@TH Temperature_HistoryR/1@CB Temperature_HistoryR/2@CB " +
             kTail,
         "0-12", "0"},
        {14, "/chassis/cp/ex#/sb#/p#/b#/d#", true, true, "FD PE PS TH",
         std::string(kCommon) + " Temperature_HistoryR/0@TH " + kTail, "0-12", "0-31"},
        {23, "/chassis/cp/ex#/io#/wpcipar23", true, false, "FD PE PS TH",
         std::string(kCommon) + " Temperature_HistoryR/0@TH " + kTail, "0-12", "0"},
    };
    for (const auto& row : kKinds) {
        // A fresh description for each row, so nothing carries over from the kind before.
        const OrvaneKindDescription d = describe(row.kind);
        EXPECT_EQ(d.kind, row.kind);
        EXPECT_STREQ(d.pathPattern, row.pattern) << row.kind;
        ASSERT_NE(d.pathFormat, nullptr);
        EXPECT_EQ(d.usesIndex1, row.index1) << row.kind;
        EXPECT_EQ(d.usesIndex2, row.index2) << row.kind;
        EXPECT_EQ(segmentsOf(d), row.segments) << row.kind;
        EXPECT_EQ(placesText(d.places, int(d.placeCount)), row.places) << row.kind;
        EXPECT_EQ(rangesOf(d.index1, d.index1Count), row.index1Ranges) << row.kind;
        EXPECT_EQ(rangesOf(d.index2, d.index2Count), row.index2Ranges) << row.kind;
    }
}

// Same records in the same order as for index 0, but the power and temperature places name FE
// instead of PE, PS and TH. The rest of the test covers the limits of orvaneRecordPlaces.
TEST_F(FruKinds, TheSecondCentrePlaneKeepsItsPowerAndTemperatureRecordsInFE) {
    OrvaneRecordPlace places[ORVANE_MAX_RECORD_PLACES];
    const int count = orvaneRecordPlaces(ContainerInfo_t{0, 1, 0, 0}, places, ORVANE_MAX_RECORD_PLACES);
    EXPECT_EQ(placesText(places, count),
              "ManR@SD InstallationR@FD Power_EventsR@FE Power_SummaryR@FE Temperature_HistoryR/0@FE "
              "Soft_ErrorsR@FD ECO_CurrentR@FD");
    OrvaneRecordPlace two[2] = {};
    // A marker no record number matches, to show whether the second element was touched.
    two[1].record = -7;
    // The result is the full number of places, 11 for kind 8, even when max lets just one be
    // written. A caller can thus tell that its array was too small.
    EXPECT_EQ(orvaneRecordPlaces(ContainerInfo_t{8, 0, 0, 0}, two, 1), 11);
    EXPECT_EQ(two[0].record, orvane::RECORD_MAN);
    EXPECT_EQ(two[1].record, -7) << "nothing written beyond max";
    EXPECT_EQ(orvaneRecordPlaces(ContainerInfo_t{24, 0, 0, 0}, places, 1), FRU_INVALID_ARG);
    EXPECT_EQ(orvaneRecordPlaces(ContainerInfo_t{8, 0, 0, 0}, nullptr, 1), FRU_INVALID_ARG);
    // A null array is accepted when max is 0, which lets a caller ask for the count first; with
    // max 1 it is refused above.
    EXPECT_EQ(orvaneRecordPlaces(ContainerInfo_t{8, 0, 0, 0}, nullptr, 0), 11);
}

TEST_F(FruKinds, RefusesAnUnknownKindANullAndAnOlderStructureWritingNothing) {
    OrvaneKindDescription d{};
    d.size = sizeof d;
    d.kind = 99;
    EXPECT_EQ(orvaneDescribeKind(24, &d), FRU_INVALID_ARG);
    EXPECT_EQ(d.kind, 99u);
    d.size = offsetof(OrvaneKindDescription, index2) + sizeof d.index2 - 1; /* short of the 1.2 members */
    EXPECT_EQ(orvaneDescribeKind(8, &d), FRU_INVALID_ARG);
    EXPECT_EQ(d.kind, 99u);
    EXPECT_EQ(orvaneDescribeKind(8, nullptr), FRU_INVALID_ARG);
}

TEST_F(FruKinds, IndexRangesFollowTheDaemonsNumberingAndNothingIsOpened) {
    /* A chassis of one expander board, 5, whose CDC DIMMs are 0 and 2. */
    qeld::setContainerNumMapping([](unsigned address, unsigned short& number) {
        // The address holds the kind in its top byte, then the two indices: 0x07050200 is kind 7,
        // indices 5 and 2.
        const unsigned kind = address >> 24, index1 = address >> 16 & 0xFF, index2 = address >> 8 & 0xFF;
        const bool known = (kind == 4 && index1 == 5 && index2 == 0) || (kind == 7 && index1 == 5 && (index2 == 0 || index2 == 2));
        // An error for an address means that no such FRU is present, which is how the index lists
        // come to leave it out.
        if (!known) return QELD_NOT_SUPPORTED;
        // Gives each known FRU its own number: 40 for the board, 70 and 72 for the DIMMs.
        number = uint16_t(kind * 10 + index2);
        return 0;
    });
    // Clears the counts so that the checks at the end cover just the two descriptions.
    qeld::resetCalls();
    const OrvaneKindDescription cdc = describe(7);
    EXPECT_EQ(rangesOf(cdc.index1, cdc.index1Count), "5");
    EXPECT_EQ(rangesOf(cdc.index2, cdc.index2Count), "0,2") << "the second indices under the first FRU's";
    // No address of kind 1 is mapped, so both index lists are empty, yet describing the kind still
    // succeeds.
    const OrvaneKindDescription fans = describe(1);
    EXPECT_EQ(fans.index1Count, 0u);
    EXPECT_EQ(fans.index2Count, 0u);
    EXPECT_EQ(fans.placeCount, 7u) << "the records still, as on a FRU with index 0";
    EXPECT_EQ(qeld::calls(qeld::Op::OpenContainer), 0u);
    // Numbering queries account for all the daemon calls, so a description costs no container
    // access.
    EXPECT_EQ(qeld::calls(qeld::Op::Any), qeld::calls(qeld::Op::ContainerNum));
}

} // namespace
