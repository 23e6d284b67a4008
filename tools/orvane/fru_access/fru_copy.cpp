/*
 * Reads a FRU's container into plain structs and writes the writable sections of one copy over
 * another. Reading goes through walkLayout, whose items gather nests into sections, segments and
 * packets. Writing pairs the sections by position: an equal one is skipped, one of the same shape
 * has its differing payloads updated in place, and any other is emptied and rebuilt. Writes use
 * the handles the last read gave, so once a section has been changed the container is read again
 * before the next differing one is written.
 */
#include "fru_copy.h"

#include <cstring>
#include <tuple>

namespace {

/* One proxy for a whole write, and the first failure it met. */
class ContainerCalls {
public:
    explicit ContainerCalls(Orvane& lib) : lib_(lib), proxy_(1, QELD_DOOR) {}

    FRUContainerProxy& proxy() { return proxy_; }
    int failure() const { return failure_; }
    const std::string& failedCall() const { return failedCall_; }

    // Lets a code of 0 pass and otherwise keeps the mapped result code with the name of the call.
    // The functions below return at once on false, so what is kept belongs to the first failure.
    bool check(int code, const char* call) {
        if (code == 0) return true;
        failure_ = lib_.mapQELDErr(code);
        failedCall_ = call;
        return false;
    }

private:
    Orvane& lib_;
    FRUContainerProxy proxy_;
    int failure_ = 0;
    std::string failedCall_;
};

/* The library's walk with payloads, gathered into the copy as it comes: a
 * walk that fails has given what was read before the failing call. */
void gather(const OrvaneLayoutItem& item, void* context) {
    // The walk must give a section before its segments and a segment before its packets, since
    // each item is added to the last parent through back().
    std::vector<SectionCopy>& sections = *static_cast<std::vector<SectionCopy>*>(context);
    if (item.kind == ORVANE_LAYOUT_SECTION) {
        sections.emplace_back();
        sections.back().handle = item.sectionEntry.handle;
        sections.back().writeProtected = item.sectionEntry.writeProtected != 0;
        return;
    }
    std::vector<SegmentCopy>& segments = sections.back().segments;
    if (item.kind == ORVANE_LAYOUT_SEGMENT) {
        const segment_t& listed = item.segmentEntry;
        segments.emplace_back();
        SegmentCopy& segment = segments.back();
        segment.handle = listed.handle;
        segment.name.assign(listed.name, 2);
        segment.descriptor = listed.descriptor;
        segment.offset = listed.offset;
        segment.length = listed.length;
        return;
    }
    PacketCopy packet;
    packet.handle = item.packetEntry.handle;
    packet.tag = item.packetEntry.tag;
    packet.payload.assign(item.payload, item.payload + item.payloadLength);
    segments.back().packets.push_back(packet);
}

std::vector<SectionCopy> sectionsWhere(const FruCopy& copy, bool writeProtected) {
    std::vector<SectionCopy> chosen;
    for (const SectionCopy& section : copy.sections)
        if (section.writeProtected == writeProtected) chosen.push_back(section);
    return chosen;
}

/* Same segments with the same tags in the same order: only payloads differ. */
bool sameShape(const SectionCopy& a, const SectionCopy& b) {
    if (a.segments.size() != b.segments.size()) return false;
    for (size_t i = 0; i < a.segments.size(); ++i) {
        const SegmentCopy &x = a.segments[i], &y = b.segments[i];
        if (std::tie(x.name, x.descriptor, x.offset, x.length) != std::tie(y.name, y.descriptor, y.offset, y.length) ||
            x.packets.size() != y.packets.size())
            return false;
        for (size_t j = 0; j < x.packets.size(); ++j)
            if (std::memcmp(&x.packets[j].tag, &y.packets[j].tag, sizeof(tag_cell_t)) != 0) return false;
    }
    return true;
}

// Needs two sections that passed sameShape, because wanted is indexed with the positions of now.
bool updatePayloads(ContainerCalls& calls, const SectionCopy& now, const SectionCopy& wanted) {
    for (size_t i = 0; i < now.segments.size(); ++i)
        for (size_t j = 0; j < now.segments[i].packets.size(); ++j) {
            const PacketCopy &have = now.segments[i].packets[j], &want = wanted.segments[i].packets[j];
            if (have.payload == want.payload) continue;
            // The handle given back is not kept: each packet is written at most once per pass.
            unsigned long long newHandle = have.handle;
            if (!calls.check(calls.proxy().updatePayload(have.handle, want.payload.data(), unsigned(want.payload.size()),
                                                         newHandle),
                             "updatePayload"))
                return false;
        }
    return true;
}

// section is both input and output: addSegment may replace the handle, and rebuildSection passes
// the new value on for the next segment.
bool appendSegment(ContainerCalls& calls, unsigned long long& section, const SegmentCopy& wanted) {
    segment_t added{};
    // added starts zeroed, so a name shorter than two characters is padded with zeros rather than
    // read past its end.
    std::memcpy(added.name, wanted.name.data(), wanted.name.size() < 2 ? wanted.name.size() : 2);
    added.descriptor = wanted.descriptor;
    added.offset = wanted.offset;
    added.length = wanted.length;
    if (!calls.check(calls.proxy().addSegment(section, &added, section), "addSegment")) return false;
    // Read only after addSegment, which is given added by pointer; the packets are then appended
    // in order, each call handing the segment handle on to the next.
    unsigned long long segment = added.handle;
    for (const PacketCopy& packet : wanted.packets) {
        packet_t appended{};
        appended.tag = packet.tag;
        if (!calls.check(calls.proxy().appendPacket(segment, &appended, packet.payload.data(),
                                                    unsigned(packet.payload.size()), segment),
                         "appendPacket"))
            return false;
    }
    return true;
}

/* Every stored segment goes, then the wanted ones are added in order. */
bool rebuildSection(ContainerCalls& calls, const SectionCopy& now, const SectionCopy& wanted) {
    // Carried through the deletes and then the adds, since each call may update it.
    unsigned long long section = now.handle;
    for (const SegmentCopy& segment : now.segments)
        if (!calls.check(calls.proxy().deleteSegment(segment.handle, section), "deleteSegment")) return false;
    for (const SegmentCopy& segment : wanted.segments)
        if (!appendSegment(calls, section, segment)) return false;
    return true;
}

} // namespace

// Handles are left out here and in the two operators below, so copies read at different times
// compare by content.
bool operator==(const PacketCopy& a, const PacketCopy& b) {
    return std::memcmp(&a.tag, &b.tag, sizeof(tag_cell_t)) == 0 && a.payload == b.payload;
}

bool operator==(const SegmentCopy& a, const SegmentCopy& b) {
    return std::tie(a.name, a.descriptor, a.offset, a.length, a.packets) ==
           std::tie(b.name, b.descriptor, b.offset, b.length, b.packets);
}

bool operator==(const SectionCopy& a, const SectionCopy& b) {
    return a.writeProtected == b.writeProtected && a.segments == b.segments;
}

FruCopy readFruCopy(Orvane& lib, ContainerInfo_t ci) {
    FruCopy copy;
    const char* failedCall = nullptr;
    copy.failure = lib.walkLayout(ci, ORVANE_WALK_PAYLOADS, gather, &copy.sections, failedCall);
    // The pointer may still be null after the walk, and a std::string must not be assigned a null
    // pointer.
    copy.failedCall = failedCall ? failedCall : "";
    return copy;
}

std::vector<SectionCopy> protectedSections(const FruCopy& copy) {
    return sectionsWhere(copy, true);
}

std::vector<SectionCopy> writableSections(const FruCopy& copy) {
    return sectionsWhere(copy, false);
}

// The handles in now are used for the first write, so it must be a current read of ci. A failure
// returns at once and leaves the sections already written as they are.
int writeWritableSections(Orvane& lib, ContainerInfo_t ci, const FruCopy& now, const FruCopy& wanted,
                          std::string& failedCall) {
    const std::vector<SectionCopy> want = writableSections(wanted);
    std::vector<SectionCopy> have = writableSections(now);
    if (have.size() != want.size()) {
        failedCall = "the writable sections";
        return FRU_INVALID_ARG;
    }
    bool changedBefore = false;
    for (size_t i = 0; i < want.size(); ++i) {
        // With sections 0 and 2 of three differing, 0 is written through the handles of now, 1 is
        // skipped, and the container is read again before 2.
        if (have[i] == want[i]) continue;
        /* A structural change may renew the daemon's handles: list afresh. */
        if (changedBefore) {
            FruCopy current = readFruCopy(lib, ci);
            if (!current.whole()) {
                failedCall = current.failedCall;
                return current.failure;
            }
            have = writableSections(current);
            // The fresh list is indexed with the same i, so its length has to be checked again.
            if (have.size() != want.size()) {
                failedCall = "the writable sections";
                return FRU_INVALID_ARG;
            }
        }
        ContainerCalls calls(lib);
        const bool ok =
            sameShape(have[i], want[i]) ? updatePayloads(calls, have[i], want[i]) : rebuildSection(calls, have[i], want[i]);
        if (!ok) {
            failedCall = calls.failedCall();
            return calls.failure();
        }
        changedBefore = true;
    }
    return FRU_SUCCESS;
}
