// The addresses the daemon numbers, as the library lists them for every
// program: the same as asking the daemon at every address there is, in
// ascending order, in a fraction of the calls; an address numbered at or
// above MAX_CONTAINERS (no container the library can address) is left out,
// and the caller's room is never overrun.
#include <gtest/gtest.h>

#include <vector>

#include "fru_kinds.h"
#include "fru_location.h"
#include "qeld_fixture.h"

namespace {

using orvane::location::addressWord;

class ChassisNumbering : public QeldFixture {};

std::vector<uint32_t> listed() {
    std::vector<uint32_t> words(size_t(orvaneChassisAddresses(nullptr, 0)));
    EXPECT_EQ(int(words.size()), orvaneChassisAddresses(words.data(), int(words.size())));
    return words;
}

/* Every word the daemon numbers below MAX_CONTAINERS, asked one by one. */
std::vector<uint32_t> everyNumbered() {
    std::vector<uint32_t> words;
    ContainerNum numbers;
    for (unsigned kind = 0; kind < 256; ++kind)
        for (unsigned index1 = 0; index1 < 256; ++index1)
            for (unsigned index2 = 0; index2 < (kind < 24 ? 256u : 1u); ++index2) {
                unsigned short number = 0;
                const uint32_t word = addressWord(kind, index1, index2);
                if (numbers.calcContainerNum(word, number) == 0 && number < MAX_CONTAINERS) words.push_back(word);
            }
    return words;
}

TEST_F(ChassisNumbering, ListsWhatAskingEveryAddressFindsInFarFewerCalls) {
    const std::vector<uint32_t> expected = everyNumbered();
    qeld::resetCalls();
    const std::vector<uint32_t> words = listed();
    const uint64_t calls = qeld::calls(qeld::Op::ContainerNum) / 2; /* listed() asks twice */
    EXPECT_EQ(words, expected);
    EXPECT_EQ(words.size(), 902u) << "the stand-in's chassis (docs/chassis.md)";
    EXPECT_LT(calls, 40000u);
    RecordProperty("daemon_calls", int(calls));
}

TEST_F(ChassisNumbering, LeavesOutNumbersTheLibraryCannotAddressAndKeepsToTheCallersRoom) {
    const uint32_t beyond = addressWord(4, 3, 0);
    qeld::setContainerNumMapping([beyond](unsigned address, unsigned short& number) {
        if (address == beyond) {
            number = MAX_CONTAINERS;
            return 0;
        }
        return qeld::chassisContainerNum(address, number);
    });
    const std::vector<uint32_t> words = listed();
    EXPECT_EQ(words.size(), 901u);
    for (uint32_t word : words) EXPECT_NE(word, beyond);
    uint32_t room[4] = {1, 1, 1, 1};
    EXPECT_EQ(orvaneChassisAddresses(room, 3), 901);
    EXPECT_EQ(room[0], words[0]);
    EXPECT_EQ(room[2], words[2]);
    EXPECT_EQ(room[3], 1u) << "nothing written beyond max";
}

TEST_F(ChassisNumbering, ADaemonThatNumbersNothingGivesAnEmptyList) {
    qeld::setContainerNumMapping([](unsigned, unsigned short&) { return QELD_NOT_SUPPORTED; });
    EXPECT_EQ(orvaneChassisAddresses(nullptr, 0), 0);
}

} // namespace
