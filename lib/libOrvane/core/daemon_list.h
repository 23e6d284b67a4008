/*
 * daemon_list.h - "count, then list" against the daemon: one array of the
 * entries the daemon reported, filled by one list call and clamped to what
 * was allocated.
 *
 * The array owns its entries (non-throwing new). Each function returns 0 or
 * the daemon's code; a failed allocation gives kListNoMemory. Thread safety:
 * an array belongs to one thread.
 */
#ifndef ORVANE_DAEMON_LIST_H
#define ORVANE_DAEMON_LIST_H

#include <memory>
#include <new>

#include "qeld_client.h"

namespace orvane {

/* Not a daemon code: the daemon's codes are its exported variables, and the
 * library maps every one of them before a caller sees it. */
constexpr int kListNoMemory = -1;

/* Which step of a listing failed: callers report each one as their own
 * contract says. */
enum class ListStep { None, Count, Allocate, List };

template <class Entry>
struct DaemonList {
    std::unique_ptr<Entry[]> entries;
    int count = 0;
    ListStep failed = ListStep::None;
    Entry& operator[](int i) { return entries[i]; }
    const Entry& operator[](int i) const { return entries[i]; }
};

/* Asks `countCall(n)` for the number of entries, then `listCall(array, n,
 * bytes, returned)` for them. A count of 0 or less lists nothing. */
template <class Entry, class CountCall, class ListCall>
int listFromDaemon(DaemonList<Entry>& list, CountCall countCall, ListCall listCall) {
    list.entries.reset();
    list.count = 0;
    list.failed = ListStep::None;
    int count = 0;
    int rc = countCall(count);
    if (rc != 0)
        list.failed = ListStep::Count;
    if (rc != 0 || count <= 0)
        return rc;
    list.entries.reset(new (std::nothrow) Entry[count]);
    if (!list.entries) {
        list.failed = ListStep::Allocate;
        return kListNoMemory;
    }
    int returned = count;
    rc = listCall(static_cast<void*>(list.entries.get()), count, count * int(sizeof(Entry)), returned);
    if (rc != 0) {
        list.failed = ListStep::List;
        return rc;
    }
    list.count = returned < 0 ? 0 : returned > count ? count : returned;
    return 0;
}

inline int listSections(FRUContainerProxy& proxy, unsigned long long cntHdl, DaemonList<section_entry_t>& list) {
    return listFromDaemon(
        list, [&](int& n) { return proxy.getNumSections(cntHdl, n); },
        [&](void* a, int n, int bytes, int& r) { return proxy.getSections(cntHdl, a, n, bytes, r); });
}

inline int listSegments(FRUContainerProxy& proxy, unsigned long long secHdl, DaemonList<segment_t>& list) {
    return listFromDaemon(
        list, [&](int& n) { return proxy.getNumSegments(secHdl, n); },
        [&](void* a, int n, int bytes, int& r) { return proxy.getSegments(secHdl, a, n, bytes, r); });
}

inline int listPackets(FRUContainerProxy& proxy, unsigned long long segHdl, DaemonList<packet_t>& list) {
    return listFromDaemon(
        list, [&](int& n) { return proxy.getNumPackets(segHdl, n); },
        [&](void* a, int n, int bytes, int& r) { return proxy.getPackets(segHdl, a, n, bytes, r); });
}

} // namespace orvane

#endif
