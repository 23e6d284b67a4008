/*
 * thread_heap.h - a per-thread object kept on the heap behind a
 * thread-local pointer.
 *
 * The library's hot path reads one initial-exec thread-local (the hazard
 * cell, list_guard.h), which puts its whole TLS block into the static TLS
 * that glibc reserves at start-up. A program that loads the library later
 * (dlopen, a Python extension) has only a few hundred bytes of that to
 * spare, so the library's per-thread state of path size lives here: a
 * pointer of TLS each, the object made on first use.
 *
 * get() is null when the object cannot be allocated: the caller goes on
 * without what it would have remembered. The object is freed when the
 * thread ends. One thread's ThreadHeap is used by that thread alone.
 */
#ifndef ORVANE_THREAD_HEAP_H
#define ORVANE_THREAD_HEAP_H

#include <new>

namespace orvane {

template <class T>
class ThreadHeap {
public:
    ThreadHeap() = default;
    ~ThreadHeap() { delete _object; }
    ThreadHeap(const ThreadHeap&) = delete;
    ThreadHeap& operator=(const ThreadHeap&) = delete;

    T* get() {
        if (_object == nullptr)
            _object = new (std::nothrow) T();
        return _object;
    }
    /* Null until get() has made it. */
    T* peek() const { return _object; }

private:
    T* _object = nullptr;
};

} // namespace orvane

#endif
