// Creation of the process-wide object when an allocation fails. This program
// replaces the non-throwing operator new, so it holds nothing else.
#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <new>

#include "Orvane.h"

namespace {

std::atomic<long> gNothrowAllocations{0};
std::atomic<long> gFailAllocation{0};  // 0: none fails

bool nextAllocationFails() {
    long n = gNothrowAllocations.fetch_add(1) + 1;
    return n == gFailAllocation.load();
}

} // namespace

// Both forward to the throwing forms, so the matching delete stays the
// standard one and the sanitizers see balanced pairs.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (nextAllocationFails())
        return nullptr;
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

void* operator new(std::size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    if (nextAllocationFails())
        return nullptr;
    try {
        return ::operator new(size, align);
    } catch (...) {
        return nullptr;
    }
}

namespace {

// Makes the nth non-throwing allocation from now fail.
void failNthAllocation(long n) {
    gNothrowAllocations.store(0);
    gFailAllocation.store(n);
}

TEST(OrvaneAllocation, AnyFailedAllocationFailsCreationUntilOneSucceeds) {
    // The object and its six tag cells; each in turn is refused. The cells
    // made before a refusal are released, or the leak checker reports them.
    const long kAllocations = 7;
    for (long n = 1; n <= kAllocations; ++n) {
        SCOPED_TRACE(n);
        failNthAllocation(n);
        EXPECT_EQ(Orvane::createOrvane(), nullptr);
        EXPECT_EQ(gNothrowAllocations.load(), n);
    }
    failNthAllocation(0);
    Orvane* o = Orvane::createOrvane();
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(gNothrowAllocations.load(), kAllocations);
    EXPECT_EQ(Orvane::createOrvane(), o);
    EXPECT_EQ(gNothrowAllocations.load(), kAllocations);
}

} // namespace
