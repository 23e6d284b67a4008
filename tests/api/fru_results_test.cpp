// The library's result codes by name and meaning: every code it defines is
// named as its enumerator, -4 and codes outside the range are not defined,
// and the codes a daemon failure can give are exactly those mapQELDErr
// returns for the daemon's codes (the server keeps a metric series for
// each of them and for nothing else).
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <vector>

#include "Orvane.h"
#include "fru_results.h"
#include "qeld_client.h"

namespace {

// Asks for the count with a null buffer and no room, then fetches the codes into a vector of
// exactly that size. The order is kept as the library gives it, because one test compares it
// element by element.
std::vector<int> definedCodes() {
    std::vector<int> codes(size_t(orvaneResultCodes(nullptr, 0)));
    // The second call must report the same count as the first. EXPECT is used since ASSERT cannot
    // return from a function with a result.
    EXPECT_EQ(int(codes.size()), orvaneResultCodes(codes.data(), int(codes.size())));
    return codes;
}

TEST(FruResults, EveryDefinedCodeIsNamedAsItsEnumeratorAndExplained) {
    // Rows must stay in the order orvaneResultCodes lists them: the codes collected from here are
    // compared as a vector, not as a set.
    const struct {
        int code;
        const char* name;
    } kNames[] = {
        {FRU_SUCCESS, "FRU_SUCCESS"},         {FRU_INVALID_ARG, "FRU_INVALID_ARG"},
        {FRU_QELD_ERROR, "FRU_QELD_ERROR"},   {FRU_PACKET_NOT_FOUND, "FRU_PACKET_NOT_FOUND"},
        {FRU_CACHE_INVALID, "FRU_CACHE_INVALID"}, {FRU_BAD_DATA, "FRU_BAD_DATA"},
        {FRU_READ_FAILED, "FRU_READ_FAILED"}, {FRU_WRITE_FAILED, "FRU_WRITE_FAILED"},
        {FRU_SEGMENT_EXISTS, "FRU_SEGMENT_EXISTS"}, {FRU_NO_SPACE, "FRU_NO_SPACE"},
        {FRU_BAD_ACCESS, "FRU_BAD_ACCESS"},   {FRU_BAD_PERMISSION, "FRU_BAD_PERMISSION"},
        {FRU_NOT_SUPPORTED, "FRU_NOT_SUPPORTED"}, {FRU_BUFFER_TOO_SMALL, "FRU_BUFFER_TOO_SMALL"},
        {FRU_BAD_ITER_CTRL_INFO, "FRU_BAD_ITER_CTRL_INFO"}, {FRU_NO_SUCH_ENTRY, "FRU_NO_SUCH_ENTRY"},
        {FRU_LOCK_TIMEOUT, "FRU_LOCK_TIMEOUT"},   {FRU_JOURNAL_PENDING, "FRU_JOURNAL_PENDING"},
    };
    std::vector<int> expected;
    for (const auto& row : kNames) {
        ASSERT_NE(orvaneResultName(row.code), nullptr) << row.code;
        EXPECT_STREQ(orvaneResultName(row.code), row.name);
        ASSERT_NE(orvaneResultMeaning(row.code), nullptr) << row.name;
        EXPECT_GT(std::strlen(orvaneResultMeaning(row.code)), 10u) << row.name;
        expected.push_back(row.code);
    }
    // Equal length and order are both needed, so a code the library gains without a row here fails
    // the test.
    EXPECT_EQ(definedCodes(), expected) << "every code, from FRU_SUCCESS down";
}

TEST(FruResults, CodesTheLibraryDoesNotDefineHaveNoNameAndListsStopAtTheCallersRoom) {
    // Eighteen codes counting down from 0 with -4 left out end at -18, so 1 and -19 lie just past
    // either end.
    for (int code : {-4, 1, -19, INT_MIN, INT_MAX}) {
        EXPECT_EQ(orvaneResultName(code), nullptr) << code;
        EXPECT_EQ(orvaneResultMeaning(code), nullptr) << code;
        EXPECT_EQ(orvaneResultFromDaemon(code), 0) << code;
    }
    // 7 is a marker: with a max of 2, the third element must still hold it.
    int room[3] = {7, 7, 7};
    // The return value is the full count, not the number written, so a caller can tell that its
    // room was too small.
    EXPECT_EQ(orvaneResultCodes(room, 2), 18);
    EXPECT_EQ(room[0], FRU_SUCCESS);
    EXPECT_EQ(room[1], FRU_INVALID_ARG);
    EXPECT_EQ(room[2], 7) << "nothing written beyond max";
    // A negative max counts as no room.
    EXPECT_EQ(orvaneResultCodes(room, -1), 18);
}

TEST(FruResults, TheCodesFromTheDaemonAreThoseMapQeldErrGives) {
    Orvane* lib = Orvane::createOrvane();
    ASSERT_NE(lib, nullptr);
    // Sets, since several daemon codes may map to one result.
    std::set<int> mapped;
    // 12345 and -1 bring in the result for codes without a name here.
    for (int daemonCode : {QELD_SI_CACHE_IS_HOSED, QELD_BAD_SECTION_HDR, QELD_BAD_CRC, QELD_READ_SEEPROM_FAILED,
                           QELD_WRITE_SEEPROM_FAILED, QELD_SEGMENT_EXIST, QELD_NO_SPACE, QELD_BAD_ACCESS,
                           QELD_BAD_PERMISSION, QELD_NOT_SUPPORTED, 12345, -1})
        mapped.insert(lib->mapQELDErr(daemonCode));
    std::set<int> fromDaemon;
    for (int code : definedCodes())
        if (orvaneResultFromDaemon(code)) fromDaemon.insert(code);
    EXPECT_EQ(fromDaemon, mapped);
}

} // namespace
