// The record operations allocate no heap memory of their own: every form of
// global operator new is replaced in this program (allocation_control.h) and
// counted on this thread while an operation runs.
//
// Method: a cached record operation makes a few daemon calls (the payload
// read and/or write, and the container resolution of the lookup), and the
// stand-in may allocate inside them. So each operation is measured against a
// baseline that makes exactly the same daemon calls, counted by the
// stand-in, directly on the same packet with a proxy of its own. Equal counts
// mean that nothing outside the daemon calls allocated: libOrvane made no
// allocation. The call counts are asserted too, so the baseline cannot
// silently differ from the operation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <new>

#include "allocation_control.h"
#include "record_codec.h"
#include "record_fixture.h"

using namespace records_test;

namespace {

void* volatile gSink;  // keeps the compiler from eliding a new/delete pair

template <class F>
uint64_t allocationsDuring(F&& f) {
    const allocation_control::ThisThreadCount counting;
    f();
    return counting.count();
}

} // namespace

namespace {

struct OperationCase {
    const char* name;
    const char* record;
    const char* segment;
    int payloadSize;
    bool reads;
    bool writes;
    std::function<int(Orvane&, ContainerInfo_t)> run;
};

FruInstallRec gInstall = installEntry(1);
FruSoftErrRec gSoftErr = softErrEntry(1);
FruPowerEventRec gEvent = powerEventEntry(1);
FruInstallRec gInstalls[5];
FruSoftErrRec gSoftErrs[20];
FruPowerEventRec gEvents[50];
FruPowerSummaryRec gSummary{1, 2, 3, 4};
FruTemperatureRec gTemperature = zeroed<FruTemperatureRec>();
man_rec gMan;
FruECOCurRec gEco;

const OperationCase kOperations[] = {
    {"getManRec", "ManR", "SD", 183, true, false,
     [](Orvane& o, ContainerInfo_t ci) { return o.getManRec(ci, &gMan, sizeof gMan); }},
    {"getECOCurRec", "ECO_CurrentR", nullptr, 16, true, false,
     [](Orvane& o, ContainerInfo_t ci) { return o.getECOCurRec(ci, &gEco, sizeof gEco); }},
    {"getInstallationRec", "InstallationR", "FD", 1099, true, false,
     [](Orvane& o, ContainerInfo_t ci) { return o.getInstallationRec(ci, &gInstall, sizeof gInstall, -1); }},
    {"getInstallationRecS", "InstallationR", "FD", 1099, true, false,
     [](Orvane& o, ContainerInfo_t ci) {
         int n = 5;
         return o.getInstallationRecS(ci, gInstalls, n);
     }},
    {"updateInstallationRec", "InstallationR", "FD", 1099, true, true,
     [](Orvane& o, ContainerInfo_t ci) { return o.updateInstallationRec(ci, &gInstall, sizeof gInstall, APPEND_ENTRY); }},
    {"getSoftErrRec", "Soft_ErrorsR", "FD", 324, true, false,
     [](Orvane& o, ContainerInfo_t ci) { return o.getSoftErrRec(ci, &gSoftErr, sizeof gSoftErr, 0); }},
    {"getSoftErrRecS", "Soft_ErrorsR", "FD", 324, true, false,
     [](Orvane& o, ContainerInfo_t ci) {
         int n = 20;
         return o.getSoftErrRecS(ci, gSoftErrs, n);
     }},
    {"updateSoftErrRec", "Soft_ErrorsR", "FD", 324, true, true,
     [](Orvane& o, ContainerInfo_t ci) { return o.updateSoftErrRec(ci, &gSoftErr, sizeof gSoftErr, APPEND_ENTRY); }},
    {"getPowerEventRec", "Power_EventsR", "PE", 254, true, false,
     [](Orvane& o, ContainerInfo_t ci) { return o.getPowerEventRec(ci, &gEvent, sizeof gEvent, -1); }},
    {"getPowerEventRecS", "Power_EventsR", "PE", 254, true, false,
     [](Orvane& o, ContainerInfo_t ci) {
         int n = 50;
         return o.getPowerEventRecS(ci, gEvents, n);
     }},
    {"updatePowerEventRec", "Power_EventsR", "PE", 254, true, true,
     [](Orvane& o, ContainerInfo_t ci) { return o.updatePowerEventRec(ci, &gEvent, sizeof gEvent, APPEND_ENTRY); }},
    {"getPowerSummaryRec", "Power_SummaryR", "PS", 16, true, false,
     [](Orvane& o, ContainerInfo_t ci) { return o.getPowerSummaryRec(ci, &gSummary, sizeof gSummary); }},
    {"updatePowerSummaryRec", "Power_SummaryR", "PS", 16, false, true,
     [](Orvane& o, ContainerInfo_t ci) { return o.updatePowerSummaryRec(ci, &gSummary, sizeof gSummary); }},
    {"getTemperatureRec", "Temperature_HistoryR", "TH", 32, true, false,
     [](Orvane& o, ContainerInfo_t ci) { return o.getTemperatureRec(ci, &gTemperature, sizeof gTemperature); }},
    {"updateTemperatureRec", "Temperature_HistoryR", "TH", 32, false, true,
     [](Orvane& o, ContainerInfo_t ci) { return o.updateTemperatureRec(ci, &gTemperature, sizeof gTemperature); }},
};

class RecordAllocations : public RecordFixture {
protected:
    void SetUp() override {
        RecordFixture::SetUp();
        if (HasFatalFailure()) return;
        qeld::Container c = freshContainer();
        addIdentitySegment(c, "EX", kEcoTag, countingBytes(16));
        use(ci, c);
        enumerate(ci);
        // Full rings, so the all-entries reads move every entry.
        for (int i = 0; i < 50; ++i) {
            ASSERT_EQ(o->updateInstallationRec(ci, &gInstall, sizeof gInstall, APPEND_ENTRY), 0);
            ASSERT_EQ(o->updateSoftErrRec(ci, &gSoftErr, sizeof gSoftErr, APPEND_ENTRY), 0);
            ASSERT_EQ(o->updatePowerEventRec(ci, &gEvent, sizeof gEvent, APPEND_ENTRY), 0);
        }
    }

    /* The same daemon calls, made directly: `resolutions` container
     * resolutions, then the payload read and/or write of the packet. */
    uint64_t baseline(const OperationCase& c, uint64_t resolutions) {
        unsigned long long handle = 0;
        EXPECT_EQ(o->getPacketHandle(ci, c.record, c.segment, 0, handle), 0);
        static unsigned char payload[2048];
        int length = 0;
        {
            FRUContainerProxy reader(1, QELD_DOOR);
            EXPECT_EQ(reader.getPayload(handle, payload, c.payloadSize, length), 0);  // what a write sends back
        }
        return allocationsDuring([&] {
            FRUContainerProxy proxy(1, QELD_DOOR);
            for (uint64_t i = 0; i < resolutions; ++i) {
                ContainerNum resolver;
                unsigned short number = 0;
                resolver.calcContainerNum(addressOf(ci), number);
            }
            if (c.reads) proxy.getPayload(handle, payload, c.payloadSize, length);
            unsigned long long newHandle = 0;
            if (c.writes) proxy.updatePayload(handle, payload, unsigned(c.payloadSize), newHandle);
        });
    }
};

TEST_F(RecordAllocations, CachedOperationsAllocateNothingBeyondTheDaemonCalls) {
    for (const OperationCase& c : kOperations) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.run(*o, ci), 0);  // warm: one-time allocations of the program are not the operation's
        baseline(c, 1);

        qeld::resetCalls();
        const uint64_t byOperation = allocationsDuring([&] { EXPECT_EQ(c.run(*o, ci), 0); });
        const uint64_t resolutions = qeld::calls(qeld::Op::ContainerNum);
        EXPECT_EQ(qeld::calls(qeld::Op::GetPayload), c.reads ? 1u : 0u);
        EXPECT_EQ(qeld::calls(qeld::Op::UpdatePayload), c.writes ? 1u : 0u);
        EXPECT_EQ(qeld::calls(qeld::Op::Any), resolutions + c.reads + c.writes) << "no other daemon call";
        EXPECT_EQ(byOperation, baseline(c, resolutions));
    }
}

TEST_F(RecordAllocations, TheCounterSeesEveryForm) {
    // The replaced forms really count: otherwise zero would prove nothing.
    struct alignas(64) Wide {
        char c[64];
    };
    const uint64_t n = allocationsDuring([] {
        int* a = new (std::nothrow) int;
        gSink = a;
        delete a;
        int* b = new (std::nothrow) int[3];
        gSink = b;
        delete[] b;
        int* c = new int;
        gSink = c;
        delete c;
        int* d = new int[2];
        gSink = d;
        delete[] d;
        Wide* e = new Wide;
        gSink = e;
        delete e;
        Wide* f = new (std::nothrow) Wide;
        gSink = f;
        delete f;
    });
    EXPECT_EQ(n, 6u);
}

} // namespace
