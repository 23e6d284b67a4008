#include "layout_walk.h"

#include <cstdio>

#include "argument_values.h"
#include "fru_name.h"
#include "record_format.h"
#include "record_tags.h"
#include "text_table.h"

using nlohmann::json;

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

std::string tagDescription(const tag_cell_t& tag) {
    tag_cell_t copy = tag;
    int type = get_tag_type(&copy);
    if (type < 0) return "? (not a tag)";
    char fields[64];
    std::snprintf(fields, sizeof fields, "%s  dense %-5d  payload %-4d", get_tagtype_str(type), get_tag_dense(&copy),
                  get_payload_length(&copy));
    return fields;
}

std::string recordDescription(const PacketView& packet) {
    const char* record = recordNamedBy(packet.tag);
    if (!record) return "(no record)";
    if (packet.instance >= 0) return std::string(record) + " instance " + std::to_string(packet.instance);
    return record;
}

/* Bytes the segment's packets take: each tag and its payload. */
unsigned long long bytesUsed(const SegmentView& segment) {
    unsigned long long used = 0;
    for (const PacketView& packet : segment.packets) {
        tag_cell_t copy = packet.tag;
        int length = get_payload_length(&copy);
        used += storedTagBytes(packet.tag).size() + (length > 0 ? unsigned(length) : 0);
    }
    return used;
}

std::string segmentHeading(const SegmentView& view) {
    const segment_t& s = view.segment;
    char descriptor[16];
    std::snprintf(descriptor, sizeof descriptor, "0x%X", unsigned(s.descriptor));
    return std::string("segment ") + s.name[0] + s.name[1] + "  descriptor " + descriptor + "  offset " +
           std::to_string(s.offset) + "  length " + std::to_string(s.length) + "  packets " +
           std::to_string(view.packets.size()) + "  used " + std::to_string(bytesUsed(view));
}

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

void printLayoutText(std::ostream& out, const std::string& path, ContainerInfo_t ci, const LayoutView& layout) {
    TextTable table; /* packet rows align across every segment */
    table.addLine("FRU " + path + "  (" + addressName(ci) + ")");
    for (size_t i = 0; i < layout.sections.size(); ++i) {
        const SectionView& section = layout.sections[i];
        table.addLine("section " + std::to_string(i) + "  " + (section.writeProtected ? "write-protected" : "writable") +
                      "  segments " + std::to_string(section.segments.size()));
        for (const SegmentView& segment : section.segments) {
            table.addLine("  " + segmentHeading(segment));
            for (const PacketView& packet : segment.packets) {
                std::vector<uint8_t> bytes = storedTagBytes(packet.tag);
                table.addRow({hexBytes(bytes.data(), bytes.size()), tagDescription(packet.tag),
                              recordDescription(packet)});
            }
        }
    }
    table.print(out, "    ");
}

json tagJson(const tag_cell_t& tag) {
    tag_cell_t copy = tag;
    std::vector<uint8_t> bytes = storedTagBytes(tag);
    int type = get_tag_type(&copy);
    json view{{"tag", hexBytes(bytes.data(), bytes.size(), "")}};
    if (type < 0) {
        view["type"] = nullptr;
        return view;
    }
    const char* record = recordNamedBy(tag);
    view["type"] = type;
    view["letter"] = get_tagtype_str(type);
    view["dense"] = get_tag_dense(&copy);
    view["payloadLength"] = get_payload_length(&copy);
    view["tagSize"] = get_tag_size(type);
    view["record"] = record ? json(record) : json(nullptr);
    return view;
}

json layoutJson(const std::string& path, ContainerInfo_t ci, const LayoutView& layout) {
    json sections = json::array();
    for (const SectionView& section : layout.sections) {
        json segments = json::array();
        for (const SegmentView& segment : section.segments) {
            json packets = json::array();
            for (const PacketView& packet : segment.packets) {
                json view = tagJson(packet.tag);
                if (packet.instance >= 0) view["instance"] = packet.instance;
                packets.push_back(view);
            }
            const segment_t& s = segment.segment;
            segments.push_back(json{{"name", std::string(s.name, 2)}, {"descriptor", s.descriptor},
                                    {"offset", s.offset}, {"length", s.length}, {"used", bytesUsed(segment)},
                                    {"packets", packets}});
        }
        sections.push_back(json{{"writeProtected", section.writeProtected}, {"segments", segments}});
    }
    return json{{"fru", fruJson(path, ci)}, {"sections", sections}};
}

int diagnoseNotFound(Orvane& lib, ContainerInfo_t ci, int result) {
    if (result != FRU_PACKET_NOT_FOUND) return result;
    LayoutView layout;
    std::string failedCall;
    const int walked = walkLayout(lib, ci, layout, failedCall);
    return walked != FRU_SUCCESS ? walked : result;
}
