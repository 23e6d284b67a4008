// The sample chassis's file store under the limits a user meets: a process
// allowed 32 open files reads and writes every FRU and keeps no descriptor
// per container; a user who may not write the store still reads it, and
// writes that cannot be made (no permission, no space) fail as EEPROM write
// failures.
#include <gtest/gtest.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Orvane.h"
#include "tool_fixture.h"

namespace {

ContainerInfo_t containerAt(unsigned address) {
    return ContainerInfo_t{uint8_t(address >> 24), uint8_t(address >> 16), uint8_t(address >> 8), uint8_t(address)};
}

size_t openDescriptors() {
    return size_t(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

/* Runs body in a child and gives its exit status (0 for success, -1 when it
 * did not exit). */
template <class Body>
int inChild(Body body) {
    const pid_t child = fork();
    if (child == 0) _exit(body());
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

/* Reads a FRU's manufacturing record and power events; 0 or the failing result. */
int readFru(Orvane& lib, ContainerInfo_t ci) {
    bool present = false;
    int rc = lib.hasContainer(ci, present);
    if (rc != 0) return rc;
    FruPowerEventRec events[50];
    int count = 50;
    return lib.getPowerEventRecS(ci, events, count);
}

/* Appends an event naming the FRU and reads it back as the newest. */
int writeFru(Orvane& lib, ContainerInfo_t ci, unsigned address) {
    FruPowerEventRec event{address, 0x5A};
    int rc = lib.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY);
    if (rc != 0) return rc;
    FruPowerEventRec newest{};
    rc = lib.getPowerEventRec(ci, &newest, sizeof newest, -1);
    return rc != 0 ? rc : newest.eventWord == address ? 0 : -100;
}

class StoreAccess : public tool_test::ToolStoreTest {
protected:
    void SetUp() override {
        ::chmod(store().c_str(), 0755); /* another user may look in */
        initSample();
        lib = Orvane::createOrvane();
        addresses = qeld::containerAddresses();
        ASSERT_FALSE(addresses.empty());
        for (unsigned address : addresses) lib->refreshContainerCache(containerAt(address));
    }
    void TearDown() override {
        for (unsigned address : addresses) lib->refreshContainerCache(containerAt(address));
    }

    Orvane* lib = nullptr;
    std::vector<unsigned> addresses;
};

TEST_F(StoreAccess, AProcessOfThirtyTwoFilesReadsAndWritesEveryFru) {
    const int status = inChild([&] {
        const struct rlimit limit{32, 32};
        if (setrlimit(RLIMIT_NOFILE, &limit) != 0) return 2;
        for (unsigned address : addresses) {
            const ContainerInfo_t ci = containerAt(address);
            if (readFru(*lib, ci) != 0 || writeFru(*lib, ci, address) != 0) return 1;
        }
        return 0;
    });
    EXPECT_EQ(0, status) << "of " << addresses.size() << " FRUs";

    /* A second view of the store, met for the first time: a store object of its own. */
    const std::string otherView = store() + "/.";
    const char* door = QELD_DOOR;
    QELD_DOOR = otherView.c_str();
    for (unsigned address : addresses) lib->refreshContainerCache(containerAt(address));
    /* The first use of a door opens its lock file, once for the process. */
    EXPECT_EQ(0, readFru(*lib, containerAt(addresses[0])));
    lib->refreshContainerCache(containerAt(addresses[0]));
    const size_t before = openDescriptors();
    for (unsigned address : addresses) EXPECT_EQ(0, readFru(*lib, containerAt(address)));
    EXPECT_EQ(0, writeFru(*lib, containerAt(addresses[0]), addresses[0]));
    const size_t after = openDescriptors();
    for (unsigned address : addresses) lib->refreshContainerCache(containerAt(address));
    QELD_DOOR = door;
    std::printf("[ figures  ] %zu FRUs read, one written: %zu descriptors open before, %zu after\n",
                addresses.size(), before, after);
    EXPECT_EQ(before, after) << "no descriptor is kept per container";
}

TEST_F(StoreAccess, AUserWhoMayNotWriteTheStoreReadsItAndFailsToWrite) {
    for (unsigned address : addresses) ASSERT_EQ(0, readFru(*lib, containerAt(address))) << "laid out first";
    const bool root = geteuid() == 0;
    if (!root) std::filesystem::permissions(store(), std::filesystem::perms::owner_write, std::filesystem::perm_options::remove);
    const int status = inChild([&] {
        if (root && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                     setresuid(65534, 65534, 65534) != 0))
            return 2;
        for (unsigned address : addresses) lib->refreshContainerCache(containerAt(address));
        for (unsigned address : addresses)
            if (readFru(*lib, containerAt(address)) != 0) return 3;
        FruPowerEventRec event{1, 1};
        const int rc = lib->updatePowerEventRec(containerAt(addresses[0]), &event, sizeof event, APPEND_ENTRY);
        return rc == FRU_WRITE_FAILED ? 0 : 4;
    });
    if (!root) std::filesystem::permissions(store(), std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
    EXPECT_EQ(0, status) << "2: no other user, 3: a read failed, 4: the write did not fail as a write";
}

TEST_F(StoreAccess, AWriteWithNoRoomFailsAsAWriteAndLeavesTheRecord) {
    const ContainerInfo_t ci = containerAt(addresses[0]);
    FruPowerEventRec events[50], after[50];
    int count = 50, countAfter = 50;
    ASSERT_EQ(0, lib->getPowerEventRecS(ci, events, count));
    const int status = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        const struct rlimit limit{64, 64}; /* every new image is larger */
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) return 2;
        FruPowerEventRec event{1, 1};
        lib->refreshContainerCache(ci);
        return lib->updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY) == FRU_WRITE_FAILED ? 0 : 1;
    });
    EXPECT_EQ(0, status);
    lib->refreshContainerCache(ci);
    ASSERT_EQ(0, lib->getPowerEventRecS(ci, after, countAfter));
    EXPECT_EQ(count, countAfter);
    for (const auto& entry : std::filesystem::directory_iterator(store()))
        EXPECT_EQ(std::string::npos, entry.path().filename().string().find(".tmp-")) << "no temporary file is left";
}

} // namespace
