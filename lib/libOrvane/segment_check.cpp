/*
 * segment_check.cpp - the standard segments of a writable section: their
 * templates, the addition of one from its template, and the check that adds
 * the missing ones and rebuilds an "FD" of an older length.
 *
 * The rebuild never loses a record the old "FD" holds to a single failing
 * daemon call: the old "FD" is deleted only after it was read whole and the
 * records meant for segments that already exist were written there; once it
 * is deleted, a failed addition puts it back with its records.
 *
 * Every addition replaces the caller's section handle with the one the
 * daemon returns. Runs under the container slot's lock of the enumeration;
 * no lock of its own.
 */
#include <cstring>

#include "Orvane.h"
#include "standard_layout.h"

using namespace orvane;

namespace {

constexpr int kInvalidSegment = 22;

const uint32_t kSegmentLengths[kStandardSegments] = {
    kCurrentFDLength, /* SEG_FD: more than its two required packets need */
    263,              /* SEG_PE: the packets' tags and payloads, plus 5 */
    23,               /* SEG_PS */
    40,               /* SEG_TH */
    145,              /* SEG_CB */
    316,              /* SEG_FE */
};

segment_t segmentTemplate(Orvane::DFRUSegment seg) {
    segment_t entry{};
    std::memcpy(entry.name, standardSegmentName(seg), sizeof entry.name);
    entry.descriptor = kSegmentDescriptor;
    entry.offset = 0;
    entry.length = kSegmentLengths[seg];
    return entry;
}

/* The salvaged slots written back into a segment created by the check. */
struct SlotList {
    const Orvane::DFRUPacket* slots;
    int count;
};

SlotList restoredSlots(Orvane::DFRUSegment seg) {
    static const Orvane::DFRUPacket kFD[] = {Orvane::PKT_INSTALLATION, Orvane::PKT_SOFT_ERRORS,
                                             Orvane::PKT_ECO_CURRENT};
    static const Orvane::DFRUPacket kPE[] = {Orvane::PKT_POWER_EVENTS};
    static const Orvane::DFRUPacket kPS[] = {Orvane::PKT_POWER_SUMMARY};
    static const Orvane::DFRUPacket kTH[] = {Orvane::PKT_TEMPERATURE_0};
    switch (seg) {
    case Orvane::SEG_FD: return {kFD, 3};
    case Orvane::SEG_PE: return {kPE, 1};
    case Orvane::SEG_PS: return {kPS, 1};
    case Orvane::SEG_TH: return {kTH, 1};
    default: return {nullptr, 0};
    }
}

/* Which standard segments a list holds, and where its last "FD" is. */
struct SegmentScan {
    std::bitset<6> found;
    int fd = -1;
};

SegmentScan scanSegments(const segment_t* segs, int numSegs) {
    SegmentScan scan;
    for (int i = 0; i < numSegs; ++i) {
        const int seg = standardSegmentOf(segs[i].name);
        if (seg >= 0)
            scan.found.set(size_t(seg));
    }
    scan.fd = lastFDEntry(segs, numSegs);
    return scan;
}

/* The rebuild of an outdated "FD" in progress: what a rollback needs. */
struct FDRebuild {
    bool oldDeleted = false;
    segment_t old{};                  /* the deleted entry */
    std::bitset<4> added;             /* "FD" to "TH" added by this call */
    unsigned long long addedHandle[4] = {}; /* each current after its restores */
};

/* The temperature slots 4 to 7 may share one buffer; it holds the record
 * of the slot its instance byte names, and only that one is written back. */
bool holdsOwnRecord(int slot, unsigned char* const* bufs) {
    return !isTemperatureSlot(slot) || bufs[slot][kInstanceByte] == slot - Orvane::PKT_TEMPERATURE_0;
}

} // namespace

int Orvane::createSegmentTemplate(unsigned long long& secHdl, unsigned long long& newSegHdl, const DFRUSegment seg) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    newSegHdl = 0;
    if (seg < SEG_FD || seg > SEG_FE)
        return kInvalidSegment;
    segment_t entry = segmentTemplate(seg);
    const int rc = proxy.addSegment(secHdl, &entry, secHdl);
    newSegHdl = entry.handle;
    return rc == 0 ? FRU_SUCCESS : mapQELDErr(rc);
}

namespace {

/* Restores into a just-created segment; failures are left to packet check,
 * which appends the missing packets from the same salvaged bytes. */
void restoreInto(Orvane& o, unsigned long long& segHdl, Orvane::DFRUSegment seg, const std::bitset<10>& salvaged,
                 unsigned char** bufs) {
    const SlotList restored = restoredSlots(seg);
    for (int i = 0; i < restored.count; ++i)
        if (salvaged.test(restored.slots[i]))
            o.createPacketTemplate(segHdl, restored.slots[i], bufs[restored.slots[i]]);
}

/* Writes the records meant for "PE", "PS" and "TH" into those segments
 * where they already exist, while the old "FD" still holds them: written
 * only after the deletion, a failure would leave them nowhere. */
int completeExistingSegments(Orvane& o, ContainerInfo_t ci, segment_t* segs, int numSegs, std::bitset<10>& salvaged,
                             unsigned char** bufs, int numBufs) {
    for (int i = 0; i < numSegs; ++i) {
        const int seg = standardSegmentOf(segs[i].name);
        if (seg != Orvane::SEG_PE && seg != Orvane::SEG_PS && seg != Orvane::SEG_TH)
            continue;
        const int rc = o.checkPackets(ci, segs[i].handle, Orvane::DFRUSegment(seg), salvaged, bufs, numBufs);
        if (rc != 0)
            return rc;
    }
    return FRU_SUCCESS;
}

/* The salvaged records exist only in memory while the rollback runs, so
 * each of its calls that fails is tried once more before it is given up. */
template <class Call>
bool succeedsWithinTwoTries(Call call) {
    return call() == 0 || call() == 0;
}

/* Adds the deleted "FD" again, with its descriptor, offset and length. */
bool readdOldFD(FRUContainerProxy& proxy, unsigned long long& secHdl, const FDRebuild& rebuild,
                unsigned long long& fdHdl) {
    return succeedsWithinTwoTries([&] {
        segment_t again = rebuild.old;
        again.handle = 0;
        const int rc = proxy.addSegment(secHdl, &again, secHdl);
        if (rc == 0)
            fdHdl = again.handle;
        return rc;
    });
}

/* Puts the deleted "FD" back as it was, with every salvaged record. Best
 * effort: the failure that caused it is what the caller reports. The "PE",
 * "PS" and "TH" added before the failure stay, unless the old "FD" does not
 * fit beside them: they are then deleted too, since the old "FD" takes their
 * records back and a record must never be left without a segment. */
void rollBackFD(Orvane& o, unsigned long long& secHdl, const FDRebuild& rebuild, const std::bitset<10>& salvaged,
                unsigned char** bufs) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    unsigned long long ignored = 0;
    auto deleteAdded = [&](int seg) {
        succeedsWithinTwoTries([&] { return proxy.deleteSegment(rebuild.addedHandle[seg], ignored); });
    };
    if (rebuild.added.test(Orvane::SEG_FD))
        deleteAdded(Orvane::SEG_FD);
    unsigned long long fdHdl = 0;
    if (!readdOldFD(proxy, secHdl, rebuild, fdHdl)) {
        for (int seg = Orvane::SEG_PE; seg <= Orvane::SEG_TH; ++seg)
            if (rebuild.added.test(size_t(seg)))
                deleteAdded(seg);
        if (!readdOldFD(proxy, secHdl, rebuild, fdHdl))
            return;
    }
    for (int slot = 0; slot < kStandardPackets; ++slot)
        if (salvaged.test(size_t(slot)) && holdsOwnRecord(slot, bufs))
            succeedsWithinTwoTries(
                [&] { return o.createPacketTemplate(fdHdl, Orvane::DFRUPacket(slot), bufs[slot]); });
}

/* Salvages an outdated "FD" and deletes it. An old "FD" that cannot be read
 * whole, or whose records cannot all be written into the segments that
 * already exist, stays as it is and nothing else is done: false. */
bool retireOutdatedFD(Orvane& o, FRUContainerProxy& proxy, ContainerInfo_t ci, segment_t* segs, int numSegs,
                      SegmentScan& scan, std::bitset<10>& salvaged, unsigned char** bufs, int numBufs,
                      FDRebuild& rebuild) {
    segment_t& fd = segs[scan.fd];
    if (o.getPacketData(fd.handle, salvaged, bufs, numBufs) != 0 ||
        completeExistingSegments(o, ci, segs, numSegs, salvaged, bufs, numBufs) != 0) {
        salvaged.reset();
        return false;
    }
    unsigned long long ignored = 0;
    if (proxy.deleteSegment(fd.handle, ignored) == 0) {
        scan.found.reset(Orvane::SEG_FD);
        rebuild.oldDeleted = true;
        rebuild.old = fd;
    }
    return true;
}

/* Adds the missing "FD", "PE", "PS" and "TH" with their restores. Once the
 * old "FD" is gone, a failed addition (2949 bytes may not fit where the old
 * segment did) rolls the rebuild back so that no record is lost. */
int createCoreSegments(Orvane& o, unsigned long long& secHdl, const SegmentScan& scan, std::bitset<6>& created,
                       const std::bitset<10>& salvaged, unsigned char** bufs, FDRebuild& rebuild) {
    static const Orvane::DFRUSegment kCoreSegments[] = {Orvane::SEG_FD, Orvane::SEG_PE, Orvane::SEG_PS,
                                                        Orvane::SEG_TH};
    for (Orvane::DFRUSegment seg : kCoreSegments) {
        if (scan.found.test(seg))
            continue;
        unsigned long long segHdl = 0;
        const int rc = o.createSegmentTemplate(secHdl, segHdl, seg);
        if (rc != 0) {
            if (rebuild.oldDeleted)
                rollBackFD(o, secHdl, rebuild, salvaged, bufs);
            return rc;
        }
        created.set(seg);
        restoreInto(o, segHdl, seg, salvaged, bufs);
        rebuild.added.set(seg);
        rebuild.addedHandle[seg] = segHdl;
    }
    return FRU_SUCCESS;
}

/* "FE" for kind 0, "CB" for kinds 8 and 9; nothing is restored into them. */
int createKindSegment(Orvane& o, ContainerInfo_t ci, unsigned long long& secHdl, const SegmentScan& scan,
                      std::bitset<6>& created) {
    if (ci.kind != 0 && ci.kind != 8 && ci.kind != 9)
        return FRU_SUCCESS;
    const Orvane::DFRUSegment seg = ci.kind == 0 ? Orvane::SEG_FE : Orvane::SEG_CB;
    if (scan.found.test(seg))
        return FRU_SUCCESS;
    unsigned long long segHdl = 0;
    const int rc = o.createSegmentTemplate(secHdl, segHdl, seg);
    if (rc == 0)
        created.set(seg);
    return rc;
}

/* Writes into the segments just rebuilt the salvaged records whose restore
 * failed. Needed only when the check itself fails after the old "FD" is
 * gone: packet check, which would otherwise append them, does not run then,
 * and the salvaged bytes are lost with this enumeration. */
void completeRebuiltSegments(Orvane& o, ContainerInfo_t ci, FDRebuild& rebuild, std::bitset<10>& salvaged,
                             unsigned char** bufs, int numBufs) {
    for (int seg = Orvane::SEG_FD; seg <= Orvane::SEG_TH; ++seg)
        if (rebuild.added.test(size_t(seg)))
            o.checkPackets(ci, rebuild.addedHandle[seg], Orvane::DFRUSegment(seg), salvaged, bufs, numBufs);
}

} // namespace

int Orvane::checkSegments(ContainerInfo_t ci, unsigned long long& secHdl, segment_t* segs, int numSegs,
                          std::bitset<6>& created, std::bitset<10>& salvaged, unsigned char** bufs,
                          const int numBufs) {
    FRUContainerProxy proxy(1, QELD_DOOR);
    created.reset();
    SegmentScan scan = scanSegments(segs, numSegs);
    salvaged.reset();

    FDRebuild rebuild;
    if (scan.fd >= 0 && segs[scan.fd].length != kCurrentFDLength &&
        !retireOutdatedFD(*this, proxy, ci, segs, numSegs, scan, salvaged, bufs, numBufs, rebuild))
        return FRU_SUCCESS;
    const int rc = createCoreSegments(*this, secHdl, scan, created, salvaged, bufs, rebuild);
    if (rc != 0)
        return rc;
    const int kindRc = createKindSegment(*this, ci, secHdl, scan, created);
    if (kindRc != 0 && rebuild.oldDeleted)
        completeRebuiltSegments(*this, ci, rebuild, salvaged, bufs, numBufs);
    return kindRc;
}
