// Creation of the process-wide object when an allocation fails. This
// program's allocation functions refuse a chosen one (allocation_control.h),
// so it holds nothing else.
#include <gtest/gtest.h>

#include "Orvane.h"
#include "allocation_control.h"

namespace {

using allocation_control::nothrowAllocations;
using allocation_control::refuseNth;

TEST(OrvaneAllocation, AnyFailedAllocationFailsCreationUntilOneSucceeds) {
    // The object and its six tag cells; each in turn is refused. The cells
    // made before a refusal are released, or the leak checker reports them.
    const long kAllocations = 7;
    for (long n = 1; n <= kAllocations; ++n) {
        SCOPED_TRACE(n);
        refuseNth(n);
        EXPECT_EQ(Orvane::createOrvane(), nullptr);
        EXPECT_EQ(nothrowAllocations(), n);
    }
    refuseNth(0);
    Orvane* o = Orvane::createOrvane();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(nothrowAllocations(), kAllocations);
    EXPECT_EQ(Orvane::createOrvane(), o);
    EXPECT_EQ(nothrowAllocations(), kAllocations);
}

} // namespace
