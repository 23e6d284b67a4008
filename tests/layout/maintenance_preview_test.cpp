// Orvane::getPendingMaintenance against what the maintenance then does: for
// each container of a table the preview is taken (and writes nothing), the
// container is enumerated with maintenance on, and the segments it added,
// the standard packets it appended, a migration or a recovery, read from the
// stand-in's content before and after, must be what the preview said. Once
// maintained, a container previews as needing nothing.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "migration_scenario.h"
#include "scoped_options.h"

namespace {

using namespace migration_test;
using Op = qeld::Op;

// The length that marks an "FD" as current. heldIn compares for equality, so an "FD" of any other
// length, longer or shorter, counts as outdated.
constexpr uint32_t kCurrentFD = 2949;
// The order is part of the check: an index here is the bit number in missingSegments and the index
// into missingPackets, so it has to match the order the preview uses. "PS", for example, is bit 2.
const char* const kSegmentNames[6] = {"FD", "PE", "PS", "TH", "CB", "FE"};

int segmentNumber(const std::string& name) {
    for (int s = 0; s < 6; ++s)
        if (name == kSegmentNames[s]) return s;
    return -1;
}

/* The standard slot of a packet, from its tag and instance byte; -1 for none. */
int slotOf(const qeld::Packet& packet) {
    // These slots are told apart by their tag alone. The temperature packets share one tag and
    // need the instance byte as well.
    for (int slot : {0, 1, 2, 8, 9})
        if (std::memcmp(packet.tag.bytes, tagOf(slot).bytes, 8) == 0) return slot;
    // The tag is compared first, so byte 4 is read as an instance only in a temperature packet.
    // Instance 2 gives kTemperature0 + 2; an instance of 5 or more is no standard slot and ends as
    // -1.
    if (std::memcmp(packet.tag.bytes, tagOf(kTemperature0).bytes, 8) == 0 && packet.payload[4] < 5)
        return kTemperature0 + packet.payload[4];
    return -1;
}

/* What a writable section holds of the current layout: its segments and,
 * by segment, the standard slots of their packets. */
struct Held {
    // Bit s stands for kSegmentNames[s], so a section with just a current "FD" and a "PE" gives
    // 0x3.
    uint32_t segments = 0;
    // One bit per standard slot, so a packet held twice in a segment looks the same as one held
    // once.
    uint32_t packets[6] = {};
    bool outdatedFD = false;
};

Held heldIn(const qeld::Section& section) {
    Held held;
    for (const qeld::Segment& segment : section.segments) {
        const int s = segmentNumber(segment.name);
        if (s < 0) continue;
        // An outdated "FD" sets neither its segment bit nor any packet bits. The "FD" that
        // replaces it, and the packets put into it, then show up as additions, which is how the
        // preview reports a migration. A length of 2000 leaves bit 0 clear; 2949 sets it.
        if (s == 0 && segment.length != kCurrentFD) {
            held.outdatedFD = true;
            continue;
        }
        held.segments |= 1u << s;
        for (const qeld::Packet& packet : segment.packets)
            if (slotOf(packet) >= 0) held.packets[s] |= 1u << slotOf(packet);
    }
    return held;
}

struct Case {
    const char* name;
    ContainerInfo_t ci;
    // Naming the class here also declares it, since the fixture is defined only further down.
    std::function<void(class MaintenancePreview&)> setUp;
    int action;
    // The expected journal state, -1 when the container has no journal.
    int journal;
};

class MaintenancePreview : public LayoutFixture {
public:
    // Public because the setup lambdas hold a reference to this base class, through which a test
    // class derived from it may not call protected members.
    void installWritable(ContainerInfo_t ci, const qeld::Section& writable) { installFru(ci, writable); }

protected:
    MaintenancePreview() { options.maintenance(true); }
    // Only the test that puts a directory at the journal's path sets journalPath. The overload
    // taking an error code keeps a failed removal from throwing out of the destructor.
    ~MaintenancePreview() override {
        std::error_code ignored;
        std::filesystem::remove_all(journalPath, ignored);
    }

    /* The preview, checked to have written nothing. */
    OrvanePendingMaintenance preview(ContainerInfo_t ci) {
        qeld::Container before;
        EXPECT_TRUE(qeld::readContainer(addressOf(ci), before));
        // Taken as a difference, so writes counted before the preview do not matter.
        const uint64_t writes = qeld::calls(Op::UpdatePayload) + qeld::calls(Op::AddSegment) +
                                qeld::calls(Op::DeleteSegment) + qeld::calls(Op::AppendPacket);
        OrvanePendingMaintenance plan{};
        plan.size = sizeof plan;
        EXPECT_EQ(orvane.getPendingMaintenance(ci, plan), FRU_SUCCESS);
        EXPECT_SAME_CONTENT(before, stored(ci));
        // The content comparison alone would miss a write that stores the same bytes again; the
        // call counts catch it.
        EXPECT_EQ(qeld::calls(Op::UpdatePayload) + qeld::calls(Op::AddSegment) + qeld::calls(Op::DeleteSegment) +
                      qeld::calls(Op::AppendPacket),
                  writes);
        // This holds only if no packet list was cached beforehand, so callers refresh the cache
        // after an enumeration. It also means that the next hasContainer has to enumerate and so
        // runs the maintenance.
        EXPECT_FALSE(cached(ci)) << "the preview built a packet list";
        return plan;
    }

    /* What the enumeration's maintenance did to each writable section
     * matches what the preview said it would add. */
    void expectDone(const OrvanePendingMaintenance& plan, const qeld::Container& before,
                    const qeld::Container& after) {
        ASSERT_EQ(before.sections.size(), after.sections.size());
        // Counts writable sections only, because the plan has no entry for a protected one. With
        // section 0 protected and section 1 writable, plan.sections[0] describes section 1.
        uint32_t described = 0;
        for (size_t s = 0; s < before.sections.size(); ++s) {
            if (before.sections[s].writeProtected) continue;
            SCOPED_TRACE("section " + std::to_string(s));
            ASSERT_LT(described, plan.writableSections);
            const OrvaneSectionMaintenance& said = plan.sections[described++];
            const Held was = heldIn(before.sections[s]), now = heldIn(after.sections[s]);
            EXPECT_EQ(said.section, s);
            EXPECT_EQ(said.migrateFD != 0, was.outdatedFD);
            EXPECT_FALSE(now.outdatedFD);
            // Only bits that are new afterwards count. If "PE" was there before and all of "FD" to
            // "CB" is there now, 0x1f & ~0x02 gives 0x1d.
            EXPECT_EQ(said.missingSegments, now.segments & ~was.segments) << "segments added";
            for (int g = 0; g < 6; ++g) {
                /* "ECO_CurrentR" is carried along by a migration, never laid out. */
                const uint32_t appended = (now.packets[g] & ~was.packets[g]) & ~(1u << kEcoCurrent);
                EXPECT_EQ(said.missingPackets[g], appended) << "packets appended to " << kSegmentNames[g];
            }
        }
        // Catches a plan that lists more writable sections than the container has.
        EXPECT_EQ(described, plan.writableSections);
    }

    options_test::ScopedOptions options;
    std::string journalPath;
};

TEST_F(MaintenancePreview, SaysWhatTheMaintenanceThenDoes) {
    qeld::Section missingOne = standardSection(8);
    missingOne.segments[4].packets.pop_back(); /* "CB" without instance 4 */
    // This section lacks every segment but is write-protected, so the preview must ask for nothing
    // and expectDone passes over it.
    qeld::Section readOnly = standardSection(8);
    readOnly.segments.clear();
    readOnly.writeProtected = true;
    const Case cases[] = {
        {"laid out", fru(8, 3), [&](MaintenancePreview& t) { t.installWritable(fru(8, 3), standardSection(8)); },
         ORVANE_MAINTENANCE_NONE, -1},
        {"an empty writable section, kind 8", fru(8, 3),
         [](MaintenancePreview& t) { t.installWritable(fru(8, 3), qeld_test::writableSection(4096, {})); },
         ORVANE_MAINTENANCE_LAY_OUT, -1},
        {"an empty writable section, kind 0", fru(0, 0),
         [](MaintenancePreview& t) { t.installWritable(fru(0, 0), qeld_test::writableSection(4096, {})); },
         ORVANE_MAINTENANCE_LAY_OUT, -1},
        {"one packet missing", fru(8, 3), [&](MaintenancePreview& t) { t.installWritable(fru(8, 3), missingOne); },
         ORVANE_MAINTENANCE_LAY_OUT, -1},
        {"an outdated FD", fru(8, 3), [](MaintenancePreview& t) { t.installWritable(fru(8, 3), outdatedSection()); },
         ORVANE_MAINTENANCE_MIGRATE_FD, -1},
        {"a read-only section", fru(8, 3), [&](MaintenancePreview& t) { t.installWritable(fru(8, 3), readOnly); },
         ORVANE_MAINTENANCE_NONE, -1},
        {"an outdated FD and a damaged journal", fru(8, 3),
         [](MaintenancePreview& t) {
             t.installWritable(fru(8, 3), outdatedSection());
             // Text that can be read but is no journal is reported as damaged and does not hold up
             // the migration, unlike the unreadable journal in the next test.
             std::ofstream(journalFile(fru(8, 3))) << "not a journal";
         },
         ORVANE_MAINTENANCE_MIGRATE_FD, ORVANE_JOURNAL_DAMAGED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp(*this);
        qeld::resetCalls();
        const OrvanePendingMaintenance plan = preview(c.ci);
        std::printf("[ figures  ] preview of %s: %llu daemon calls, %llu proxies\n", c.name,
                    (unsigned long long)proxyCalls(), (unsigned long long)qeld::proxiesMade());
        EXPECT_EQ(plan.action, c.action);
        EXPECT_EQ(plan.journal, c.journal);
        EXPECT_EQ(plan.maintainedElsewhere, 0);
        // The snapshot has to come before hasContainer, whose enumeration does the maintenance.
        // The value of present is not checked, as the call is made for that side effect.
        const qeld::Container before = stored(c.ci);
        bool present = false;
        ASSERT_EQ(orvane.hasContainer(c.ci, present), FRU_SUCCESS);
        expectDone(plan, before, stored(c.ci));
        orvane.refreshContainerCache(c.ci);
        const OrvanePendingMaintenance after = preview(c.ci);
        // The second preview also expects no journal, so the damaged one must be gone once the
        // maintenance has run.
        EXPECT_EQ(after.action, ORVANE_MAINTENANCE_NONE) << "the maintenance left work the preview foresaw";
        EXPECT_EQ(after.journal, -1);
        orvane.refreshContainerCache(c.ci);
    }
}

/* A journal goes first: pending, the maintenance finishes from it; one
 * that cannot be read keeps the container as it stands. */
TEST_F(MaintenancePreview, AJournalComesFirstAndAnUnreadableOneBlocks) {
    const ContainerInfo_t ci = fru(8, 3);
    installFru(ci, outdatedSection());
    stopAfterTheFDDeletion(orvane, ci);
    ASSERT_TRUE(std::filesystem::exists(journalFile(ci)));
    OrvanePendingMaintenance plan = preview(ci);
    EXPECT_EQ(plan.action, ORVANE_MAINTENANCE_RECOVER_JOURNAL);
    EXPECT_EQ(plan.journal, ORVANE_JOURNAL_PENDING);
    EXPECT_TRUE(std::filesystem::exists(journalFile(ci))) << "the preview took the journal";
    bool present = false;
    ASSERT_EQ(orvane.hasContainer(ci, present), FRU_SUCCESS);
    EXPECT_FALSE(std::filesystem::exists(journalFile(ci))) << "the maintenance did not recover";
    orvane.refreshContainerCache(ci);
    EXPECT_EQ(preview(ci).action, ORVANE_MAINTENANCE_NONE);

    installFru(ci, outdatedSection());
    orvane.refreshContainerCache(ci);
    // Set before the directory is created, so that the destructor removes it even when a later
    // assertion ends the test early.
    journalPath = journalFile(ci);
    ASSERT_TRUE(std::filesystem::create_directory(journalPath)); /* no file to read at the journal's path */
    plan = preview(ci);
    EXPECT_EQ(plan.action, ORVANE_MAINTENANCE_BLOCKED);
    EXPECT_EQ(plan.journal, ORVANE_JOURNAL_UNREADABLE);
    // A blocked plan still describes the pending work: the first writable section is section 1,
    // and its "FD" is due for migration.
    EXPECT_EQ(plan.sections[0].section, 1u);
    EXPECT_EQ(plan.sections[0].migrateFD, 1);
    const qeld::Container before = stored(ci);
    ASSERT_EQ(orvane.hasContainer(ci, present), FRU_SUCCESS);
    EXPECT_SAME_CONTENT(before, stored(ci));
}

TEST_F(MaintenancePreview, ErrorsLeaveTheAnswerUntouched) {
    const ContainerInfo_t ci = fru(8, 3);
    installFru(ci, standardSection(8));
    OrvanePendingMaintenance plan{};
    plan.size = sizeof plan - 1;
    EXPECT_EQ(orvane.getPendingMaintenance(ci, plan), FRU_INVALID_ARG);
    plan.size = sizeof plan;
    // A marker value no call should overwrite. The check at the end shows that neither the refused
    // container nor the two injected read failures touched the caller's plan.
    plan.action = 77;
    EXPECT_EQ(orvane.getPendingMaintenance(fru(30), plan), FRU_INVALID_ARG);
    qeld::injectFault(Op::GetNumPackets, 2, QELD_BAD_CRC);
    EXPECT_EQ(orvane.getPendingMaintenance(ci, plan), orvane.mapQELDErr(QELD_BAD_CRC));
    qeld::injectFault(Op::GetPayload, 1, QELD_READ_SEEPROM_FAILED);
    EXPECT_EQ(orvane.getPendingMaintenance(ci, plan), orvane.mapQELDErr(QELD_READ_SEEPROM_FAILED));
    EXPECT_EQ(plan.action, 77);
}

} // namespace
