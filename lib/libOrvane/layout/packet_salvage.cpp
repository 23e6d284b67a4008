/*
 * packet_salvage.cpp - copies the payloads of a segment's standard packets
 * aside, slot by slot, before the segment is rebuilt. Only reads the
 * segment. Runs under the container slot's lock of the enumeration that
 * calls it; keeps no state of its own.
 */
#include <cstring>
#include <memory>
#include <new>

#include "Orvane.h"
#include "daemon_door.h"
#include "daemon_list.h"
#include "layout_steps.h"
#include "standard_layout.h"

using namespace orvane;

namespace {

constexpr int kScratchBytes = 2048;

} // namespace

int orvane::copyStandardPayloads(Orvane& o, FRUContainerProxy& proxy, unsigned long long segHdl,
                                 std::bitset<10>& salvaged, unsigned char** bufs, const int numBufs) {
    salvaged.reset();

    DaemonList<packet_t> packets;
    int rc = listPackets(proxy, segHdl, packets);
    if (rc != 0) {
        if (packets.failed == ListStep::Allocate)
            return FRU_INVALID_ARG;
        return packets.failed == ListStep::Count ? rc : o.mapQELDErr(rc);
    }

    unsigned char scratch[kScratchBytes];
    for (int i = 0; i < packets.count; ++i) {
        std::memset(scratch, 0, sizeof scratch);
        int length = 0;
        rc = proxy.getPayload(packets[i].handle, scratch, kScratchBytes, length);
        if (rc != 0)
            return o.mapQELDErr(rc);
        const int slot = salvageSlotOf(o, packets[i].tag, scratch);
        if (slot < 0 || slot >= numBufs)
            continue;
        /* The tag, not the daemon's reported length, says how much is the record. */
        std::memcpy(bufs[slot], scratch, size_t(get_payload_length(&packets[i].tag)));
        salvaged.set(size_t(slot));
    }
    return FRU_SUCCESS;
}

int Orvane::getPacketData(unsigned long long& segHdl, std::bitset<10>& salvaged, unsigned char** bufs,
                          const int numBufs) {
    FRUContainerProxy proxy(1, daemonDoor());
    return copyStandardPayloads(*this, proxy, segHdl, salvaged, bufs, numBufs);
}
