// Enumeration under failure: every daemon call, and every allocation, of an
// enumeration failing in turn. A failed enumeration yields -3, caches
// nothing, leaves no proxy (and, under the leak checker, no memory) behind,
// and the next lookup enumerates again. This program's allocation functions
// refuse a chosen allocation (allocation_control.h).
#include "allocation_control.h"
#include "layout_fixture.h"

namespace {

using namespace layout_test;

struct Layout {
    const char* name;
    ContainerInfo_t ci;
    qeld::Section writable;
};

std::vector<Layout> layouts() {
    return {
        {"empty writable section", fru(8), qeld_test::writableSection()},
        {"standard layout", fru(0), standardSection(0)},
        {"outdated FD", fru(9),
         qeld_test::writableSection(4096, {segmentOf("PE", 263), segmentOf("FD", 2000, {recordPacket(kInstallation, 1),
                                                                                       recordPacket(kTemperature0, 2)})})},
    };
}

class EnumerationFaults : public LayoutFixture {
protected:
    int lookup(ContainerInfo_t ci) {
        unsigned long long handle = 0;
        return orvane.getPacketHandle(ci, "ManR", "SD", 0, handle);
    }
    /* After a failed enumeration: nothing cached, and the next lookup enumerates. */
    void expectFailureLeftNothing(ContainerInfo_t ci) {
        EXPECT_FALSE(cached(ci));
        EXPECT_EQ(qeld::liveProxies(), 0);
        qeld::clearFaults();
        allocation_control::refuseNth(0);
        const uint64_t opens = qeld::calls(qeld::Op::OpenContainer);
        EXPECT_EQ(lookup(ci), 0);
        EXPECT_EQ(qeld::calls(qeld::Op::OpenContainer), opens + 1);
        EXPECT_TRUE(cached(ci));
    }
};

TEST_F(EnumerationFaults, EveryDaemonCallFailingInTurn) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        for (uint64_t nth = 1;; ++nth) {
            SCOPED_TRACE(nth);
            installFru(layout.ci, layout.writable);
            const uint64_t before = qeld::calls(qeld::Op::Any);
            qeld::injectFault(qeld::Op::Any, nth, QELD_READ_SEEPROM_FAILED);
            const int rc = lookup(layout.ci);
            if (qeld::calls(qeld::Op::Any) - before < nth) {  // the fault never fired: the sweep is done
                EXPECT_EQ(rc, 0);
                EXPECT_GT(nth, 10u) << "an enumeration makes more calls than that";
                break;
            }
            if (rc == 0) {  // a failed maintenance step: listed as it stands
                EXPECT_TRUE(cached(layout.ci));
                continue;
            }
            EXPECT_EQ(rc, FRU_PACKET_NOT_FOUND);
            expectFailureLeftNothing(layout.ci);
            if (HasFailure()) return;
        }
    }
}

TEST_F(EnumerationFaults, EveryAllocationFailingInTurn) {
    for (const Layout& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        for (long nth = 1;; ++nth) {
            SCOPED_TRACE(nth);
            installFru(layout.ci, layout.writable);
            allocation_control::refuseNth(nth);
            const int rc = lookup(layout.ci);
            const bool refused = allocation_control::refusalHappened();
            if (!refused) {
                EXPECT_EQ(rc, 0);
                EXPECT_GT(nth, 5) << "an enumeration allocates more than that";
                break;
            }
            if (rc == 0) {
                EXPECT_TRUE(cached(layout.ci));
                continue;
            }
            EXPECT_EQ(rc, FRU_PACKET_NOT_FOUND);
            expectFailureLeftNothing(layout.ci);
            if (HasFailure()) return;
        }
    }
}

} // namespace
