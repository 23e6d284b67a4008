// A container's writable sections rewritten from an image, on the file
// store: a process killed before each of the rewrite's daemon calls in
// turn, or one call failed, leaves (once the next enumeration has
// recovered) the old section or the image's, byte for byte, and no
// journal; an image the daemon would refuse part-way is refused whole,
// with its reason, before any call that writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>

#include <sys/stat.h>

#include <cerrno>

#include "child_process.h"
#include "migration_scenario.h"
#include "qeld_store_kinds.h"
#include "unreadable_journals.h"

namespace {

using namespace migration_test;

const ContainerInfo_t kBoard = fru(8, 3);

/* A qeld section as the library's image: views of the section's bytes. */
class Image {
public:
    // Works in two passes because the entries hold raw pointers: the packet lists are completed
    // first, and the segments then point at lists that no longer grow. The payload pointers lead
    // into the object's own copy of the section, so the argument may be a temporary. Use the
    // object in place: a copy's pointers would still lead into the original.
    explicit Image(const qeld::Section& section) : _section(section) {
        for (const qeld::Segment& segment : _section.segments) {
            _packets.emplace_back();
            for (const qeld::Packet& packet : segment.packets)
                _packets.back().push_back(
                    OrvaneImagePacket{packet.tag, uint32_t(packet.payload.size()), packet.payload.data()});
        }
        for (size_t g = 0; g < _section.segments.size(); ++g) {
            const qeld::Segment& segment = _section.segments[g];
            OrvaneImageSegment entry{};
            // Copies at most two bytes into a zeroed entry, so a shorter name is padded with zeros
            // and a zero byte within the name is kept, as one of the refused images needs.
            std::memcpy(entry.name, segment.name.data(), segment.name.size() < 2 ? segment.name.size() : 2);
            entry.descriptor = segment.descriptor;
            entry.offset = segment.offset;
            entry.length = segment.length;
            entry.packetCount = uint32_t(_packets[g].size());
            entry.packets = _packets[g].data();
            _segments.push_back(entry);
        }
        _image = OrvaneImageSection{uint32_t(_segments.size()), _segments.data()};
    }
    // Valid as long as this Image lives, since the view and all it points to are its members.
    const OrvaneImageSection* sections() const { return &_image; }

private:
    qeld::Section _section;
    std::vector<std::vector<OrvaneImagePacket>> _packets;
    std::vector<OrvaneImageSegment> _segments;
    OrvaneImageSection _image{};
};

/* The standard section with each record's payload seeded. */
qeld::Section recordsSection(uint8_t seed) {
    // Seeding starts at byte 8 and leaves the start of each payload as the standard section has
    // it. Seeds 0x10 and 0x40 put 0x18 and 0x48 at byte 8, so an old and a wanted section differ
    // in every seeded byte and a mixture equals neither.
    qeld::Section section = standardSection(8);
    for (qeld::Segment& segment : section.segments)
        for (qeld::Packet& packet : segment.packets)
            for (size_t i = 8; i < packet.payload.size(); ++i) packet.payload[i] = uint8_t(seed + i);
    return section;
}

// Counts the four calls that change a section. Reads are left out, since a refused rewrite may
// still look at the container.
uint64_t writeCalls() {
    return qeld::calls(qeld::Op::AddSegment) + qeld::calls(qeld::Op::DeleteSegment) +
           qeld::calls(qeld::Op::AppendPacket) + qeld::calls(qeld::Op::UpdatePayload);
}

// The tests share one cycle: reinstall a known section, rewrite it with a kill or a fault armed,
// then compare the stored section with the old and the wanted one.
class SectionRewrite : public LayoutFixture {
protected:
    DoorToScratch door;

    void SetUp() override { ASSERT_FALSE(door.path().empty()); }

    void reinstall(const qeld::Section& section) {
        installFru(kBoard, section);
        // A journal left by an earlier turn would otherwise be taken for this installation's, and
        // its recovery would write over the section just installed.
        std::remove(journalFile(kBoard).c_str());
    }

    // Passes a single section, as the board has one writable section. The image is a local that
    // outlives the call, which reads through its pointers.
    int rewrite(const qeld::Section& wanted) {
        const Image image(wanted);
        const char* failedCall = nullptr;
        return orvane.rewriteWritableSections(kBoard, image.sections(), 1, failedCall);
    }

    /* The writable section once an enumeration has recovered what a
     * rewrite left. */
    qeld::Section recovered() {
        // Dropping the cached state makes the following read enumerate the container again, and
        // that enumeration does the recovery. The writable section is the second one, hence at(1).
        orvane.refreshContainerCache(kBoard);
        readRecords(orvane, kBoard);
        return stored(kBoard).sections.at(1);
    }

    /* A rewrite's journal as an operator meets it: listed pending, to be
     * recovered, read as the packets it writes. True when it is so. */
    bool expectPendingRewrite(const qeld::Section& wanted) {
        // Room for two, so that an unexpected second journal shows in the count.
        OrvaneJournalFile files[2];
        int count = 2;
        EXPECT_EQ(orvane.listJournals(kBoard, files, count), 0);
        EXPECT_EQ(count, 1);
        OrvanePendingMaintenance plan{};
        plan.size = sizeof plan;
        EXPECT_EQ(orvane.getPendingMaintenance(kBoard, plan), 0);
        EXPECT_EQ(plan.action, ORVANE_MAINTENANCE_RECOVER_JOURNAL);
        size_t packets = 0, records = 0;
        for (const qeld::Segment& segment : wanted.segments) packets += segment.packets.size();
        unsigned address = 0;
        // The callback runs once per record and counts through the context pointer, as a lambda
        // passed as a plain function pointer cannot capture. The journal must hold one record for
        // each packet of the wanted section.
        EXPECT_EQ(orvane.readJournal(
                      journalFile(kBoard).c_str(),
                      [](const OrvaneJournalRecord&, void* context) { ++*static_cast<size_t*>(context); }, &records,
                      address),
                  0);
        EXPECT_EQ(address, addressOf(kBoard));
        EXPECT_EQ(records, packets);
        // The expectations above record failures but return nothing, so the result is worked out
        // again for the caller's count. Testing count first keeps files[0] from being read when
        // nothing was listed.
        return count == 1 && files[0].state == ORVANE_JOURNAL_PENDING && records == packets &&
               plan.action == ORVANE_MAINTENANCE_RECOVER_JOURNAL;
    }

    // The comparison takes whole containers, so each section is wrapped in one of its own.
    static bool same(const qeld::Section& a, const qeld::Section& b) {
        qeld::Container x, y;
        x.sections.push_back(a);
        y.sections.push_back(b);
        return qeld_test::sameContent(x, y);
    }
};

struct Change {
    const char* name;
    std::function<qeld::Section()> wanted;
};

// The two changes ask for different work: the first keeps the segments and their order, while the
// second reverses the order, which new payloads alone cannot achieve.
const Change kChanges[] = {
    {"payloads only", [] { return recordsSection(0x40); }},
    {"segments rebuilt in another order",
     [] {
         qeld::Section section = recordsSection(0x70);
         std::reverse(section.segments.begin(), section.segments.end());
         return section;
     }},
};

// A clean rewrite first gives the number of daemon calls, and then a child process is killed
// before each of them in turn. A kill before call 1 must leave the old section; later ones may
// leave either, but no mixture.
TEST_F(SectionRewrite, AKillBeforeAnyDaemonCallLeavesTheOldSectionOrTheNew) {
    const qeld::Section old = recordsSection(0x10);
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        const qeld::Section wanted = change.wanted();
        reinstall(old);
        qeld::resetCalls();
        ASSERT_EQ(rewrite(wanted), 0);
        // Read before recovered(), whose own daemon calls would raise the number.
        const uint64_t calls = qeld::calls(qeld::Op::Any);
        ASSERT_TRUE(same(recovered(), wanted));
        int oldLeft = 0, newLeft = 0, lost = 0, journaled = 0;
        for (uint64_t call = 1; call <= calls; ++call) {
            SCOPED_TRACE("killed before call " + std::to_string(call));
            reinstall(old);
            const pid_t child = qeld_test::spawn([&] {
                orvane.refreshContainerCache(kBoard);
                // Armed after the refresh, so that the refresh does not use up any of the calls
                // counted for the rewrite.
                qeld::crashAt(qeld::Op::Any, call);
                rewrite(wanted);
                return true;
            });
            (void)qeld_test::exitedCleanly(child);
            // Has to come before recovered(), which removes the journal. The && keeps the journal
            // from being inspected when the kill left none.
            journaled += std::filesystem::exists(journalFile(kBoard)) && expectPendingRewrite(wanted);
            const qeld::Section now = recovered();
            oldLeft += same(now, old);
            newLeft += same(now, wanted);
            lost += !same(now, old) && !same(now, wanted);
            EXPECT_TRUE(same(now, old) || same(now, wanted));
            EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard))) << "recovered";
        }
        std::printf("%s: kill points %llu, journal left %d, old %d, new %d, neither %d\n", change.name,
                    (unsigned long long)calls, journaled, oldLeft, newLeft, lost);
        EXPECT_EQ(lost, 0);
        // Guards against an empty success: the kills must have fallen both early enough to keep
        // the old section and late enough to give the new one, and at least one must have left a
        // journal to recover.
        EXPECT_GT(newLeft, 0);
        EXPECT_GT(oldLeft, 0);
        EXPECT_GT(journaled, 0);
    }
}

TEST_F(SectionRewrite, ADamagedRewriteJournalIsSetAsideUnapplied) {
    const qeld::Section old = recordsSection(0x10);
    const qeld::Section wanted = recordsSection(0x40);
    /* The first kill that leaves a journal: nothing written yet. */
    for (uint64_t call = 1; !std::filesystem::exists(journalFile(kBoard)); ++call) {
        // Ends the search with a failure if no kill leaves a journal; without a bound the loop
        // would not end.
        ASSERT_LT(call, 200u);
        reinstall(old);
        const pid_t child = qeld_test::spawn([&] {
            orvane.refreshContainerCache(kBoard);
            qeld::crashAt(qeld::Op::Any, call);
            rewrite(wanted);
            return true;
        });
        (void)qeld_test::exitedCleanly(child);
    }
    {
        // Opening for both reading and writing keeps the file's content, so one byte at offset 30
        // is replaced and the length stays. The block closes the stream, so the change is in the
        // file before recovery reads it.
        std::fstream file(journalFile(kBoard), std::ios::in | std::ios::out | std::ios::binary);
        file.seekp(30);
        file.put('\x5A');
    }
    EXPECT_TRUE(same(recovered(), old));
    EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
    EXPECT_EQ(setAsideJournals(kBoard, ".damaged-"), 1);
}

// Unlike a kill, a failed call leaves the process running, so the rewrite itself must restore the
// section and remove its journal before it returns.
TEST_F(SectionRewrite, AFailedDaemonCallPutsTheOldSectionBack) {
    const qeld::Section old = recordsSection(0x10);
    for (const Change& change : kChanges) {
        SCOPED_TRACE(change.name);
        const qeld::Section wanted = change.wanted();
        int failed = 0;
        // Has no fixed end: it stops at the first turn whose fault was not reached. If a clean
        // rewrite made 30 calls, turn 31 would see 30 made, and 30 < 31 ends the loop.
        for (uint64_t call = 1;; ++call) {
            SCOPED_TRACE("call " + std::to_string(call) + " failed");
            reinstall(old);
            qeld::resetCalls();
            qeld::injectFault(qeld::Op::Any, call, QELD_WRITE_SEEPROM_FAILED);
            const int rc = rewrite(wanted);
            const uint64_t made = qeld::calls(qeld::Op::Any);
            qeld::clearFaults();
            failed += rc != 0;
            // Reads the store directly and not through recovered(), as an enumeration could repair
            // what the rewrite left undone. A result of 0 despite the fault is accepted, provided
            // the wanted section is there.
            EXPECT_TRUE(same(stored(kBoard).sections.at(1), rc == 0 ? wanted : old)) << "result " << rc;
            EXPECT_FALSE(std::filesystem::exists(journalFile(kBoard)));
            if (made < call) break;
        }
        EXPECT_GT(failed, 3);
    }
}

TEST_F(SectionRewrite, AnImageTheDaemonWouldRefuseIsRefusedWholeBeforeAnyWrite) {
    const qeld::Section old = recordsSection(0x10);
    struct Case {
        const char* what;
        std::function<void(qeld::Section&)> craft;
        const char* says;
    };
    // Each entry spoils one thing in an otherwise good section and names a piece of the reason
    // expected. For example, cutting a payload to 10 bytes leaves its tag announcing 254, and the
    // name "T\0" is two bytes long but its second is not printable.
    const Case cases[] = {
        {"a segment twice", [](qeld::Section& s) { s.segments.push_back(s.segments[1]); },
         "segment \"PE\" appears more than once"},
        {"300 copies of a segment",
         [](qeld::Section& s) {
             for (int i = 0; i < 299; ++i) s.segments.push_back(s.segments[0]);
         },
         "segments (at most 64)"},
        {"a segment of length 0", [](qeld::Section& s) { s.segments[2].length = 0; }, "has length 0"},
        {"packets past the segment's end", [](qeld::Section& s) { s.segments[0].length = 100; },
         "bytes of packets in its 100"},
        {"a tag that is no tag", [](qeld::Section& s) { std::memset(s.segments[1].packets[0].tag.bytes, 0xFF, 8); },
         "has a tag that is no tag"},
        {"a payload shorter than its tag", [](qeld::Section& s) { s.segments[1].packets[0].payload.resize(10); },
         "announces 254 payload bytes but holds 10"},
        {"a name of one character", [](qeld::Section& s) { s.segments[3].name = std::string("T\0", 2); },
         "not two printable characters"},
        {"segments longer than any EEPROM", [](qeld::Section& s) { s.segments.push_back(segmentOf("XL", 0x10000)); },
         "the section's segments take"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        reinstall(old);
        qeld::Section crafted = recordsSection(0x50);
        c.craft(crafted);
        const Image image(crafted);
        OrvaneImageProblem problem{};
        problem.size = sizeof problem;
        EXPECT_EQ(Orvane::checkSectionImage(image.sections(), 1, problem), FRU_BAD_DATA);
        EXPECT_NE(std::string(problem.reason).find(c.says), std::string::npos) << problem.reason;
        // The installation's own writes must not count, so the zero expected below is about the
        // refused rewrite alone.
        qeld::resetCalls();
        EXPECT_EQ(rewrite(crafted), FRU_BAD_DATA);
        EXPECT_EQ(writeCalls(), 0u);
        EXPECT_TRUE(same(stored(kBoard).sections.at(1), old)) << "nothing written";
    }
    OrvaneImageProblem problem{};
    problem.size = sizeof problem;
    // The same section without any spoiling passes, so the refusals above come from the crafted
    // faults. The temporary Image lives until the whole expression is done.
    EXPECT_EQ(Orvane::checkSectionImage(Image(recordsSection(0x50)).sections(), 1, problem), 0);
    const Image one(old);
    // Both entries are views into the same Image, each good by itself, so the refusal is for their
    // number: FRU_INVALID_ARG, not FRU_BAD_DATA.
    const OrvaneImageSection two[2] = {*one.sections(), *one.sections()};
    const char* failedCall = nullptr;
    EXPECT_EQ(orvane.rewriteWritableSections(kBoard, two, 2, failedCall), FRU_INVALID_ARG)
        << "another number of writable sections than the container has";
}

// A journal that exists but cannot be read may hold an unfinished rewrite, so the library must
// neither write over the section nor treat the journal as damaged.
TEST_F(SectionRewrite, AJournalThatCannotBeReadRefusesTheRewrite) {
    const qeld::Section old = recordsSection(0x10);
    reinstall(old);
    {
        std::ofstream(journalFile(kBoard)) << "a journal, for all the library can tell";
    }
    ASSERT_EQ(chmod(journalFile(kBoard).c_str(), 0600), 0);
    {
        // The journal is unreadable for the length of this block; once the object is gone, the
        // rewrite after it can read the file.
        const UnreadableJournals unreadable({journalFile(kBoard)});
        qeld::resetCalls();
        EXPECT_EQ(rewrite(recordsSection(0x40)), FRU_JOURNAL_PENDING);
        EXPECT_EQ(writeCalls(), 0u);
        OrvaneLockFailure why{};
        why.size = sizeof why;
        ASSERT_EQ(Orvane::getLastLockFailure(why), 0);
        EXPECT_STREQ(why.lock, "journal");
        EXPECT_EQ(std::string(why.path), journalFile(kBoard));
        EXPECT_TRUE(same(stored(kBoard).sections.at(1), old));
    }
    // Read again, it is no journal: set aside as damaged, and the rewrite goes on.
    EXPECT_EQ(rewrite(recordsSection(0x40)), 0);
    EXPECT_TRUE(same(stored(kBoard).sections.at(1), recordsSection(0x40)));
    // The file was kept under another name, not deleted, and the refused attempt set nothing
    // aside, so there is exactly one.
    EXPECT_EQ(setAsideJournals(kBoard, ".damaged-"), 1);
}

} // namespace
