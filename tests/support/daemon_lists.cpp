/*
 * daemon_lists.cpp - list reading through the client calls (see daemon_lists.h).
 */
#include "daemon_lists.h"

namespace qeld_test {
namespace {

// Asks for the count first, then for that many entries. The two calls are passed in, so sections,
// segments and packets share the same handling of errors and sizes.
template <class Entry, class Count, class List>
int readList(std::vector<Entry>& out, Count count, List list) {
    // Cleared at the start and filled only by the swap at the end, so after an error the caller
    // has an empty list and not an old or partial one.
    out.clear();
    int n = 0;
    if (int rc = count(n)) return rc;
    // A count of zero or less gives an empty buffer, so a negative number never becomes a huge
    // size.
    std::vector<Entry> entries(size_t(n > 0 ? n : 0));
    int returned = 0;
    if (int rc = list(entries.data(), n, int(entries.size() * sizeof(Entry)), returned)) return rc;
    // The list call reports how many entries it really filled in; cutting to that number removes
    // the unused ones when it is smaller than the count.
    entries.resize(size_t(returned));
    out.swap(entries);
    return 0;
}

} // namespace

int listSections(FRUContainerProxy& proxy, unsigned long long cntHdl, std::vector<section_entry_t>& out) {
    return readList(
        out, [&](int& n) { return proxy.getNumSections(cntHdl, n); },
        [&](void* a, int n, int bytes, int& r) { return proxy.getSections(cntHdl, a, n, bytes, r); });
}

int listSegments(FRUContainerProxy& proxy, unsigned long long secHdl, std::vector<segment_t>& out) {
    return readList(
        out, [&](int& n) { return proxy.getNumSegments(secHdl, n); },
        [&](void* a, int n, int bytes, int& r) { return proxy.getSegments(secHdl, a, n, bytes, r); });
}

int listPackets(FRUContainerProxy& proxy, unsigned long long segHdl, std::vector<packet_t>& out) {
    return readList(
        out, [&](int& n) { return proxy.getNumPackets(segHdl, n); },
        [&](void* a, int n, int bytes, int& r) { return proxy.getPackets(segHdl, a, n, bytes, r); });
}

// Returns 0 when the container cannot be opened; the helpers below also use 0 for "no handle".
unsigned long long containerHandle(FRUContainerProxy& proxy, unsigned address) {
    unsigned long long handle = 0;
    return proxy.openContainer(address, handle) == 0 ? handle : 0;
}

unsigned long long sectionHandle(FRUContainerProxy& proxy, unsigned address, size_t section) {
    std::vector<section_entry_t> sections;
    // The result of opening is not tested here: a 0 handle goes on to the list call. An error from
    // that call and an index past the end both return 0.
    if (listSections(proxy, containerHandle(proxy, address), sections) != 0 || section >= sections.size()) return 0;
    return sections[section].handle;
}

unsigned long long segmentHandle(FRUContainerProxy& proxy, unsigned address, size_t section, size_t segment) {
    std::vector<segment_t> segments;
    if (listSegments(proxy, sectionHandle(proxy, address, section), segments) != 0 || segment >= segments.size())
        return 0;
    return segments[segment].handle;
}

// Each call walks the whole way down again, opening the container and listing its sections,
// segments and packets, so the handle comes from a new listing and not from a stored one.
unsigned long long packetHandle(FRUContainerProxy& proxy, unsigned address, size_t section, size_t segment,
                                size_t packet) {
    std::vector<packet_t> packets;
    if (listPackets(proxy, segmentHandle(proxy, address, section, segment), packets) != 0 ||
        packet >= packets.size())
        return 0;
    return packets[packet].handle;
}

} // namespace qeld_test
