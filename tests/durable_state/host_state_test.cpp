// The host-wide state: every spelling of one door reaches one daemon folder;
// the folders and the lock file are made for every user whatever the umask,
// and anything planted where they should be is refused; the options come
// from the environment once and from the program after; a lookup falls
// back to "FD" only from the record's own segment.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "child_process.h"
#include "host_lock.h"
#include "layout_fixture.h"
#include "library_options.h"
#include "scoped_options.h"
#include "qeld_store_kinds.h"
#include "state_folder.h"

namespace {

namespace fs = std::filesystem;
using options_test::ScopedOptions;

// Asks the library for its state folders, locks, options and packet handles, then compares the
// answers with what stands on disk or was installed in a FRU. The HostState tests keep their state
// in a scratch folder set through ScopedOptions, and reach folders by door with folderOf and their
// permissions with modeOf, which looks at a link itself and gives 0 for a missing path. The door,
// the options, the umask and the working directory belong to the whole process, so a test that
// changes one directly puts it back.
unsigned modeOf(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

// Turns a refusal into a text that shows up in a failed comparison. Two refusals would compare
// equal, which is why the spelling test first checks its reference folders for the "door-key-"
// part.
std::string folderOf(const std::string& door) {
    orvane::StatePath folder;
    return orvane::stateFolderOf(door.c_str(), folder) ? folder.text : "(refused)";
}

class HostState : public ::testing::Test {
protected:
    void SetUp() override {
        // Neither "host" nor "state" exists yet, so the library has to make the parent folder on
        // the way as well.
        ASSERT_TRUE(options_.stateFolder(scratch_.path() + "/host/state"));
        store_ = scratch_.path() + "/chassis";
        ASSERT_EQ(0, mkdir(store_.c_str(), 0755));
    }
    ScratchDirectory scratch_;
    ScopedOptions options_;
    std::string store_;
};

TEST_F(HostState, EverySpellingOfOneStoreReachesOneDaemonFolder) {
    const std::string link = scratch_.path() + "/link";
    ASSERT_EQ(0, symlink(store_.c_str(), link.c_str()));
    const std::string canonical = folderOf(store_);
    EXPECT_NE(canonical.find("/host/state/door-key-"), std::string::npos) << canonical;
    std::ifstream record(canonical + "/door");
    // Reads the file whole, so the comparison below is exact: a trailing newline in the record
    // would fail it.
    const std::string recorded((std::istreambuf_iterator<char>(record)), std::istreambuf_iterator<char>());
    EXPECT_EQ(fs::canonical(store_).string(), recorded) << "the folder records the door it is for";
    const fs::path cwd = fs::current_path();
    // A relative door is resolved against the working directory, so the test moves beside the
    // store for this one call and back before it checks anything.
    fs::current_path(scratch_.path());
    const std::string relative = folderOf("./chassis");
    fs::current_path(cwd);
    EXPECT_EQ(canonical, folderOf(link));
    EXPECT_EQ(canonical, folderOf(store_ + "/"));
    EXPECT_EQ(canonical, folderOf(store_ + "/../chassis"));
    EXPECT_EQ(canonical, relative);
    /* A door that names nothing (yet) meets its every spelling too. */
    const std::string absent = folderOf("/no/such/../door");
    EXPECT_NE(absent.find("/host/state/door-key-"), std::string::npos) << absent;
    EXPECT_NE(absent, canonical);
    // Each of these reduces to /no/door: doubled and trailing slashes and "." drop out, "such/.."
    // cancels, and ".." at the root stays at the root.
    for (const char* spelling : {"/no/door", "/no//door/", "/no/./such/../door", "/../no/door"})
        EXPECT_EQ(absent, folderOf(spelling)) << spelling;
    // Only the store exists here. Through the link, the existing part resolves to the store and
    // the rest is tidied as text, so both spellings end as not-yet/door under the same folder.
    const std::string gone = store_ + "/not-yet/door";
    EXPECT_EQ(folderOf(gone), folderOf(link + "/not-yet/./door/")) << "the part that exists is resolved";
}

TEST_F(HostState, FoldersAndTheLockFileAreOpenToEveryUserWhateverTheUmask) {
    // Under this umask a plain creation would come out short: 01777 as 01700, 0666 as 0600 and
    // 0755 as 0700. It is restored before the first assertion, since a failing ASSERT leaves the
    // test at once.
    const mode_t saved = umask(077);
    orvane::LockSite site;
    const bool made = orvane::lockSiteOf(store_.c_str(), 0x08000000, orvane::kUpdateLock, site);
    umask(saved);
    ASSERT_TRUE(made);
    const std::string daemon = folderOf(store_);
    // The sticky bit lets every user add entries, while only an entry's owner, the folder's owner
    // or root may remove or rename it.
    EXPECT_EQ(01777u, modeOf(scratch_.path() + "/host/state"));
    EXPECT_EQ(01777u, modeOf(daemon));
    EXPECT_EQ(0666u, modeOf(daemon + "/locks"));
    EXPECT_EQ(0755u, modeOf(scratch_.path() + "/host")) << "a parent made on the way is an ordinary folder";
}

/* Processes that race to make a door's folder all find it whole: its
 * lock file is the one every one of them locks, none made aside. Made in
 * place, a second process took the half-made folder, made a lock file of
 * its own, and the first removed it as half made: writers lost appends. */
TEST_F(HostState, ProcessesRacingToMakeADaemonFolderShareOneLockFile) {
    constexpr int kRounds = 12, kProcesses = 12;
    int split = 0;
    for (int round = 0; round < kRounds; ++round) {
        ScopedOptions fresh;
        // Each round gets a state folder of its own, because a door folder that already stands
        // leaves nothing to race for.
        const std::string state = scratch_.path() + "/race-" + std::to_string(round);
        ASSERT_TRUE(fresh.stateFolder(state));
        // The first pipe is the starting gate: the children block on it until the parent writes.
        // The second carries back the inode number of the lock file each child saw.
        int start[2], inodes[2];
        ASSERT_EQ(0, pipe(start));
        ASSERT_EQ(0, pipe(inodes));
        std::vector<pid_t> children;
        for (int i = 0; i < kProcesses; ++i)
            children.push_back(qeld_test::spawn([&] {
                char go;
                if (::read(start[0], &go, 1) != 1) return false;
                orvane::StatePath folder;
                struct stat lock {};
                const bool found = orvane::stateFolderOf(store_.c_str(), folder, true) &&
                                   ::stat((std::string(folder.text) + "/locks").c_str(), &lock) == 0;
                // A child that got no folder or no lock file reports 0, which cannot match the
                // standing file and so counts as split.
                const ino_t seen = found ? lock.st_ino : 0;
                // Writes this small are atomic on a pipe, so the children's numbers never mix, and
                // all twelve fit in its buffer, so each child can exit before the parent starts
                // reading.
                return ::write(inodes[1], &seen, sizeof seen) == ssize_t(sizeof seen);
            }));
        // One byte for each child, written in one go, releases them as close together as possible.
        ASSERT_EQ(ssize_t(kProcesses), ::write(start[1], std::string(kProcesses, 'g').data(), kProcesses));
        for (pid_t child : children) EXPECT_TRUE(qeld_test::exitedCleanly(child));
        struct stat standing {};
        // Looked up once all the children have ended, so this is the lock file that outlasted the
        // race.
        ASSERT_EQ(0, ::stat((folderOf(store_) + "/locks").c_str(), &standing));
        for (int i = 0; i < kProcesses; ++i) {
            ino_t seen = 0;
            ASSERT_EQ(ssize_t(sizeof seen), ::read(inodes[0], &seen, sizeof seen));
            split += seen != standing.st_ino;
        }
        for (int fd : {start[0], start[1], inodes[0], inodes[1]}) ::close(fd);
        // rfind with position 0 matches only at the start of the name, so an entry under another
        // name, such as a half-made folder, is reported.
        for (const auto& entry : fs::directory_iterator(state))
            EXPECT_EQ(entry.path().filename().string().rfind("door-key-", 0), 0u) << "left behind: " << entry.path();
    }
    std::printf("[ figures  ] %d rounds x %d processes: %d saw a lock file other than the one that stands\n", kRounds,
                kProcesses, split);
    EXPECT_EQ(0, split);
}

TEST_F(HostState, AnythingPlantedWhereAFolderOrTheLockFileShouldBeIsRefused) {
    // The folder's name depends on the door and not on the base, so the name learned here holds
    // under every planted base below.
    const std::string name = fs::path(folderOf(store_)).filename().string();
    const std::string elsewhere = scratch_.path() + "/elsewhere";
    fs::create_directory(elsewhere);
    // The links get a real folder and a real file to point at, so a refusal comes from the link
    // itself and not from a missing target.
    std::ofstream(elsewhere + "/file") << "x";
    enum Where { kBase, kDaemon, kLockFile };
    struct Plant {
        const char* what;
        Where where;
        std::function<void(const std::string&)> plant;
        int error;
    };
    // Each row names the one path that is wrong and the errno expected for it. The world-writable
    // base needs its own chmod because create_directory is subject to the umask: 0777 under 022
    // would come out as 0755.
    const Plant plants[] = {
        {"the base is a symlink", kBase, [&](const std::string& at) { fs::create_directory_symlink(elsewhere, at); }, ELOOP},
        {"the base is world-writable and not sticky", kBase,
         [&](const std::string& at) { fs::create_directory(at); chmod(at.c_str(), 0777); }, EPERM},
        {"the base is a file", kBase, [&](const std::string& at) { std::ofstream(at) << "x"; }, ENOTDIR},
        {"the daemon folder is a symlink", kDaemon, [&](const std::string& at) { fs::create_directory_symlink(elsewhere, at); }, ELOOP},
        {"the lock file is a symlink", kLockFile, [&](const std::string& at) { fs::create_symlink(elsewhere + "/file", at); }, ELOOP},
        {"the lock file has a second name", kLockFile,
         [&](const std::string& at) { fs::create_hard_link(elsewhere + "/file", at); }, EPERM},
    };
    const char* door = QELD_DOOR;
    // lockContainerUpdates takes no door, so the store has to be set through the global.
    QELD_DOOR = store_.c_str();
    Orvane& o = *Orvane::createOrvane();
    int n = 0;
    for (const Plant& p : plants) {
        SCOPED_TRACE(p.what);
        const std::string base = scratch_.path() + "/planted-" + std::to_string(++n) + "/state";
        fs::create_directories(fs::path(base).parent_path());
        // Makes whatever lies above the planted spot and nothing at the spot itself: nothing more
        // for the base, the base for the daemon folder, and base and daemon folder for the lock
        // file.
        if (p.where != kBase) fs::create_directories(base + (p.where == kLockFile ? "/" + name : ""));
        const std::string at = p.where == kBase ? base : p.where == kDaemon ? base + "/" + name : base + "/" + name + "/locks";
        p.plant(at);
        ScopedOptions planted;
        ASSERT_TRUE(planted.stateFolder(base));
        EXPECT_EQ(FRU_BAD_PERMISSION, o.lockContainerUpdates(layout_test::fru(8, 3)));
        OrvaneLockFailure why{};
        why.size = sizeof why;
        ASSERT_EQ(0, Orvane::getLastLockFailure(why));
        // The reported path has to be the planted entry itself, not a folder above it or the
        // target of a link.
        EXPECT_EQ(at, why.path);
        EXPECT_EQ(p.error, why.error) << std::strerror(why.error);
        // The maintenance lock is taken directly through HostLock and must meet the same refusal.
        // The lock name checked below proves that the failure read is this newer one, not the one
        // left by the update lock.
        orvane::HostLock maintenance;
        EXPECT_FALSE(maintenance.acquire(store_.c_str(), 0x08030000, ".maintenance.lock"));
        ASSERT_EQ(0, Orvane::getLastLockFailure(why));
        EXPECT_STREQ("maintenance", why.lock);
        EXPECT_EQ(at, why.path);
    }
    QELD_DOOR = door;
}

TEST(LibraryOptions, ComeFromTheEnvironmentOnceAndFromTheProgramAfter) {
    Orvane::createOrvane();
    OrvaneOptions before = options_test::currentOptions();
    // Sets the opposite of the current value, so a second reading of the environment would flip
    // the option and show.
    setenv("ORVANE_MAINTENANCE", before.maintenance ? "off" : "on", 1);
    EXPECT_EQ(before.maintenance, options_test::currentOptions().maintenance) << "read once, not at every use";
    unsetenv("ORVANE_MAINTENANCE");
    struct Refused {
        const char* why;
        uint32_t size;
        const char* folder;
    };
    // setOptions has to refuse each row with an error, and neither row may leave a trace, as the
    // next step starts again from the saved options.
    for (const Refused& r : {Refused{"an older, smaller struct", 8, ""}, Refused{"a relative folder", sizeof(OrvaneOptions), "state"}}) {
        SCOPED_TRACE(r.why);
        OrvaneOptions o = before;
        o.size = r.size;
        std::strcpy(o.stateFolder, r.folder);
        EXPECT_EQ(FRU_INVALID_ARG, Orvane::setOptions(o));
    }
    OrvaneOptions changed = before;
    std::strcpy(changed.stateFolder, "/run/orvane-test");
    changed.maintenance = 0;
    ASSERT_EQ(0, Orvane::setOptions(changed));
    const OrvaneOptions now = options_test::currentOptions();
    EXPECT_STREQ("/run/orvane-test", now.stateFolder);
    EXPECT_EQ(0, now.maintenance);
    // The library's internal reader has to see the new value too, not only the public getOptions.
    EXPECT_FALSE(orvane::maintenanceSetting());
    // The options outlive this test, so the saved ones go back for whatever runs next in the
    // process.
    ASSERT_EQ(0, Orvane::setOptions(before));
    OrvaneOptions small{};
    // The caller states its struct's size before the call; 4 bytes cannot hold the options, so the
    // call must refuse instead of filling them in.
    small.size = 4;
    EXPECT_EQ(FRU_INVALID_ARG, Orvane::getOptions(small));
}

/* A current layout of a board whose "FD" still holds a power event record
 * (what an unfinished migration leaves) and whose "PE" is empty. */
class FallbackToFD : public layout_test::LayoutFixture {
protected:
    void SetUp() override {
        using namespace layout_test;
        // Set before the FRU is installed, so maintenance is off from the first lookup on.
        off_.maintenance(false);
        installFru(ci, qeld_test::writableSection(4096, {segmentOf("FD", 2949, {recordPacket(kInstallation, 1),
                                                                                 recordPacket(kPowerEvents, 2),
                                                                                 recordPacket(kSoftErrors, 3)}),
                                                         segmentOf("PE", 263), freshPS(), freshTH()}));
    }
    const ContainerInfo_t ci = layout_test::fru(8, 3);
    ScopedOptions off_;
};

TEST_F(FallbackToFD, OnlyFromTheRecordsOwnSegment) {
    unsigned long long inFD = 0, inPS = 0;
    // Reference handles, each taken by naming the segment that really holds the record. The table
    // below compares its successful lookups with them.
    ASSERT_EQ(0, orvane.getPacketHandle(ci, "Power_EventsR", "FD", 0, inFD));
    ASSERT_EQ(0, orvane.getPacketHandle(ci, "Power_SummaryR", "PS", 0, inPS));
    struct Lookup {
        const char* record;
        const char* segment;
        int result;
        unsigned long long handle; /* 0: not compared */
    };
    // The soft error record also sits in "FD", yet asking for it in "PE" or "TH" finds nothing,
    // because neither is its own segment. The power event record asked for in "PE" is the one case
    // here that falls back.
    const Lookup lookups[] = {
        {"Power_EventsR", "PE", FRU_SUCCESS, inFD},       /* its own segment lacks it: the old "FD" answers */
        {"Power_EventsR", nullptr, FRU_SUCCESS, inFD},    /* any segment */
        {"Power_EventsR", "PS", FRU_PACKET_NOT_FOUND, 0}, /* another record's segment: that one alone */
        {"Soft_ErrorsR", "PE", FRU_PACKET_NOT_FOUND, 0},
        {"Soft_ErrorsR", "TH", FRU_PACKET_NOT_FOUND, 0},
        {"InstallationR", "PS", FRU_PACKET_NOT_FOUND, 0},
        {"Power_SummaryR", "PE", FRU_PACKET_NOT_FOUND, 0},
        {"Power_SummaryR", "PS", FRU_SUCCESS, inPS},
        {"Temperature_HistoryR", "PE", FRU_PACKET_NOT_FOUND, 0},
    };
    for (const Lookup& l : lookups) {
        SCOPED_TRACE(std::string(l.record) + " in " + (l.segment ? l.segment : "any segment"));
        unsigned long long handle = 0;
        EXPECT_EQ(l.result, orvane.getPacketHandle(ci, l.record, l.segment, 0, handle));
        // A failed lookup has no handle to compare, so those rows are judged by the result code
        // alone.
        if (l.handle != 0) {
            EXPECT_EQ(l.handle, handle);
        }
    }
    FruPowerEventRec events[50];
    int count = 50;
    EXPECT_EQ(0, orvane.getPowerEventRecS(ci, events, count)) << "the reader finds the record the old FD keeps";
}

} // namespace
