// The structures a caller hands over with their size: a program built
// against the 1.2 headers passes the 1.2 sizes (written out here, as the
// x86-64 build of 1.2 has them) and must keep working however the
// structures grow: the call succeeds, fills exactly what a caller of the
// current size gets in those bytes, and writes nothing past them. The least
// size taken is the end of the 1.2 structure's last member (its tail
// padding is the caller's); one byte less is refused with nothing written.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "container_layout.h"
#include "fru_kinds.h"
#include "record_payloads.h"
#include "layout_fixture.h"
#include "scoped_options.h"

namespace {

static_assert(sizeof(void*) == 8, "the 1.2 sizes below are those of an LP64 build");
/* It carries no size, so it never grows (record_payloads.h). */
static_assert(sizeof(OrvaneRecordShape) == 32, "OrvaneRecordShape keeps its 1.2 size");

using Call = std::function<int(void* out)>;

struct SizedCase {
    const char* structure;
    uint32_t size1_2;   /* sizeof the structure in the 1.2 headers */
    uint32_t least;     /* the end of its last 1.2 member */
    size_t currentSize; /* sizeof the structure in these headers */
    Call call;
};

constexpr unsigned char kUntouched = 0xA5;
constexpr size_t kGuard = 64;

/* The buffer a caller of `size` bytes passes, `size` set, the rest marked. */
std::vector<unsigned char> callerBuffer(size_t size, size_t room) {
    std::vector<unsigned char> buffer(room + kGuard, kUntouched);
    const uint32_t size32 = uint32_t(size);
    std::memcpy(buffer.data(), &size32, sizeof size32);
    return buffer;
}

class SizedStructs : public layout_test::LayoutFixture {
protected:
    SizedStructs() {
        installFru(kBoard, layout_test::standardSection(8));
        lockFailure();
    }
    ~SizedStructs() override {
        if (!_blocker.empty()) std::remove(_blocker.c_str());
    }

    /* Leaves this thread a lock failure to tell: the state folder is below
     * a plain file, so the update lock's file cannot be made. */
    void lockFailure() {
        char name[] = "/tmp/orvane-sized-XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        close(fd);
        _blocker = name;
        options_test::ScopedOptions blocked;
        ASSERT_TRUE(blocked.stateFolder(_blocker + "/state"));
        ASSERT_NE(orvane.lockContainerUpdates(kBoard), FRU_SUCCESS);
    }

    std::vector<SizedCase> cases() {
        return {
            {"OrvaneOptions", 4104, 4104, sizeof(OrvaneOptions),
             [](void* out) { return Orvane::getOptions(*static_cast<OrvaneOptions*>(out)); }},
            {"OrvaneLockFailure", 4120, 4120, sizeof(OrvaneLockFailure),
             [](void* out) { return Orvane::getLastLockFailure(*static_cast<OrvaneLockFailure*>(out)); }},
            {"OrvaneKindDescription", 744, 740, sizeof(OrvaneKindDescription),
             [](void* out) { return orvaneDescribeKind(8, static_cast<OrvaneKindDescription*>(out)); }},
            {"OrvanePendingMaintenance", 308, 308, sizeof(OrvanePendingMaintenance),
             [this](void* out) {
                 return orvane.getPendingMaintenance(kBoard, *static_cast<OrvanePendingMaintenance*>(out));
             }},
        };
    }

    const ContainerInfo_t kBoard{8, 1, 0, 0};

private:
    std::string _blocker;
};

TEST_F(SizedStructs, ACallerOfThe1_2SizeGetsWhatACurrentCallerGetsInItsBytesAndNothingBeyond) {
    for (const SizedCase& c : cases()) {
        SCOPED_TRACE(c.structure);
        ASSERT_GE(c.currentSize, c.size1_2) << "a structure only grows";
        std::vector<unsigned char> current = callerBuffer(c.currentSize, c.currentSize);
        ASSERT_EQ(c.call(current.data()), FRU_SUCCESS);

        for (const uint32_t size : {c.size1_2, c.least}) {
            SCOPED_TRACE(size);
            std::vector<unsigned char> old = callerBuffer(size, size);
            ASSERT_EQ(c.call(old.data()), FRU_SUCCESS);
            uint32_t sizeAfter = 0;
            std::memcpy(&sizeAfter, old.data(), sizeof sizeAfter);
            EXPECT_EQ(sizeAfter, size) << "the caller's size is left as it passed it";
            EXPECT_EQ(std::memcmp(old.data() + 4, current.data() + 4, c.least - 4), 0)
                << "the 1.2 members hold what a current caller gets in them";
            for (size_t at = size; at < old.size(); ++at)
                ASSERT_EQ(old[at], kUntouched) << "written past the caller's structure at byte " << at;
        }
    }
}

TEST_F(SizedStructs, ASizeBelowThe1_2MembersIsRefusedWithNothingWritten) {
    for (const SizedCase& c : cases()) {
        SCOPED_TRACE(c.structure);
        std::vector<unsigned char> small = callerBuffer(c.least - 1, c.currentSize);
        const std::vector<unsigned char> before = small;
        EXPECT_EQ(c.call(small.data()), FRU_INVALID_ARG);
        EXPECT_EQ(small, before);
    }
}

} // namespace
