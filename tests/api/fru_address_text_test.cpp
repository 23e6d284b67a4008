// The one grammar of "KIND:INDEX1:INDEX2": a table of spellings accepted and
// refused (the tool's names and the server's URLs take exactly these), the
// bytes around the text, and every address written and read back.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "fru_address_text.h"

namespace {

// Passes the string's own length rather than a C string, so a NUL inside the text reaches the
// parser as an ordinary byte.
int parse(const std::string& text, ContainerInfo_t& ci) { return orvaneParseAddress(text.data(), text.size(), &ci); }

// Leading zeros are accepted as long as a field has at most three digits: "08:003:0" reads as 8,
// 3, 0. The row 23:255:255 holds the highest value of each field.
TEST(FruAddressText, AcceptsDecimalFieldsWithinTheChassisRanges) {
    const struct {
        const char* text;
        uint8_t kind, index1, index2;
    } kAccepted[] = {
        {"0:0:0", 0, 0, 0},       {"8:3:0", 8, 3, 0},     {"23:255:255", 23, 255, 255},
        {"08:003:0", 8, 3, 0},    {"000:000:000", 0, 0, 0}, {"14:12:31", 14, 12, 31},
    };
    for (const auto& row : kAccepted) {
        // No row contains a 9, so a field the parser failed to store would show up. The spare byte
        // has to be cleared as well, although the text never mentions it.
        ContainerInfo_t ci{9, 9, 9, 9};
        ASSERT_EQ(parse(row.text, ci), FRU_SUCCESS) << row.text;
        EXPECT_EQ(ci.kind, row.kind) << row.text;
        EXPECT_EQ(ci.index1, row.index1) << row.text;
        EXPECT_EQ(ci.index2, row.index2) << row.text;
        EXPECT_EQ(ci.spare, 0) << row.text;
    }
}

TEST(FruAddressText, RefusesEveryOtherSpellingAndLeavesTheAddressUntouched) {
    // "0008:0:0" is refused for its fourth digit, not its value, and "24:0:0" is one past the last
    // kind. An index of 256 must be refused rather than wrap to 0 in its byte. The two NUL entries
    // give their length explicitly; without it the string would end at the NUL and the first would
    // become the valid "8:0:0".
    const std::string kRefused[] = {
        "", ":", "::", "8", "8:0", "8:0:", ":0:0", "8::0", "8:0:0:", "8:0:0:0",   // fields
        "24:0:0", "8:256:0", "8:0:256", "999:0:0", "8:1000:0", "0008:0:0",       // ranges, digits
        "+8:0:0", "-8:0:0", "8:-0:0", "8:+1:0",                                  // signs
        " 8:0:0", "8:0:0 ", "8 :0:0", "8: 0:0", "8:0:0\n", "\t8:0:0",            // spaces
        "0x8:0:0", "8:0x3:0", "8:3:0x0", "8:3:0h", "8:1e2:0", "8.0:0:0",         // other numbers
        "8;0;0", "8/0/0", "８:0:0", "/chassis/cp", "8:0:0/layout",               // other text
        std::string("8:0:0\0", 6), std::string("8\0:0:0", 6),                    // a NUL inside
    };
    for (const std::string& text : kRefused) {
        // Four different values reveal a partial write: for "8:0:256", a parser storing fields as
        // it went would leave kind 8 behind before failing on the last one.
        ContainerInfo_t ci{1, 2, 3, 4};
        EXPECT_EQ(parse(text, ci), FRU_INVALID_ARG) << "'" << text << "'";
        EXPECT_EQ(ci.kind, 1);
        EXPECT_EQ(ci.index1, 2);
        EXPECT_EQ(ci.index2, 3);
        EXPECT_EQ(ci.spare, 4);
    }
    ContainerInfo_t ci{};
    EXPECT_EQ(orvaneParseAddress(nullptr, 0, &ci), FRU_INVALID_ARG);
    EXPECT_EQ(orvaneParseAddress("8:0:0", 5, nullptr), FRU_INVALID_ARG);
}

TEST(FruAddressText, ReadsOnlyTheLengthGiven) {
    const char text[] = "8:3:12 and more";
    ContainerInfo_t ci{};
    // Six bytes cover "8:3:12", five cover "8:3:1" and so give index2 1, and seven take in the
    // space and are refused. None of these lengths ends at a terminator, so the parser cannot rely
    // on one.
    ASSERT_EQ(orvaneParseAddress(text, 6, &ci), FRU_SUCCESS);
    EXPECT_EQ(ci.index2, 12);
    ASSERT_EQ(orvaneParseAddress(text, 5, &ci), FRU_SUCCESS);
    EXPECT_EQ(ci.index2, 1);
    EXPECT_EQ(orvaneParseAddress(text, 7, &ci), FRU_INVALID_ARG);
}

TEST(FruAddressText, EveryAddressIsWrittenWithoutLeadingZerosAndReadsBack) {
    // Covers 24 * 256 * 7 = 43008 addresses. The index2 values sit where the number of digits
    // changes, plus both ends of the byte.
    for (unsigned kind = 0; kind < 24; ++kind)
        for (unsigned index1 = 0; index1 < 256; ++index1)
            for (unsigned index2 : {0u, 1u, 9u, 10u, 99u, 100u, 255u}) {
                // The nonzero spare is there to be lost: it is not written in the text, so the
                // address read back has 0.
                const ContainerInfo_t ci{uint8_t(kind), uint8_t(index1), uint8_t(index2), 77};
                char text[ORVANE_ADDRESS_TEXT_BYTES];
                ASSERT_EQ(orvaneFormatAddress(ci, text, sizeof text), FRU_SUCCESS);
                EXPECT_EQ(std::string(text),
                          std::to_string(kind) + ":" + std::to_string(index1) + ":" + std::to_string(index2));
                ContainerInfo_t back{};
                ASSERT_EQ(orvaneParseAddress(text, std::strlen(text), &back), FRU_SUCCESS) << text;
                EXPECT_EQ(back.kind, ci.kind);
                EXPECT_EQ(back.index1, ci.index1);
                EXPECT_EQ(back.index2, ci.index2);
                EXPECT_EQ(back.spare, 0) << "the spare byte has no spelling";
            }
}

// Formatting does not check the kind against the chassis, while parsing does, so a text written
// here need not read back.
TEST(FruAddressText, WritesAnyKindAndRefusesABufferTooSmall) {
    char text[ORVANE_ADDRESS_TEXT_BYTES];
    ASSERT_EQ(orvaneFormatAddress(ContainerInfo_t{255, 255, 255, 0}, text, sizeof text), FRU_SUCCESS);
    EXPECT_STREQ(text, "255:255:255");
    ContainerInfo_t ci{};
    EXPECT_EQ(parse(text, ci), FRU_INVALID_ARG) << "a kind the chassis has not";
    // "8:3:0" takes five characters and a terminator, so a size of 5 is one byte short and 6 fits
    // exactly.
    char small[6] = "xxxxx";
    EXPECT_EQ(orvaneFormatAddress(ContainerInfo_t{8, 3, 0, 0}, small, 5), FRU_BUFFER_TOO_SMALL);
    EXPECT_STREQ(small, "xxxxx") << "nothing written";
    EXPECT_EQ(orvaneFormatAddress(ContainerInfo_t{8, 3, 0, 0}, small, 6), FRU_SUCCESS);
    EXPECT_STREQ(small, "8:3:0");
    EXPECT_EQ(orvaneFormatAddress(ContainerInfo_t{8, 3, 0, 0}, nullptr, 6), FRU_INVALID_ARG);
}

} // namespace
