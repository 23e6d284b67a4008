#include "layout_walk.h"

#include "fru_address.h"
#include "record_tags.h"

namespace {

constexpr int kTemperaturePayload = 32;
constexpr int kInstanceByte = 4;

/* One walk's proxy and the first failure it met. */
class LayoutReader {
public:
    LayoutReader(Orvane& lib) : lib_(lib), proxy_(1, QELD_DOOR) {}

    int failure() const { return failure_; }
    const std::string& failedCall() const { return failedCall_; }

    bool check(int code, const char* call) {
        if (code == 0) return true;
        failure_ = lib_.mapQELDErr(code);
        failedCall_ = call;
        return false;
    }

    bool readSections(ContainerInfo_t ci, std::vector<section_entry_t>& sections) {
        unsigned long long container = 0;
        int count = 0;
        if (!check(proxy_.openContainer(addressWordOf(ci), container), "openContainer") ||
            !check(proxy_.getNumSections(container, count), "getNumSections"))
            return false;
        sections.assign(size_t(count > 0 ? count : 0), section_entry_t{});
        return sections.empty() || listInto(sections, [&](int n, int bytes, int& returned) {
                   return proxy_.getSections(container, sections.data(), n, bytes, returned);
               }, "getSections");
    }

    bool readSegments(unsigned long long section, std::vector<segment_t>& segments) {
        int count = 0;
        if (!check(proxy_.getNumSegments(section, count), "getNumSegments")) return false;
        segments.assign(size_t(count > 0 ? count : 0), segment_t{});
        return segments.empty() || listInto(segments, [&](int n, int bytes, int& returned) {
                   return proxy_.getSegments(section, segments.data(), n, bytes, returned);
               }, "getSegments");
    }

    bool readPackets(unsigned long long segment, std::vector<PacketView>& views) {
        int count = 0;
        if (!check(proxy_.getNumPackets(segment, count), "getNumPackets")) return false;
        std::vector<packet_t> packets(size_t(count > 0 ? count : 0));
        if (!packets.empty() && !listInto(packets, [&](int n, int bytes, int& returned) {
                return proxy_.getPackets(segment, packets.data(), n, bytes, returned);
            }, "getPackets"))
            return false;
        for (const packet_t& packet : packets) {
            PacketView view;
            view.tag = packet.tag;
            if (isTemperatureTag(packet.tag) && !readInstance(packet.handle, view.instance)) return false;
            views.push_back(view);
        }
        return true;
    }

private:
    template <class Entry, class List>
    bool listInto(std::vector<Entry>& entries, List list, const char* call) {
        int returned = int(entries.size());
        if (!check(list(int(entries.size()), int(entries.size() * sizeof(Entry)), returned), call)) return false;
        if (returned >= 0 && size_t(returned) < entries.size()) entries.resize(size_t(returned));
        return true;
    }

    bool readInstance(unsigned long long packet, int& instance) {
        unsigned char payload[kTemperaturePayload] = {};
        int length = 0;
        if (!check(proxy_.getPayload(packet, payload, kTemperaturePayload, length), "getPayload")) return false;
        instance = payload[kInstanceByte];
        return true;
    }

    Orvane& lib_;
    FRUContainerProxy proxy_;
    int failure_ = 0;
    std::string failedCall_;
};

} // namespace

int walkLayout(Orvane& lib, ContainerInfo_t ci, LayoutView& layout, std::string& failedCall) {
    LayoutReader reader(lib);
    std::vector<section_entry_t> sections;
    LayoutView walked;
    bool ok = reader.readSections(ci, sections);
    for (size_t i = 0; ok && i < sections.size(); ++i) {
        SectionView section;
        section.writeProtected = sections[i].writeProtected != 0;
        std::vector<segment_t> segments;
        ok = reader.readSegments(sections[i].handle, segments);
        for (size_t j = 0; ok && j < segments.size(); ++j) {
            SegmentView segment;
            segment.segment = segments[j];
            ok = reader.readPackets(segments[j].handle, segment.packets);
            section.segments.push_back(segment);
        }
        walked.sections.push_back(section);
    }
    if (!ok) {
        failedCall = reader.failedCall();
        return reader.failure();
    }
    layout = walked;
    return FRU_SUCCESS;
}

int diagnoseNotFound(Orvane& lib, ContainerInfo_t ci, int result) {
    if (result != FRU_PACKET_NOT_FOUND) return result;
    LayoutView layout;
    std::string failedCall;
    const int walked = walkLayout(lib, ci, layout, failedCall);
    return walked != FRU_SUCCESS ? walked : result;
}
