// The file store: which door selects it, what it keeps on disk, how another
// view of the directory sees changes, what it never rewrites, and a write
// that fails.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "container_builders.h"
#include "container_equality.h"
#include "daemon_lists.h"
#include "qeld_client.h"
#include "qeld_control.h"
#include "qeld_image_files.h"

namespace {

using namespace qeld_test;

// Exercises the store that keeps each container as an image file in the directory named by
// QELD_DOOR. The fixture writes one known container before each test. Tests then change it through
// a proxy and check the result from three sides: this view's cached content, another view that
// reads the directory afresh, and the files themselves. Handles tie these together, since a
// structural change makes the old ones stale while a payload update keeps them valid. Tests must
// therefore look handles up again after adding or deleting segments, and take baselines of
// counters and files only after the set-up has finished.
constexpr unsigned kAddress = qeld::address(8, 3);

/* A FRU container whose writable section holds "PS" with a 16-byte summary and an empty "PE". */
qeld::Container layoutContainer() {
    qeld::Container content = fruContainer();
    // Section 0 keeps its write-protected content. In section 1, "PS" is segment 0 with 2 + 16 + 5
    // = 23 of its 100 bytes used, and "PE" is segment 1. The tests below rely on these positions.
    content.sections[1].segments = {segment("PS", 100, {qeld::makePacket(192, 2, patternBytes(16, 1))}),
                                     segment("PE", 300)};
    return content;
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    // If the file is missing, the test is marked as failed but goes on with an all-zero result.
    EXPECT_EQ(0, ::stat(path.c_str(), &st)) << path;
    return st;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    // A new file renamed over the old one changes the inode, and a rewrite in place changes the
    // modification time. Comparing both, with nanoseconds, catches a rewrite even when the bytes
    // come out the same.
    return a.st_ino == b.st_ino && a.st_size == b.st_size && a.st_mtim.tv_sec == b.st_mtim.tv_sec &&
           a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

/* The names in directory that an image write leaves while it runs. */
std::vector<std::string> temporaryFiles(const std::string& directory) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        const std::string name = entry.path().filename().string();
        // The trailing dash matters: a file that ends in plain ".eeprom.tmp" is not counted, which
        // the test with planted files depends on.
        if (name.find(".eeprom.tmp-") != std::string::npos) names.push_back(name);
    }
    return names;
}

class FileStore : public FileStoreTest {
protected:
    // Members are initialised before this body runs, so proxy already exists when the container is
    // written.
    FileStore() { qeld::putContainer(kAddress, layoutContainer()); }

    // The three handle helpers are fixed to section 1, the writable one. Tests that need the
    // protected section call segmentHandle() themselves.
    unsigned long long sectionHdl() { return sectionHandle(proxy, kAddress, 1); }
    unsigned long long segmentHdl(size_t g) { return segmentHandle(proxy, kAddress, 1, g); }
    unsigned long long packetHdl(size_t g, size_t p) { return packetHandle(proxy, kAddress, 1, g, p); }
    qeld::Container fromDisk() {
        qeld::Container content;
        // Reading through another view keeps this view's cache from answering, so the result shows
        // what really reached the directory.
        inOtherView([&] { EXPECT_TRUE(qeld::readContainer(kAddress, content)); });
        return content;
    }

    qeld::Container inOtherViewRead(unsigned address) {
        qeld::Container content;
        inOtherView([&] { EXPECT_TRUE(qeld::readContainer(address, content)); });
        return content;
    }

    FRUContainerProxy proxy{1, QELD_DOOR};
};

TEST(StoreSelection, DoorThatIsNoDirectoryIsTheMemoryStore) {
    ScratchDirectory scratch;
    const std::string file = scratch.path() + "/plain-file";
    { std::ofstream(file) << "x"; }
    // QELD_DOOR is a plain pointer that does not own its text. It has to be set back before door
    // goes out of scope at the end of each round.
    const char* previous = QELD_DOOR;
    for (const std::string& door : {std::string(previous), file, scratch.path() + "/absent"}) {
        SCOPED_TRACE(door);
        QELD_DOOR = door.c_str();
        qeld::reset();
        qeld::putContainer(kAddress, fruContainer());
        QELD_DOOR = previous;
        // The container was put through one door and is listed through another. It can only be
        // found if both lead to the same memory store.
        EXPECT_EQ(std::vector<unsigned>{kAddress}, qeld::containerAddresses()) << "the same memory store";
        qeld::reset();
    }
    // The one entry is plain-file itself, so neither an image nor a lock file was created beside
    // it.
    EXPECT_EQ(1, std::distance(std::filesystem::directory_iterator(scratch.path()), {})) << "no files written";
}

TEST(StoreSelection, DoorStartsAsTheEnvironmentsQeldDoor) {
    // This branch runs in the child process started below, where the variable is set. A failed
    // comparison gives that process a nonzero exit status, which the parent checks.
    if (const char* expected = std::getenv("QELD_STORE_TEST_EXPECTED_DOOR")) {
        ASSERT_STREQ(expected, QELD_DOOR);
        return;
    }
    ScratchDirectory scratch;
    // The starting value of QELD_DOOR can only be observed in a new process, so the test runs its
    // own executable again with a changed environment.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("QELD_DOOR", scratch.path().c_str(), 1);
        setenv("QELD_STORE_TEST_EXPECTED_DOOR", scratch.path().c_str(), 1);
        // The filter limits the new process to this one test, and the expected-door variable keeps
        // it from forking again.
        execl("/proc/self/exe", "qeld_file_store_test", "--gtest_filter=StoreSelection.DoorStartsAsTheEnvironmentsQeldDoor",
              static_cast<char*>(nullptr));
        // Reached only if execl() fails. _exit() ends the child at once, without running the rest
        // of the parent's tests or flushing its copied output buffers.
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    // The exit status is meaningful only after a normal exit, so WIFEXITED has to be tested first.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child saw another door";
}

TEST_F(FileStore, ClientChangesAreOnDiskAndSeenByAnotherView) {
    unsigned long long sec = sectionHdl();
    segment_t seg = segmentDescriptor("TH", 60);
    ASSERT_EQ(0, proxy.addSegment(sec, &seg, sec));
    const qeld::Packet temperature = qeld::makePacket(240, 1, patternBytes(32, 7));
    packet_t pkt{};
    pkt.tag = temperature.tag;
    // The new segment's handle comes from addSegment(). It is copied because appendPacket()
    // overwrites its last argument with the handle to use next.
    unsigned long long segHdl = seg.handle, out = 0;
    ASSERT_EQ(0, proxy.appendPacket(segHdl, &pkt, temperature.payload.data(), 32, segHdl));
    const std::vector<uint8_t> summary = patternBytes(16, 9);
    // The packet is looked up only now, since the two structural changes above made earlier
    // handles stale.
    ASSERT_EQ(0, proxy.updatePayload(packetHdl(0, 0), summary.data(), 16, out));
    ASSERT_EQ(0, proxy.deleteSegment(segmentHdl(1), out));

    qeld::Container expected = layoutContainer();
    expected.sections[1].segments[0].packets[0].payload = summary;
    // "TH" was added as segment 2 and moved to position 1 when "PE" was deleted, so it takes the
    // place of "PE" in the model.
    expected.sections[1].segments[1] = segment("TH", 60, {temperature});
    const qeld::Container stored = fromDisk();
    EXPECT_TRUE(sameContent(expected, stored)) << describe(stored);
}

TEST_F(FileStore, AnotherViewsStructuralChangeStalesEveryOldHandle) {
    // One handle from each level is taken before the other view makes its change. Adding a segment
    // must make them all stale, including those of "PS", which was not touched.
    const unsigned long long cnt = containerHandle(proxy, kAddress), sec = sectionHdl(), seg = segmentHdl(0),
                             pkt = packetHdl(0, 0);
    inOtherView([&] {
        FRUContainerProxy other(1, QELD_DOOR);
        unsigned long long otherSec = sectionHandle(other, kAddress, 1);
        segment_t added = segmentDescriptor("TH", 60);
        ASSERT_EQ(0, other.addSegment(otherSec, &added, otherSec));
    });
    int count = 0;
    unsigned char buffer[16];
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSections(cnt, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumSegments(sec, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getNumPackets(seg, count));
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getPayload(pkt, buffer, sizeof buffer, count));
    std::vector<segment_t> segments;
    // A fresh lookup recovers without a new proxy and already shows the other view's segment in
    // last place.
    ASSERT_EQ(0, listSegments(proxy, sectionHdl(), segments));
    ASSERT_EQ(3u, segments.size());
    EXPECT_EQ(0, std::memcmp(segments[2].name, "TH", 2));
}

TEST_F(FileStore, AnotherViewsPayloadUpdateKeepsHandlesAndShowsTheBytes) {
    const unsigned long long sec = sectionHdl(), pkt = packetHdl(0, 0);
    const std::vector<uint8_t> rewritten = patternBytes(16, 42);
    inOtherView([&] {
        FRUContainerProxy other(1, QELD_DOOR);
        unsigned long long out = 0;
        ASSERT_EQ(0, other.updatePayload(packetHandle(other, kAddress, 1, 0, 0), rewritten.data(), 16, out));
    });
    unsigned char buffer[16];
    int length = 0;
    // The handle from before the other view's update still works and must return the new bytes,
    // not the ones cached earlier.
    ASSERT_EQ(0, proxy.getPayload(pkt, buffer, sizeof buffer, length));
    EXPECT_EQ(rewritten, std::vector<uint8_t>(buffer, buffer + 16));
    EXPECT_EQ(sec, sectionHdl());
}

TEST_F(FileStore, CachedReadsDoNotReloadAnUnchangedImage) {
    const unsigned long long pkt = packetHdl(0, 0);
    unsigned char buffer[16];
    int length = 0;
    // Looking up pkt has already loaded the image, so the baseline includes that load and the
    // hundred reads should add none.
    const uint64_t loads = qeld::imageLoads();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, proxy.getPayload(pkt, buffer, sizeof buffer, length));
    EXPECT_EQ(loads, qeld::imageLoads());

    const std::vector<uint8_t> rewritten = patternBytes(16, 43);
    inOtherView([&] {
        FRUContainerProxy other(1, QELD_DOOR);
        unsigned long long out = 0;
        ASSERT_EQ(0, other.updatePayload(packetHandle(other, kAddress, 1, 0, 0), rewritten.data(), 16, out));
    });
    // Taken after the other view has finished, so that its own loads are not counted. What remains
    // is the single reload by this view.
    const uint64_t afterOtherView = qeld::imageLoads();
    for (int i = 0; i < 100; ++i) ASSERT_EQ(0, proxy.getPayload(pkt, buffer, sizeof buffer, length));
    EXPECT_EQ(afterOtherView + 1, qeld::imageLoads()) << "one load to learn the change, then the cache";
}

TEST_F(FileStore, RefusedFailedAndIdleCallsNeverRewriteTheImage) {
    const struct stat before = statOf(imagePath(kAddress));
    // The write count and the file's metadata are both recorded, so a rewrite is noticed even if
    // it leaves identical content.
    const uint64_t writes = qeld::imageWrites();
    const unsigned long long sealed = segmentHandle(proxy, kAddress, 0, 0), pkt = packetHdl(0, 0);
    unsigned long long out = 0;
    segment_t seg = segmentDescriptor("PS", 10);
    const std::vector<uint8_t> same = patternBytes(16, 1), tooShort(15, 0);
    packet_t manR{};
    manR.tag = qeld::makeTag(248, 1, kManRPayloadLength);
    const std::vector<uint8_t> big(kManRPayloadLength, 1);

    EXPECT_EQ(QELD_SEGMENT_EXIST, proxy.addSegment(sectionHdl(), &seg, out));
    EXPECT_EQ(QELD_BAD_PERMISSION, proxy.deleteSegment(sealed, out));
    EXPECT_EQ(QELD_BAD_ACCESS, proxy.updatePayload(pkt, tooShort.data(), 15, out));
    // The 183-byte payload alone is longer than the whole segment, whose length is 100, so this
    // fails for space and not for permission or a wrong length.
    EXPECT_EQ(QELD_NO_SPACE, proxy.appendPacket(segmentHdl(0), &manR, big.data(), kManRPayloadLength, out));
    // 12345 did not come from a lookup. An unknown handle gets the same result as a stale one.
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.deleteSegment(12345, out));
    // patternBytes(16, 1) is what layoutContainer() stored. An update that changes nothing
    // succeeds and skips the write.
    EXPECT_EQ(0, proxy.updatePayload(pkt, same.data(), 16, out)) << "the bytes it already holds";
    std::vector<section_entry_t> sections;
    EXPECT_EQ(0, listSections(proxy, containerHandle(proxy, kAddress), sections));

    EXPECT_EQ(writes, qeld::imageWrites());
    EXPECT_TRUE(sameFile(before, statOf(imagePath(kAddress))));
}

TEST_F(FileStore, FailedWriteKeepsTheOldImageAndUndoesTheChange) {
    // These handles are taken once and used by the changes in all rounds. That works only because
    // a failed change leaves the handles valid.
    const unsigned long long sec = sectionHdl(), seg = segmentHdl(0), pkt = packetHdl(0, 0);
    const std::vector<uint8_t> summary = patternBytes(16, 77);
    const qeld::Packet eco = qeld::makePacket(192, 1, patternBytes(16, 5));
    const struct {
        const char* what;
        // Each lambda has a type of its own, so std::function is what lets the four calls share
        // one array.
        std::function<int(unsigned long long& out)> call;
    } changes[] = {
        {"addSegment",
         [&](unsigned long long& out) {
             segment_t added = segmentDescriptor("TH", 60);
             const int rc = proxy.addSegment(sec, &added, out);
             // The handle must stay 0, or the caller could go on to use a segment that was undone.
             EXPECT_EQ(0ull, added.handle) << "no handle for a segment that is not there";
             return rc;
         }},
        {"deleteSegment", [&](unsigned long long& out) { return proxy.deleteSegment(segmentHdl(1), out); }},
        {"appendPacket",
         [&](unsigned long long& out) {
             packet_t appended{};
             appended.tag = eco.tag;
             const int rc = proxy.appendPacket(seg, &appended, eco.payload.data(), 16, out);
             EXPECT_EQ(0ull, appended.handle);
             return rc;
         }},
        {"updatePayload", [&](unsigned long long& out) { return proxy.updatePayload(pkt, summary.data(), 16, out); }},
    };
    const Bytes image = fileBytes(imagePath(kAddress));
    for (const auto& change : changes) {
        SCOPED_TRACE(change.what);
        // Arms a failure for one write, so it has to be set again for each change.
        qeld::injectImageWriteFailure(1);
        unsigned long long out = 0;
        EXPECT_EQ(QELD_WRITE_SEEPROM_FAILED, change.call(out));
        EXPECT_EQ(0ull, out);
        EXPECT_EQ(image, fileBytes(imagePath(kAddress)));
        qeld::Container inMemory;
        ASSERT_TRUE(qeld::readContainer(kAddress, inMemory));
        // The change is made in memory as well as on disk, so a failed write has to undo both.
        // This read checks the content that the current view holds.
        EXPECT_TRUE(sameContent(layoutContainer(), inMemory)) << describe(inMemory);
        EXPECT_EQ(sec, sectionHdl());
        EXPECT_EQ(seg, segmentHdl(0));
        EXPECT_EQ(pkt, packetHdl(0, 0));
        EXPECT_EQ(0u, temporaryFiles(directory()).size()) << "the temporary file is gone";
    }
    unsigned long long out = 0;
    // The failed update was undone, so summary still differs from the stored bytes and this call
    // really has to write.
    EXPECT_EQ(0, changes[3].call(out)) << "the next write goes through";
}

TEST_F(FileStore, ImagesAreNamedForTheirFruAndListedByName) {
    // The fourth address field appears in a file name only when it is not 0: (0, 1, 0, 7) gives
    // k00-01-00-07, while (14, 3, 13) gives k14-03-13.
    qeld::putContainer(qeld::address(14, 3, 13), fruContainer());
    qeld::putContainer(qeld::address(0, 1, 0, 7), fruContainer());
    { std::ofstream(directory() + "/k09-01-00_notes.txt") << "not an image"; }
    { std::ofstream(directory() + "/k09-01-00_ex1-sb1.eeprom") << "named for another kind"; }
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory()))
        if (entry.path().extension() == ".eeprom") names.push_back(entry.path().filename().string());
    // A directory iterator returns entries in no particular order, so the names are sorted before
    // they are compared.
    std::sort(names.begin(), names.end());
    EXPECT_EQ((std::vector<std::string>{"k00-01-00-07_cp.eeprom", "k08-03-00_ex3-sb3.eeprom",
                                        "k09-01-00_ex1-sb1.eeprom", "k14-03-13_ex3-sb3-p1-b1-d2.eeprom"}),
              names);
    // The file planted for kind 9 has the right extension, but its label does not fit the numbers
    // in its name. It is therefore on disk but missing from this list.
    EXPECT_EQ((std::vector<unsigned>{qeld::address(0, 1, 0, 7), kAddress, qeld::address(14, 3, 13)}),
              qeld::containerAddresses());
}

TEST_F(FileStore, ResetRemovesTheImagesAndKeepsTheLockFiles) {
    const unsigned long long pkt = packetHdl(0, 0);
    qeld::reset();
    EXPECT_TRUE(qeld::containerAddresses().empty());
    // imagePath() gives an empty string when the container has no image.
    EXPECT_TRUE(imagePath(kAddress).empty());
    EXPECT_TRUE(std::filesystem::exists(directory() + "/k08-03-00_ex3-sb3.lock"));
    unsigned char buffer[16];
    int length = 0;
    // The handle was taken before the reset and is reported as stale, while opening the container
    // by its address says that it is not there.
    EXPECT_EQ(QELD_SI_CACHE_IS_HOSED, proxy.getPayload(pkt, buffer, sizeof buffer, length));
    unsigned long long cnt = 0;
    EXPECT_EQ(QELD_NOT_SUPPORTED, proxy.openContainer(kAddress, cnt));
}

TEST_F(FileStore, ProbingAnAbsentContainerCreatesNoFile) {
    FRUContainerProxy probe(1, QELD_DOOR);
    unsigned long long cnt = 0;
    // The count covers every kind of file, so a lock file created by a mere probe would also be
    // noticed.
    const size_t before = size_t(std::distance(std::filesystem::directory_iterator(directory()), {}));
    EXPECT_EQ(QELD_NOT_SUPPORTED, probe.openContainer(qeld::address(2, 5), cnt));
    EXPECT_FALSE(qeld::eraseContainer(qeld::address(2, 5)));
    EXPECT_EQ(before, size_t(std::distance(std::filesystem::directory_iterator(directory()), {})));
}

TEST_F(FileStore, FilesPlantedAtTheOldTemporaryNameRedirectNothing) {
    constexpr unsigned kOther = qeld::address(8, 4);
    qeld::putContainer(kOther, layoutContainer());
    const std::string planted = imagePath(kAddress) + ".tmp";
    const Bytes otherImage = fileBytes(imagePath(kOther));
    const std::vector<uint8_t> summary = patternBytes(16, 91);
    for (bool link : {true, false}) {
        SCOPED_TRACE(link ? "a link to another FRU's image" : "a file");
        // remove() deletes a symbolic link itself and not the image it points to. It also accepts
        // a missing file, as in the first round.
        std::filesystem::remove(planted);
        if (link)
            std::filesystem::create_symlink(imagePath(kOther), planted);
        else
            std::ofstream(planted) << "planted";
        unsigned long long out = 0;
        ASSERT_EQ(0, proxy.updatePayload(packetHdl(0, 0), summary.data(), 16, out));
        EXPECT_EQ(otherImage, fileBytes(imagePath(kOther))) << "the other FRU's image is untouched";
        // The planted entry must be neither followed nor replaced: a link is still a link
        // afterwards, and a plain file is still a plain file.
        EXPECT_EQ(link, std::filesystem::is_symlink(planted));
        if (!link) {
            EXPECT_EQ(Bytes({'p', 'l', 'a', 'n', 't', 'e', 'd'}), fileBytes(planted));
        }
        EXPECT_TRUE(sameContent(layoutContainer(), inOtherViewRead(kOther)));
        qeld::Container mine = fromDisk();
        EXPECT_EQ(summary, mine.sections[1].segments[0].packets[0].payload) << "the write landed in its own image";
        EXPECT_EQ(0u, temporaryFiles(directory()).size());
    }
}

TEST_F(FileStore, AnImagePathThatIsALinkIsNeitherReadNorReplaced) {
    constexpr unsigned kOther = qeld::address(8, 4);
    qeld::putContainer(kOther, layoutContainer());
    // Taken while the image is still a regular file, so the calls below reach the image check with
    // a handle that was valid.
    const unsigned long long pkt = packetHdl(0, 0);
    const std::string image = imagePath(kAddress);
    std::filesystem::remove(image);
    std::filesystem::create_symlink(imagePath(kOther), image);
    const Bytes otherImage = fileBytes(imagePath(kOther));
    unsigned char buffer[16];
    int length = 0;
    // The link leads to a well-formed image, so the refusal is about the link and not about the
    // content behind it.
    EXPECT_EQ(QELD_READ_SEEPROM_FAILED, proxy.getPayload(pkt, buffer, sizeof buffer, length));
    const std::vector<uint8_t> summary = patternBytes(16, 92);
    unsigned long long out = 0;
    EXPECT_NE(0, proxy.updatePayload(pkt, summary.data(), 16, out));
    inOtherView([&] {
        qeld::Container seen;
        EXPECT_FALSE(qeld::readContainer(kAddress, seen)) << "a fresh view refuses it too";
    });
    // The link is still in place, so the refused update did not rename a new image over it.
    EXPECT_TRUE(std::filesystem::is_symlink(image));
    EXPECT_EQ(otherImage, fileBytes(imagePath(kOther)));
}

} // namespace
