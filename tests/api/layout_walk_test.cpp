// Orvane::walkLayout: every section, segment and packet of a container as
// the stand-in stores it, in order, with temperature instances and (when
// asked) payloads; on a damaged container the items read before the failing
// call and that call's name; and on every container, with maintenance on,
// no write: the image bytes, the write calls and the library's cache stay
// as they were. A walk beside a stopped maintainer waits only briefly.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "host_lock.h"
#include "migration_scenario.h"
#include "qeld_image_files.h"
#include "scoped_options.h"

namespace {

using namespace migration_test;
using Op = qeld::Op;

const ContainerInfo_t kBoard = fru(8, 3);

/* One walk item as a test compares it: no handles (the daemon's own). */
struct Item {
    // The defaults stand for fields that do not apply to an item's kind. collect and expectedItems
    // both leave those fields alone, so whole items can be compared with one operator.
    int kind = -1;
    uint32_t section = 0, segment = 0, packet = 0;
    bool writeProtected = false;
    std::string name;
    uint32_t descriptor = 0, length = 0;
    Bytes tag;
    int instance = -1;
    Bytes payload;
    bool operator==(const Item& o) const {
        return kind == o.kind && section == o.section && segment == o.segment && packet == o.packet &&
               writeProtected == o.writeProtected && name == o.name && descriptor == o.descriptor &&
               length == o.length && tag == o.tag && instance == o.instance && payload == o.payload;
    }
};

std::ostream& operator<<(std::ostream& out, const Item& i) {
    // Indexed by kind, so the names must stay in the order of the ORVANE_LAYOUT_ values, and an
    // Item needs its kind set before it is printed.
    static const char* kKinds[] = {"section", "segment", "packet"};
    out << kKinds[i.kind] << " " << i.section << "." << i.segment << "." << i.packet;
    if (i.kind == ORVANE_LAYOUT_SECTION) return out << (i.writeProtected ? " protected" : " writable");
    out << " " << i.name << " " << i.length;
    if (i.kind == ORVANE_LAYOUT_PACKET) out << " instance " << i.instance << " payload " << i.payload.size();
    return out;
}

// The callback handed to walkLayout; context must be the std::vector<Item> to append to. It copies
// only what the item's kind defines and takes the payload bytes by value, so the list does not
// depend on the walk's own buffers.
void collect(const OrvaneLayoutItem& item, void* context) {
    Item seen;
    seen.kind = item.kind;
    seen.section = item.section;
    seen.writeProtected = item.sectionEntry.writeProtected != 0;
    if (item.kind != ORVANE_LAYOUT_SECTION) {
        seen.segment = item.segment;
        // The length is given because the name is two characters and is not assumed to end in a
        // null.
        seen.name.assign(item.segmentEntry.name, 2);
        seen.descriptor = item.segmentEntry.descriptor;
        seen.length = item.segmentEntry.length;
    }
    if (item.kind == ORVANE_LAYOUT_PACKET) {
        seen.packet = item.packet;
        seen.tag.assign(item.packetEntry.tag.bytes, item.packetEntry.tag.bytes + 8);
        seen.instance = item.instance;
        seen.payload.assign(item.payload, item.payload + item.payloadLength);
    }
    static_cast<std::vector<Item>*>(context)->push_back(seen);
}

// All temperature instances carry the same tag, so the tag tells only that a packet is a
// temperature record; which instance it is has to be read from the payload. A tag that does not
// decode counts as no temperature.
bool isTemperature(const tag_cell_t& tag) {
    int type = 0;
    unsigned dense = 0, length = 0;
    return qeld::decodeTag(tag, type, dense, length) && type == 240 && dense == 1 && length == 32;
}

/* The items a walk of `content` gives, from the stand-in's own model. */
std::vector<Item> expectedItems(const qeld::Container& content, bool payloads) {
    // The order is part of the expectation: each section comes before its segments and each
    // segment before its packets, with numbers that restart at 0 within the parent.
    std::vector<Item> items;
    for (size_t s = 0; s < content.sections.size(); ++s) {
        const qeld::Section& section = content.sections[s];
        Item at;
        at.kind = ORVANE_LAYOUT_SECTION;
        at.section = uint32_t(s);
        at.writeProtected = section.writeProtected;
        items.push_back(at);
        for (size_t g = 0; g < section.segments.size(); ++g) {
            const qeld::Segment& segment = section.segments[g];
            at.kind = ORVANE_LAYOUT_SEGMENT;
            at.segment = uint32_t(g);
            at.packet = 0;
            at.name = segment.name;
            at.descriptor = segment.descriptor;
            at.length = segment.length;
            at.tag.clear();
            at.instance = -1;
            at.payload.clear();
            items.push_back(at);
            for (size_t p = 0; p < segment.packets.size(); ++p) {
                const qeld::Packet& packet = segment.packets[p];
                // Starts from the segment's item, so a packet also carries the protection, name,
                // descriptor and length of the segment around it, as collect records them.
                Item item = at;
                item.kind = ORVANE_LAYOUT_PACKET;
                item.packet = uint32_t(p);
                item.tag.assign(packet.tag.bytes, packet.tag.bytes + 8);
                // The instance is expected even when payloads are not asked for, so the walk has
                // to read every temperature packet's payload in either mode. That is why a
                // getPayload fault can also stop a walk with flags 0.
                item.instance = isTemperature(packet.tag) ? packet.payload[4] : -1;
                if (payloads) item.payload = packet.payload;
                items.push_back(item);
            }
        }
    }
    return items;
}

/* The daemon calls that change a container. */
uint64_t writeCalls() {
    return qeld::calls(Op::UpdatePayload) + qeld::calls(Op::AddSegment) + qeld::calls(Op::DeleteSegment) +
           qeld::calls(Op::AppendPacket);
}

class LayoutWalk : public StoreUnderTest, public LayoutFixture, public ::testing::WithParamInterface<StoreKind> {
protected:
    // Maintenance is switched on so that the absence of writes means something: with it off, a
    // walk that went through the maintaining path could pass unnoticed.
    LayoutWalk() { maintenanceOn.maintenance(true); }

    /* Walks kBoard; the container, the image file, the write calls and the
     * library's cache must come out as they went in. */
    int walk(unsigned flags, std::vector<Item>& items, const char*& failedCall) {
        qeld::Container before;
        EXPECT_TRUE(qeld::readContainer(addressOf(kBoard), before));
        // Only the file store has an image to compare. For other stores the path stays empty and
        // the byte comparison is skipped, while the content and call counts are still checked.
        const std::string image = GetParam() == StoreKind::Files ? qeld_test::imagePathOf(QELD_DOOR, addressOf(kBoard))
                                                                 : std::string();
        const Bytes imageBefore = image.empty() ? Bytes() : qeld_test::fileBytes(image);
        const uint64_t writesBefore = writeCalls(), imageWritesBefore = qeld::imageWrites();
        OrvaneStatistics statsBefore{}, statsAfter{};
        orvane.getStatistics(statsBefore);
        const int rc = orvane.walkLayout(kBoard, flags, collect, &items, failedCall);
        orvane.getStatistics(statsAfter);
        // A fault that the walk did not reach must not stay armed for the checks below or for the
        // next case.
        qeld::clearFaults();
        EXPECT_SAME_CONTENT(before, stored(kBoard));
        if (!image.empty()) {
            EXPECT_EQ(imageBefore, qeld_test::fileBytes(image)) << "the image file changed";
        }
        EXPECT_EQ(writeCalls(), writesBefore) << "a daemon call that writes";
        EXPECT_EQ(qeld::imageWrites(), imageWritesBefore);
        // The walk has to read through its own daemon calls and not through the library's packet
        // list. The cache check after it presumes that no list for kBoard was cached when the walk
        // began.
        EXPECT_EQ(statsAfter.enumerations, statsBefore.enumerations) << "the walk enumerated";
        EXPECT_FALSE(cached(kBoard)) << "the walk left a packet list";
        return rc;
    }

    options_test::ScopedOptions maintenanceOn;
};

QELD_ON_EVERY_STORE(LayoutWalk);

/* Containers maintenance would change (and one it would not), walked as
 * they stand, with and without payloads. */
TEST_P(LayoutWalk, GivesEveryItemAsStoredAndWritesNothing) {
    struct Case {
        const char* name;
        qeld::Section writable;
    };
    qeld::Section missingOne = standardSection(8);
    missingOne.segments[4].packets.pop_back(); /* "CB" without its fourth instance */
    const Case cases[] = {
        {"laid out", standardSection(8)},
        {"an empty writable section", qeld_test::writableSection(4096, {})},
        {"an outdated FD", outdatedSection()},
        {"one temperature instance missing", missingOne},
    };
    for (const Case& c : cases) {
        for (unsigned flags : {0u, unsigned(ORVANE_WALK_PAYLOADS)}) {
            SCOPED_TRACE(std::string(c.name) + (flags ? ", with payloads" : ""));
            // Installed anew for each flag value, so both walks start from the same content and a
            // change made by the first could not hide in the second.
            installFru(kBoard, c.writable);
            std::vector<Item> items;
            // Starts as a non-null text, so the later null check proves that a successful walk
            // clears the name itself.
            const char* failedCall = "unset";
            qeld::resetCalls();
            ASSERT_EQ(walk(flags, items, failedCall), FRU_SUCCESS);
            std::printf("[ figures  ] walk of %s%s: %llu daemon calls, %llu proxies\n", c.name,
                        flags ? " with payloads" : "", (unsigned long long)proxyCalls(),
                        (unsigned long long)qeld::proxiesMade());
            EXPECT_EQ(failedCall, nullptr);
            // The expectation is built from the container as stored after the walk, which walk()
            // has already compared with its content before.
            EXPECT_EQ(items, expectedItems(stored(kBoard), flags != 0));
        }
    }
}

/* A call that fails: its mapped code and name, and every item read before it. */
TEST_P(LayoutWalk, ADamagedContainerNamesTheFailingCallAfterWhatItCouldRead) {
    struct Case {
        Op op;
        uint64_t nth;
        int code;
        unsigned flags;
        const char* call;
        size_t itemsBefore; /* of the laid-out kind 8 FRU */
    };
    // Counts for the first rows: the protected section, "ManR" and its one packet, then the
    // writable section make 4 items before that section's getSegments fails. "FD" makes 5, and its
    // two packets and "PE" make 8. With payloads the first getPayload is for "ManR"'s packet,
    // which is not reported when its payload cannot be read, so only the section and the segment
    // remain.
    const Case cases[] = {
        {Op::OpenContainer, 1, QELD_BAD_SECTION_HDR, 0, "openContainer", 0},
        {Op::GetNumSections, 1, QELD_READ_SEEPROM_FAILED, 0, "getNumSections", 0},
        {Op::GetSegments, 2, QELD_BAD_CRC, 0, "getSegments", 4},        /* the writable section's */
        {Op::GetNumPackets, 2, QELD_BAD_CRC, 0, "getNumPackets", 5},    /* "FD"'s */
        {Op::GetPackets, 3, QELD_SI_CACHE_IS_HOSED, 0, "getPackets", 8},/* "PE"'s */
        {Op::GetPayload, 1, QELD_READ_SEEPROM_FAILED, 0, "getPayload", 12},   /* the first temperature's */
        {Op::GetPayload, 1, QELD_READ_SEEPROM_FAILED, ORVANE_WALK_PAYLOADS, "getPayload", 2}, /* "ManR"'s */
    };
    installFru(kBoard, standardSection(8));
    // One list serves all rows: a failed walk must give exactly the first itemsBefore items of the
    // complete walk.
    const std::vector<Item> whole = expectedItems(stored(kBoard), false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call + std::string(" ") + std::to_string(c.nth));
        qeld::injectFault(c.op, c.nth, c.code);
        std::vector<Item> items;
        const char* failedCall = nullptr;
        EXPECT_EQ(walk(c.flags, items, failedCall), orvane.mapQELDErr(c.code));
        EXPECT_STREQ(failedCall, c.call);
        ASSERT_EQ(items.size(), c.itemsBefore);
        for (size_t i = 0; i < items.size(); ++i) {
            Item expected = whole[i];
            // The complete list was built without payloads, so a packet's payload is taken over
            // from the walk and is not judged here; the test above compares payload bytes.
            if (c.flags != 0 && expected.kind == ORVANE_LAYOUT_PACKET) expected.payload = items[i].payload;
            EXPECT_EQ(items[i], expected) << "item " << i;
        }
    }
    std::vector<Item> items;
    const char* failedCall = nullptr;
    // Called directly, since walk() always passes collect: a null callback is refused as an
    // invalid argument.
    EXPECT_EQ(orvane.walkLayout(kBoard, 0, nullptr, &items, failedCall), FRU_INVALID_ARG);
}

/* A maintainer stopped with the maintenance lock held: the walk waits at
 * most the enumeration's bound, then reads the container as it stands. */
TEST_P(LayoutWalk, BesideAStoppedMaintainerReadsAsItStands) {
    // The content is outdated, so a walk that waited for maintenance or ran it would give other
    // items than the stored ones.
    installFru(kBoard, outdatedSection());
    // The process id keeps test programs running side by side from seeing each other's marker
    // file, and a leftover with the same name is removed before the fork.
    const std::string ready = std::filesystem::temp_directory_path() / ("walk-holding-" + std::to_string(getpid()));
    std::filesystem::remove(ready);
    const pid_t holder = fork();
    if (holder == 0) {
        orvane::HostLock lock;
        if (!lock.acquire(QELD_DOOR, addressOf(kBoard), orvane::kMaintenanceLock)) _exit(2);
        // The temporary stream is closed at the end of this statement, so the marker exists before
        // the process stops. Stopping keeps the process and its lock alive; _exit keeps the child
        // out of the rest of the test program.
        std::ofstream(ready) << "held";
        raise(SIGSTOP);
        _exit(0);
    }
    // Polls for at most 500 times 10 ms, about five seconds. If the child could not take the lock
    // it exits without a marker, and the assertion below ends the test.
    for (int i = 0; i < 500 && !std::filesystem::exists(ready); ++i) usleep(10000);
    ASSERT_TRUE(std::filesystem::exists(ready)) << "the holder never took the lock";
    std::vector<Item> items;
    const char* failedCall = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const int rc = walk(0, items, failedCall);
    const auto took = std::chrono::steady_clock::now() - start;
    // SIGKILL also ends a stopped process, and waitpid collects it. Both come before the result
    // checks, so the holder is gone whatever those find.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    std::filesystem::remove(ready);
    std::printf("[ figures  ] a walk beside a stopped maintainer: %lld ms\n",
                (long long)std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
    EXPECT_EQ(rc, FRU_SUCCESS);
    EXPECT_EQ(items, expectedItems(stored(kBoard), false));
    // The time includes the snapshots and checks in walk(), so the limit is wider than the lock
    // wait alone. A walk that waited for the lock without a bound would never return, because the
    // holder is killed only afterwards.
    EXPECT_LT(took, std::chrono::seconds(2));
}

} // namespace
