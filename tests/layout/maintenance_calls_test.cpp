// The daemon work of a first read that maintains a container: one proxy for
// the enumeration and all of its maintenance, each section listed once per
// step, the board's identity read once. A regression to a proxy per
// template or packet step, to a section list read again after every change,
// or to a walk of the container per fingerprint, shows in these counts.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "migration_scenario.h"

namespace {

using namespace migration_test;
using Op = qeld::Op;

const ContainerInfo_t kBoard = fru(8, 3);

struct Work {
    uint64_t proxies, sectionListings, segmentListings;
    bool operator==(const Work& o) const {
        return proxies == o.proxies && sectionListings == o.sectionListings && segmentListings == o.segmentListings;
    }
};

std::ostream& operator<<(std::ostream& out, const Work& w) {
    return out << "{proxies " << w.proxies << ", getSections " << w.sectionListings << ", getSegments "
               << w.segmentListings << "}";
}

class MaintenanceCalls : public LayoutFixture {
protected:
    Work firstRead() {
        orvane.refreshContainerCache(kBoard);
        qeld::resetCalls();
        man_rec man;
        EXPECT_EQ(orvane.getManRec(kBoard, &man, sizeof man), FRU_SUCCESS);
        std::printf("daemon calls:");
        for (int op = 0; op < int(Op::Any); ++op)
            if (qeld::calls(Op(op)) != 0)
                std::printf(" %s %llu", qeld::opName(Op(op)), (unsigned long long)qeld::calls(Op(op)));
        std::printf("; proxies %llu\n", (unsigned long long)qeld::proxiesMade());
        return Work{qeld::proxiesMade(), qeld::calls(Op::GetSections), qeld::calls(Op::GetSegments)};
    }
};

// Proxies: the enumeration's, which its maintenance shares, and the record
// read's. Sections: the enumeration lists them before and after its
// maintenance, which reuses the first list. Segments: the writable section
// once for its maintenance (an empty one reports no segment and is not
// listed), the manufacturing section once for the board's identity, and
// both once for the packet list.
TEST_F(MaintenanceCalls, AFirstReadListsEachSectionOncePerStepThroughOneProxy) {
    struct Case {
        const char* name;
        std::function<void()> setUp;
        Work expected;
    };
    const Case cases[] = {
        // The migration's journal records the container's identity: the
        // manufacturing section's segments once more.
        {"an outdated FD migrated", [this] { installFru(kBoard, outdatedSection()); },
         {2, 2, 5}},
        {"an empty section laid out",
         [this] { installFru(kBoard, qeld_test::writableSection(4096, {})); }, {2, 2, 2}},
        // Recovery and the migration it finishes share one identity read;
        // the section list is read again once the recovery has written.
        {"a journal left behind finished",
         [this] {
             installFru(kBoard, outdatedSection());
             qeld::injectFault(Op::AddSegment, 1, QELD_NO_SPACE, true);
             readRecords(orvane, kBoard);
             qeld::clearFaults();
             ASSERT_FALSE(journalFile(kBoard).empty());
             ASSERT_TRUE(std::filesystem::exists(journalFile(kBoard)));
         },
         {2, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp();
        EXPECT_EQ(firstRead(), c.expected);
    }
}

} // namespace
