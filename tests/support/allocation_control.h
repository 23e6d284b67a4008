/*
 * allocation_control.h - the test programs' one replacement of the global
 * allocation functions: every form of operator new (throwing and not,
 * arrays, over-aligned) on malloc, every operator delete on free, and the
 * controls the allocation tests steer them with:
 *
 *   refuseNth(n)       the n-th non-throwing allocation from now, in any
 *                      thread, returns null (0: none); refusalHappened()
 *                      tells whether it came, and disarms it;
 *                      nothrowAllocations() counts them since refuseNth;
 *   refuseAll(on)      while on, every allocation fails: the non-throwing
 *                      forms return null, the throwing ones throw;
 *   watchThrowing(on)  counts the throwing allocations of any thread while
 *                      on (throwingAllocations(), since forgetThrowing()):
 *                      one inside the library could throw out of it;
 *   ThisThreadCount    counts every allocation of the calling thread while
 *                      it lives.
 *
 * Include it in exactly one source file of a program: it defines that
 * program's allocation functions (which may not be inline). The library,
 * the stand-in and the test support then allocate through them too.
 */
#ifndef ORVANE_TEST_ALLOCATION_CONTROL_H
#define ORVANE_TEST_ALLOCATION_CONTROL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace allocation_control {

namespace detail {
inline std::atomic<long> gNothrow{0};
inline std::atomic<long> gRefused{0}; /* 0: none is refused */
inline std::atomic<bool> gRefuseAll{false};
inline std::atomic<bool> gWatchThrowing{false};
inline std::atomic<long> gThrowing{0};
inline thread_local uint64_t* tCount = nullptr;

inline void* obtain(std::size_t n, std::size_t align) noexcept {
    if (tCount != nullptr) ++*tCount;
    if (gRefuseAll.load()) return nullptr;
    if (n == 0) n = 1;
    if (align <= alignof(std::max_align_t)) return std::malloc(n);
    return std::aligned_alloc(align, (n + align - 1) / align * align);
}

inline void* nothrowForm(std::size_t n, std::size_t align = 0) noexcept {
    if (gNothrow.fetch_add(1) + 1 == gRefused.load()) return nullptr;
    return obtain(n, align);
}

inline void* throwingForm(std::size_t n, std::size_t align = 0) {
    if (gWatchThrowing.load()) gThrowing.fetch_add(1);
    if (void* p = obtain(n, align)) return p;
    throw std::bad_alloc();
}
} // namespace detail

/* Refuses the n-th non-throwing allocation from now; 0 refuses none. */
inline void refuseNth(long n) {
    detail::gNothrow.store(0);
    detail::gRefused.store(n);
}
/* Whether the armed refusal happened; disarms it. */
inline bool refusalHappened() {
    const long refused = detail::gRefused.exchange(0);
    return refused != 0 && detail::gNothrow.load() >= refused;
}
/* Non-throwing allocations since the last refuseNth. */
inline long nothrowAllocations() { return detail::gNothrow.load(); }

inline void refuseAll(bool on) { detail::gRefuseAll.store(on); }

inline void watchThrowing(bool on) { detail::gWatchThrowing.store(on); }
inline long throwingAllocations() { return detail::gThrowing.load(); }
inline void forgetThrowing() { detail::gThrowing.store(0); }

/* Counts the calling thread's allocations, every form, while it lives. */
class ThisThreadCount {
public:
    ThisThreadCount() : _outer(detail::tCount) { detail::tCount = &_count; }
    ~ThisThreadCount() { detail::tCount = _outer; }
    ThisThreadCount(const ThisThreadCount&) = delete;
    ThisThreadCount& operator=(const ThisThreadCount&) = delete;
    uint64_t count() const { return _count; }

private:
    uint64_t _count = 0;
    uint64_t* _outer;
};

} // namespace allocation_control

/* new and delete below are a matching malloc/free pair; GCC cannot see that
 * through inlined standard library code. */
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) { return allocation_control::detail::throwingForm(n); }
void* operator new[](std::size_t n) { return allocation_control::detail::throwingForm(n); }
void* operator new(std::size_t n, std::align_val_t a) {
    return allocation_control::detail::throwingForm(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a) {
    return allocation_control::detail::throwingForm(n, std::size_t(a));
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return allocation_control::detail::nothrowForm(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    return allocation_control::detail::nothrowForm(n);
}
void* operator new(std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocation_control::detail::nothrowForm(n, std::size_t(a));
}
void* operator new[](std::size_t n, std::align_val_t a, const std::nothrow_t&) noexcept {
    return allocation_control::detail::nothrowForm(n, std::size_t(a));
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept { std::free(p); }

#endif
