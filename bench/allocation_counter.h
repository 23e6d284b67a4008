/*
 * allocation_counter.h - counts of the program's heap allocations, from a
 * replacement of the global operator new and delete (allocation_counter.cpp;
 * link it into one program only).
 *
 * The library allocates only with the non-throwing new, the stand-in and the
 * standard library with the throwing one, so the two are counted apart:
 * `library` counts the non-throwing forms, `all` every form. Over-aligned
 * forms are not replaced (only the library object itself uses one).
 *
 * Thread-safety: the counters are atomic; read them with no other thread
 * allocating to get a consistent picture.
 */
#ifndef ORVANE_BENCH_ALLOCATION_COUNTER_H
#define ORVANE_BENCH_ALLOCATION_COUNTER_H

#include <cstdint>

namespace bench {

struct HeapCounts {
    uint64_t allocations = 0; /* calls that returned memory */
    int64_t liveBytes = 0;    /* requested bytes allocated and not yet freed */
};

struct HeapPicture {
    HeapCounts library;
    HeapCounts all;
};

HeapPicture heapPicture();

/* later - earlier, field by field. */
HeapPicture heapChange(const HeapPicture& earlier, const HeapPicture& later);

} // namespace bench

#endif
