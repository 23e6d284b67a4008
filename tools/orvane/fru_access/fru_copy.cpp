#include "fru_copy.h"

#include <cstring>
#include <tuple>

#include "fru_address.h"

namespace {

/* A payload whose tag does not say its length is read up to this size: the
 * largest a salvage reads. */
constexpr int kUnknownPayloadLimit = 2048;

/* One proxy for a whole read or write, and the first failure it met. */
class ContainerCalls {
public:
    explicit ContainerCalls(Orvane& lib) : lib_(lib), proxy_(1, QELD_DOOR) {}

    FRUContainerProxy& proxy() { return proxy_; }
    int failure() const { return failure_; }
    const std::string& failedCall() const { return failedCall_; }

    bool check(int code, const char* call) {
        if (code == 0) return true;
        failure_ = lib_.mapQELDErr(code);
        failedCall_ = call;
        return false;
    }

    /* count, then the list: entries in the daemon's order. */
    template <class Entry, class Count, class List>
    bool list(std::vector<Entry>& entries, Count count, List fill, const char* countCall, const char* listCall) {
        int n = 0;
        if (!check(count(n), countCall)) return false;
        entries.assign(size_t(n > 0 ? n : 0), Entry{});
        if (entries.empty()) return true;
        int returned = int(entries.size());
        if (!check(fill(entries.data(), int(entries.size()), int(entries.size() * sizeof(Entry)), returned), listCall))
            return false;
        if (returned >= 0 && size_t(returned) < entries.size()) entries.resize(size_t(returned));
        return true;
    }

private:
    Orvane& lib_;
    FRUContainerProxy proxy_;
    int failure_ = 0;
    std::string failedCall_;
};

int payloadLengthOf(const tag_cell_t& tag) {
    tag_cell_t copy = tag;
    return get_tag_type(&copy) < 0 ? -1 : get_payload_length(&copy);
}

bool readPacket(ContainerCalls& calls, const packet_t& listed, PacketCopy& packet) {
    packet.handle = listed.handle;
    packet.tag = listed.tag;
    const int announced = payloadLengthOf(listed.tag);
    std::vector<uint8_t> buffer(size_t(announced >= 0 ? announced : kUnknownPayloadLimit));
    int length = 0;
    if (!buffer.empty() &&
        !calls.check(calls.proxy().getPayload(listed.handle, buffer.data(), int(buffer.size()), length), "getPayload"))
        return false;
    if (announced < 0 && length >= 0 && size_t(length) < buffer.size()) buffer.resize(size_t(length));
    packet.payload = buffer;
    return true;
}

bool readSegment(ContainerCalls& calls, const segment_t& listed, SegmentCopy& segment) {
    segment.handle = listed.handle;
    segment.name.assign(listed.name, 2);
    segment.descriptor = listed.descriptor;
    segment.offset = listed.offset;
    segment.length = listed.length;
    std::vector<packet_t> packets;
    FRUContainerProxy& proxy = calls.proxy();
    if (!calls.list(packets, [&](int& n) { return proxy.getNumPackets(listed.handle, n); },
                    [&](packet_t* into, int n, int bytes, int& returned) {
                        return proxy.getPackets(listed.handle, into, n, bytes, returned);
                    },
                    "getNumPackets", "getPackets"))
        return false;
    for (const packet_t& packet : packets) {
        segment.packets.emplace_back();
        if (!readPacket(calls, packet, segment.packets.back())) {
            segment.packets.pop_back();
            return false;
        }
    }
    return true;
}

bool readSection(ContainerCalls& calls, const section_entry_t& listed, SectionCopy& section) {
    section.handle = listed.handle;
    section.writeProtected = listed.writeProtected != 0;
    std::vector<segment_t> segments;
    FRUContainerProxy& proxy = calls.proxy();
    if (!calls.list(segments, [&](int& n) { return proxy.getNumSegments(listed.handle, n); },
                    [&](segment_t* into, int n, int bytes, int& returned) {
                        return proxy.getSegments(listed.handle, into, n, bytes, returned);
                    },
                    "getNumSegments", "getSegments"))
        return false;
    for (const segment_t& segment : segments) {
        section.segments.emplace_back();
        if (!readSegment(calls, segment, section.segments.back())) return false;
    }
    return true;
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

bool updatePayloads(ContainerCalls& calls, const SectionCopy& now, const SectionCopy& wanted) {
    for (size_t i = 0; i < now.segments.size(); ++i)
        for (size_t j = 0; j < now.segments[i].packets.size(); ++j) {
            const PacketCopy &have = now.segments[i].packets[j], &want = wanted.segments[i].packets[j];
            if (have.payload == want.payload) continue;
            unsigned long long newHandle = have.handle;
            if (!calls.check(calls.proxy().updatePayload(have.handle, want.payload.data(), unsigned(want.payload.size()),
                                                         newHandle),
                             "updatePayload"))
                return false;
        }
    return true;
}

bool appendSegment(ContainerCalls& calls, unsigned long long& section, const SegmentCopy& wanted) {
    segment_t added{};
    std::memcpy(added.name, wanted.name.data(), wanted.name.size() < 2 ? wanted.name.size() : 2);
    added.descriptor = wanted.descriptor;
    added.offset = wanted.offset;
    added.length = wanted.length;
    if (!calls.check(calls.proxy().addSegment(section, &added, section), "addSegment")) return false;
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
    unsigned long long section = now.handle;
    for (const SegmentCopy& segment : now.segments)
        if (!calls.check(calls.proxy().deleteSegment(segment.handle, section), "deleteSegment")) return false;
    for (const SegmentCopy& segment : wanted.segments)
        if (!appendSegment(calls, section, segment)) return false;
    return true;
}

} // namespace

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
    ContainerCalls calls(lib);
    FruCopy copy;
    unsigned long long container = 0;
    std::vector<section_entry_t> sections;
    FRUContainerProxy& proxy = calls.proxy();
    bool ok = calls.check(proxy.openContainer(addressWordOf(ci), container), "openContainer") &&
              calls.list(sections, [&](int& n) { return proxy.getNumSections(container, n); },
                         [&](section_entry_t* into, int n, int bytes, int& returned) {
                             return proxy.getSections(container, into, n, bytes, returned);
                         },
                         "getNumSections", "getSections");
    for (size_t i = 0; ok && i < sections.size(); ++i) {
        copy.sections.emplace_back();
        ok = readSection(calls, sections[i], copy.sections.back());
    }
    copy.failure = calls.failure();
    copy.failedCall = calls.failedCall();
    return copy;
}

std::vector<SectionCopy> protectedSections(const FruCopy& copy) {
    return sectionsWhere(copy, true);
}

std::vector<SectionCopy> writableSections(const FruCopy& copy) {
    return sectionsWhere(copy, false);
}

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
        if (have[i] == want[i]) continue;
        /* A structural change may renew the daemon's handles: list afresh. */
        if (changedBefore) {
            FruCopy current = readFruCopy(lib, ci);
            if (!current.whole()) {
                failedCall = current.failedCall;
                return current.failure;
            }
            have = writableSections(current);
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
