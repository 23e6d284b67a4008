/*
 * section_rewrite.cpp - writing writable sections from an image, and the
 * recovery of a rewrite from its journal (see section_rewrite.h).
 */
#include "section_rewrite.h"

#include <zlib.h>

#include <cstring>
#include <new>

#include "big_endian.h"
#include "maintained_section.h"
#include "migration_journal.h"
#include "orvane_internal.h"
#include "rewrite_journal.h"
#include "statistics.h"
#include "update_lock.h"

namespace orvane {
namespace {

using maintenance::ReadPacket;
using maintenance::SegmentContent;

/* One section as the daemon holds it, with its handles, and the same as
 * an image (whose payloads point into the packets read). */
class HeldSection {
public:
    int read(Orvane& o, FRUContainerProxy& proxy, unsigned long long secHdl, const char*& failedCall);
    const OrvaneImageSection& image() const { return _image; }
    const segment_t& segment(uint32_t g) const { return _segs[int(g)]; }
    const ReadPacket& packet(uint32_t g, uint32_t p) const { return _contents[g].packets[p]; }

private:
    DaemonList<segment_t> _segs;
    std::unique_ptr<SegmentContent[]> _contents;
    std::unique_ptr<OrvaneImageSegment[]> _segments;
    std::unique_ptr<std::unique_ptr<OrvaneImagePacket[]>[]> _packets;
    OrvaneImageSection _image{};
};

int failed(Orvane& o, int rc, const char* call, const char*& failedCall) {
    failedCall = call;
    return rc == kListNoMemory ? int(FRU_READ_FAILED) : o.mapQELDErr(rc);
}

int HeldSection::read(Orvane& o, FRUContainerProxy& proxy, unsigned long long secHdl, const char*& failedCall) {
    int rc = listSegments(proxy, secHdl, _segs);
    if (rc != 0)
        return failed(o, rc, "getSegments", failedCall);
    const size_t count = size_t(_segs.count);
    _contents.reset(new (std::nothrow) SegmentContent[count + 1]);
    _segments.reset(new (std::nothrow) OrvaneImageSegment[count + 1]);
    _packets.reset(new (std::nothrow) std::unique_ptr<OrvaneImagePacket[]>[count + 1]);
    if (!_contents || !_segments || !_packets)
        return failed(o, kListNoMemory, "memory", failedCall);
    for (size_t g = 0; g < count; ++g) {
        rc = maintenance::readSegment(proxy, _segs[int(g)].handle, _contents[g]);
        if (rc != 0)
            return failed(o, rc, "getPackets", failedCall);
        const SegmentContent& content = _contents[g];
        _packets[g].reset(new (std::nothrow) OrvaneImagePacket[size_t(content.count) + 1]);
        if (!_packets[g])
            return failed(o, kListNoMemory, "memory", failedCall);
        for (int p = 0; p < content.count; ++p)
            _packets[g][p] = OrvaneImagePacket{content.packets[p].packet.tag, content.packets[p].length,
                                               content.packets[p].payload.get()};
        const segment_t& listed = _segs[int(g)];
        _segments[g] = OrvaneImageSegment{{listed.name[0], listed.name[1]}, listed.descriptor, listed.offset,
                                          listed.length, uint32_t(content.count), _packets[g].get()};
    }
    _image = OrvaneImageSection{uint32_t(count), _segments.get()};
    return FRU_SUCCESS;
}

/* Same segments with the same tags in the same order: only payloads differ. */
bool sameShape(const OrvaneImageSection& a, const OrvaneImageSection& b) {
    if (a.segmentCount != b.segmentCount)
        return false;
    for (uint32_t g = 0; g < a.segmentCount; ++g) {
        const OrvaneImageSegment &x = a.segments[g], &y = b.segments[g];
        if (std::memcmp(x.name, y.name, 2) != 0 || x.descriptor != y.descriptor || x.offset != y.offset ||
            x.length != y.length || x.packetCount != y.packetCount)
            return false;
        for (uint32_t p = 0; p < x.packetCount; ++p)
            if (std::memcmp(x.packets[p].tag.bytes, y.packets[p].tag.bytes, 8) != 0 ||
                x.packets[p].length != y.packets[p].length)
                return false;
    }
    return true;
}

int updatePayloads(Orvane& o, FRUContainerProxy& proxy, const HeldSection& now, const OrvaneImageSection& wanted,
                   const char*& failedCall) {
    for (uint32_t g = 0; g < wanted.segmentCount; ++g)
        for (uint32_t p = 0; p < wanted.segments[g].packetCount; ++p) {
            const OrvaneImagePacket& want = wanted.segments[g].packets[p];
            const ReadPacket& have = now.packet(g, p);
            if (want.length == 0 || std::memcmp(have.payload.get(), want.payload, want.length) == 0)
                continue;
            unsigned long long renewed = have.packet.handle;
            const int rc = proxy.updatePayload(have.packet.handle, want.payload, want.length, renewed);
            if (rc != 0)
                return failed(o, rc, "updatePayload", failedCall);
        }
    return FRU_SUCCESS;
}

int addImageSegment(Orvane& o, FRUContainerProxy& proxy, unsigned long long& secHdl, const OrvaneImageSegment& wanted,
                    const char*& failedCall) {
    segment_t added{};
    std::memcpy(added.name, wanted.name, 2);
    added.descriptor = wanted.descriptor;
    added.offset = wanted.offset;
    added.length = wanted.length;
    int rc = proxy.addSegment(secHdl, &added, secHdl);
    if (rc != 0)
        return failed(o, rc, "addSegment", failedCall);
    unsigned long long segHdl = added.handle;
    for (uint32_t p = 0; p < wanted.packetCount; ++p) {
        packet_t appended{};
        appended.tag = wanted.packets[p].tag;
        rc = proxy.appendPacket(segHdl, &appended, wanted.packets[p].payload, wanted.packets[p].length, segHdl);
        if (rc != 0)
            return failed(o, rc, "appendPacket", failedCall);
    }
    return FRU_SUCCESS;
}

/* Every segment held goes, then the wanted ones are added in order. */
int rebuildSection(Orvane& o, FRUContainerProxy& proxy, unsigned long long& secHdl, const HeldSection& now,
                   const OrvaneImageSection& wanted, const char*& failedCall) {
    for (uint32_t g = 0; g < now.image().segmentCount; ++g) {
        unsigned long long renewed = 0;
        const int rc = proxy.deleteSegment(now.segment(g).handle, renewed);
        if (rc != 0)
            return failed(o, rc, "deleteSegment", failedCall);
        if (renewed != 0)
            secHdl = renewed;
    }
    for (uint32_t g = 0; g < wanted.segmentCount; ++g) {
        const int rc = addImageSegment(o, proxy, secHdl, wanted.segments[g], failedCall);
        if (rc != FRU_SUCCESS)
            return rc;
    }
    return FRU_SUCCESS;
}

int rewriteSection(Orvane& o, FRUContainerProxy& proxy, unsigned long long& secHdl, const OrvaneImageSection& wanted,
                   const char*& failedCall) {
    HeldSection now;
    const int rc = now.read(o, proxy, secHdl, failedCall);
    if (rc != FRU_SUCCESS || sameSection(now.image(), wanted))
        return rc;
    return sameShape(now.image(), wanted) ? updatePayloads(o, proxy, now, wanted, failedCall)
                                          : rebuildSection(o, proxy, secHdl, now, wanted, failedCall);
}

/* Renames the journal aside; when it cannot be, it stays pending. */
RewriteRecovery setAside(const StatePath& folder, unsigned address, SetAsideReason reason) {
    if (!MigrationJournal::setAsideAt(folder, address, reason))
        return RewriteRecovery::Pending;
    countSetAside(reason);
    return RewriteRecovery::Finished;
}

} // namespace

WritableHandles writableHandles(const DaemonList<section_entry_t>& sections) {
    WritableHandles writable;
    for (int s = 0; s < sections.count; ++s) {
        if (sections[s].writeProtected != 0)
            continue;
        if (writable.count == ORVANE_IMAGE_MAX_SECTIONS) {
            writable.tooMany = true;
            break;
        }
        writable.handle[writable.count++] = sections[s].handle;
    }
    return writable;
}

int readWritableImage(Orvane& o, FRUContainerProxy& proxy, const WritableHandles& sections, ByteSink& image,
                      const char*& failedCall) {
    image.u32(sections.count);
    for (uint32_t s = 0; s < sections.count; ++s) {
        HeldSection held;
        const int rc = held.read(o, proxy, sections.handle[s], failedCall);
        if (rc != FRU_SUCCESS)
            return rc;
        encodeSection(held.image(), image);
    }
    return image.failed() ? failed(o, kListNoMemory, "memory", failedCall) : int(FRU_SUCCESS);
}

int writeWritableImage(Orvane& o, FRUContainerProxy& proxy, WritableHandles& sections, const OrvaneImageSection* image,
                       const char*& failedCall) {
    for (uint32_t s = 0; s < sections.count; ++s) {
        const int rc = rewriteSection(o, proxy, sections.handle[s], image[s], failedCall);
        if (rc != FRU_SUCCESS)
            return rc;
    }
    ByteSink now, wanted;
    const int rc = readWritableImage(o, proxy, sections, now, failedCall);
    if (rc != FRU_SUCCESS)
        return rc;
    encodeImage(image, sections.count, wanted);
    if (wanted.failed())
        return failed(o, kListNoMemory, "memory", failedCall);
    if (now.size() != wanted.size() || std::memcmp(now.data(), wanted.data(), now.size()) != 0) {
        failedCall = "reading the sections back";
        return FRU_BAD_DATA;
    }
    return FRU_SUCCESS;
}

int readIdentity(Orvane& o, FRUContainerProxy& proxy, const DaemonList<section_entry_t>& sections,
                 unsigned char* identity, const char*& failedCall) {
    ByteSink image;
    for (int s = 0; s < sections.count; ++s) {
        if (sections[s].writeProtected == 0)
            continue;
        HeldSection held;
        const int rc = held.read(o, proxy, sections[s].handle, failedCall);
        if (rc != FRU_SUCCESS)
            return rc;
        encodeSection(held.image(), image);
    }
    if (image.failed())
        return failed(o, kListNoMemory, "memory", failedCall);
    storeBE32(identity, uint32_t(crc32(0L, image.data(), uInt(image.size()))));
    storeBE32(identity + 4, image.size());
    return FRU_SUCCESS;
}

RewriteRecovery recoverRewrite(Orvane& o, ContainerInfo_t ci, FRUContainerProxy& proxy,
                               const DaemonList<section_entry_t>& sections, const StatePath& folder) {
    const unsigned address = OrvaneInternal::addressWord(ci);
    RewriteJournal journal;
    const RewriteJournal::Found found = journal.load(folder, address);
    if (found == RewriteJournal::Found::None)
        return RewriteRecovery::NotARewrite;
    if (found == RewriteJournal::Found::Damaged)
        return setAside(folder, address, SetAsideReason::Damaged);
    /* No writer may come between: the sections are read, then written. */
    UpdateAttempt updates(ci);
    if (!updates.held())
        return RewriteRecovery::Pending;
    const char* failedCall = nullptr;
    unsigned char identity[kIdentityBytes];
    if (readIdentity(o, proxy, sections, identity, failedCall) != FRU_SUCCESS)
        return RewriteRecovery::Pending;
    if (!journal.sameBoard(identity, kIdentityBytes))
        return setAside(folder, address, SetAsideReason::Foreign);
    WritableHandles writable = writableHandles(sections);
    if (writable.tooMany || writable.count != journal.wanted().count())
        return setAside(folder, address, SetAsideReason::Unplaceable);
    ByteSink now;
    if (readWritableImage(o, proxy, writable, now, failedCall) != FRU_SUCCESS)
        return RewriteRecovery::Pending;
    /* Cut short: the rewrite is finished; should that fail, what was found
     * is put back. Either leaves a whole container. */
    if (!journal.isFound(now) && !journal.isWanted(now)) {
        if (writeWritableImage(o, proxy, writable, journal.wanted().sections(), failedCall) != FRU_SUCCESS &&
            writeWritableImage(o, proxy, writable, journal.found().sections(), failedCall) != FRU_SUCCESS) {
            count(Event::MigrationUnfinished);
            return RewriteRecovery::Pending;
        }
        count(Event::JournalRecovery);
    }
    return RewriteJournal::remove(folder, address) ? RewriteRecovery::Finished : RewriteRecovery::Pending;
}

} // namespace orvane
