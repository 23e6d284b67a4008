// The records over a client library that libOrvane was built against
// through ORVANE_QELD_INCLUDE_DIR and ORVANE_QELD_LIBRARY (the minimal one,
// build_and_run.cmake): the public interface alone, each record written
// and read back, the rings over several appends, on a FRU that the client
// library makes fresh and the library lays out on its first lookup.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "Orvane.h"

namespace {

// Writes records through the Orvane calls and reads them back, in a scratch store made for this
// suite alone. The suite set-up points QELD_DOOR and the options at that folder, and googletest
// runs it before the fixture's constructor calls createOrvane, so the order of the two matters.
// The tests share one container and one store, so what one test writes is still there for the
// next; they stay independent because each works on record types the others leave alone.
class ClientRecords : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the folder's real name over the six X's, so this has to be a writable
        // array and not a pointer to a literal.
        char folder[] = "/tmp/orvane-client-records-XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        gFolder = new std::string(folder);
        gDoor = new std::string(*gFolder + "/store");
        std::filesystem::create_directory(*gDoor);
        // QELD_DOOR is a bare pointer into gDoor's buffer, so that string has to stay alive and
        // unchanged for as long as the door is in use.
        QELD_DOOR = gDoor->c_str();
        OrvaneOptions options{};
        options.size = sizeof options;
        const std::string state = *gFolder + "/state";
        std::memcpy(options.stateFolder, state.c_str(), state.size() + 1);
        options.maintenance = 1;
        ASSERT_EQ(Orvane::setOptions(options), FRU_SUCCESS);
    }
    static void TearDownTestSuite() {
        std::error_code ignored;
        std::filesystem::remove_all(*gFolder, ignored);
    }

    ClientRecords() : o(*Orvane::createOrvane()) {}

    Orvane& o;
    const ContainerInfo_t ci{8, 0, 0, 0}; /* a system board of the minimal chassis */
    static std::string* gFolder;
    static std::string* gDoor;
};

std::string* ClientRecords::gFolder = nullptr;
std::string* ClientRecords::gDoor = nullptr;

TEST_F(ClientRecords, TheManufacturingRecordIsTheClientLibrarys) {
    man_rec man{};
    ASSERT_EQ(o.getManRec(ci, &man, sizeof man), FRU_SUCCESS);
    EXPECT_EQ(man.manWord, 0x4D494E49u) << "\"MINI\", big-endian";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(man.manBlock1)), "MAL-8-0-0");
    bool present = false;
    EXPECT_EQ(o.hasContainer(ci, present), FRU_SUCCESS);
    EXPECT_TRUE(present);
}

TEST_F(ClientRecords, PlainRecordsReadBackWhatWasWritten) {
    const FruPowerSummaryRec summary{1, 0x11223344, 0x80000000u, 0xFFFFFFFEu};
    // The update call gets a copy, so the read-back is compared with values the call had no way to
    // change.
    FruPowerSummaryRec written = summary;
    ASSERT_EQ(o.updatePowerSummaryRec(ci, &written, sizeof written), FRU_SUCCESS);
    FruPowerSummaryRec read{};
    ASSERT_EQ(o.getPowerSummaryRec(ci, &read, sizeof read), FRU_SUCCESS);
    EXPECT_EQ(std::memcmp(&read, &summary, sizeof read), 0);

    FruTemperatureRec temperature{};
    temperature.historyWord = 0x7E000101;
    temperature.historyByte1 = 0x51;
    std::memset(temperature.historyBlock, 0x3C, sizeof temperature.historyBlock);
    FruTemperatureRec sent = temperature;
    ASSERT_EQ(o.updateTemperatureRec(ci, &sent, sizeof sent), FRU_SUCCESS);
    FruTemperatureRec back{};
    ASSERT_EQ(o.getTemperatureRec(ci, &back, sizeof back), FRU_SUCCESS);
    EXPECT_EQ(back.historyWord, temperature.historyWord);
    EXPECT_EQ(back.historyByte1, temperature.historyByte1);
    EXPECT_EQ(std::memcmp(back.historyBlock, temperature.historyBlock, sizeof back.historyBlock), 0);
}

TEST_F(ClientRecords, RingsHoldTheirEntriesOldestFirst) {
    for (uint32_t i = 1; i <= 3; ++i) {
        // Each ring counts from its own base, 0x1000, 0x2000 or 0x3000, so an entry that lands in
        // the wrong ring shows by its value.
        FruPowerEventRec event{0x1000 + i, uint8_t(i)};
        ASSERT_EQ(o.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY), FRU_SUCCESS);
        FruSoftErrRec error{};
        error.softErrWord = 0x2000 + i;
        ASSERT_EQ(o.updateSoftErrRec(ci, &error, sizeof error, APPEND_ENTRY), FRU_SUCCESS);
        FruInstallRec install{};
        install.installWord1 = 0x3000 + i;
        ASSERT_EQ(o.updateInstallationRec(ci, &install, sizeof install, APPEND_ENTRY), FRU_SUCCESS);
    }
    FruPowerEventRec events[50] = {};
    // Goes in as the room in the array, 50, and comes back as the number of entries read, 3.
    int count = 50;
    ASSERT_EQ(o.getPowerEventRecS(ci, events, count), FRU_SUCCESS);
    ASSERT_EQ(count, 3);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(events[i].eventWord, 0x1001u + i);
    FruPowerEventRec last{};
    // Index -1 asks for the newest entry, here 0x1003, while index 0 below asks for the oldest,
    // 0x2001.
    ASSERT_EQ(o.getPowerEventRec(ci, &last, sizeof last, -1), FRU_SUCCESS);
    EXPECT_EQ(last.eventWord, 0x1003u);
    FruSoftErrRec error{};
    ASSERT_EQ(o.getSoftErrRec(ci, &error, sizeof error, 0), FRU_SUCCESS);
    EXPECT_EQ(error.softErrWord, 0x2001u);
    FruInstallRec install{};
    ASSERT_EQ(o.getInstallationRec(ci, &install, sizeof install, -1), FRU_SUCCESS);
    EXPECT_EQ(install.installWord1, 0x3003u);
}

} // namespace
