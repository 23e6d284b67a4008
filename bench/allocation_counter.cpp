/*
 * allocation_counter.cpp - the replaced global operator new and delete (see
 * allocation_counter.h). Each block carries a header with its size and the
 * form that made it, so that a delete can take its bytes off the right count.
 */
#include "allocation_counter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {
namespace {

// alignas(16) pads the two fields to 16 bytes, so the address just past the header is aligned to
// 16 like the malloc block itself.
struct alignas(16) Header {
    size_t size;
    bool nonThrowing;
};
static_assert(sizeof(Header) == 16, "keeps the block aligned as malloc's");

struct Counters {
    std::atomic<uint64_t> allocations{0};
    std::atomic<int64_t> liveBytes{0};
};

// Both are constant-initialised, so an operator new that runs during another file's static
// initialisation already finds usable counters.
Counters gLibrary;
Counters gAll;

void count(Counters& c, int64_t bytes) {
    c.allocations.fetch_add(1, std::memory_order_relaxed);
    c.liveBytes.fetch_add(bytes, std::memory_order_relaxed);
}

// malloc is asked for 16 bytes more than the caller wants, and the caller gets the address after
// them: a request for 100 takes 116 and adds 100 to the counts. A failed malloc returns before
// anything is counted, and a size of 0 still gives a non-null block.
void* allocate(size_t size, bool nonThrowing) {
    void* block = std::malloc(sizeof(Header) + size);
    if (block == nullptr) return nullptr;
    Header* header = static_cast<Header*>(block);
    header->size = size;
    header->nonThrowing = nonThrowing;
    count(gAll, int64_t(size));
    if (nonThrowing) count(gLibrary, int64_t(size));
    return header + 1;
}

void* allocateOrThrow(size_t size) {
    void* p = allocate(size, false);
    if (p == nullptr) throw std::bad_alloc();
    return p;
}

// Steps back over the header, so p must be null or come from allocate(). The form is read from
// there because an ordinary delete also frees non-throwing blocks. Only liveBytes falls;
// allocations is a running total.
void release(void* p) {
    if (p == nullptr) return;
    Header* header = static_cast<Header*>(p) - 1;
    gAll.liveBytes.fetch_sub(int64_t(header->size), std::memory_order_relaxed);
    if (header->nonThrowing) gLibrary.liveBytes.fetch_sub(int64_t(header->size), std::memory_order_relaxed);
    std::free(header);
}

HeapCounts read(const Counters& c) {
    return HeapCounts{c.allocations.load(), c.liveBytes.load()};
}

// liveBytes is signed, so a period that frees more than it allocates shows as negative: from 300
// down to 200 gives -100.
HeapCounts minus(const HeapCounts& later, const HeapCounts& earlier) {
    return HeapCounts{later.allocations - earlier.allocations, later.liveBytes - earlier.liveBytes};
}

} // namespace

HeapPicture heapPicture() {
    return HeapPicture{read(gLibrary), read(gAll)};
}

HeapPicture heapChange(const HeapPicture& earlier, const HeapPicture& later) {
    return HeapPicture{minus(later.library, earlier.library), minus(later.all, earlier.all)};
}

} // namespace bench

void* operator new(size_t size) { return bench::allocateOrThrow(size); }
void* operator new[](size_t size) { return bench::allocateOrThrow(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return bench::allocate(size, true); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return bench::allocate(size, true); }
void operator delete(void* p) noexcept { bench::release(p); }
void operator delete[](void* p) noexcept { bench::release(p); }
void operator delete(void* p, size_t) noexcept { bench::release(p); }
void operator delete[](void* p, size_t) noexcept { bench::release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { bench::release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { bench::release(p); }
