/*
 * Renders a walked layout by going through its sections, their segments and their packets, either
 * into one text table or into nested JSON arrays. Both forms take tag bytes from storedTagBytes,
 * record names from recordNamedBy and the used total from bytesUsed, so they report the same
 * facts.
 */
#include "layout_print.h"

#include <cstdio>

#include "argument_values.h"
#include "fru_address.h"
#include "record_format.h"
#include "record_tags.h"
#include "text_table.h"

using nlohmann::json;

namespace {

std::string tagDescription(const tag_cell_t& tag) {
    // The tag getters take the address of a tag, so they get a local copy and the caller's const
    // tag stays as it is.
    tag_cell_t copy = tag;
    int type = get_tag_type(&copy);
    // A negative type ends the description before the getters that describe a valid tag are
    // called.
    if (type < 0) return "? (not a tag)";
    char fields[64];
    std::snprintf(fields, sizeof fields, "%s  dense %-5d  payload %-4d", get_tagtype_str(type), get_tag_dense(&copy),
                  get_payload_length(&copy));
    return fields;
}

std::string recordDescription(const PacketView& packet) {
    const char* record = recordNamedBy(packet.tag);
    if (!record) return "(no record)";
    // A negative instance marks a packet without one, and then the record name stands alone.
    if (packet.instance >= 0) return std::string(record) + " instance " + std::to_string(packet.instance);
    return record;
}

/* Bytes the segment's packets take: each tag and its payload. */
unsigned long long bytesUsed(const SegmentView& segment) {
    // A 2-byte tag with a 10-byte payload and a 3-byte tag with a negative payload length add up
    // to 12 + 3 = 15.
    unsigned long long used = 0;
    for (const PacketView& packet : segment.packets) {
        tag_cell_t copy = packet.tag;
        int length = get_payload_length(&copy);
        // Without the length > 0 test, a negative length would turn into a huge unsigned number
        // and spoil the sum.
        used += storedTagBytes(packet.tag).size() + (length > 0 ? unsigned(length) : 0);
    }
    return used;
}

std::string segmentHeading(const SegmentView& view) {
    const segment_t& s = view.segment;
    char descriptor[16];
    std::snprintf(descriptor, sizeof descriptor, "0x%X", unsigned(s.descriptor));
    // The name is taken as exactly two characters, so it needs no terminating NUL.
    return std::string("segment ") + s.name[0] + s.name[1] + "  descriptor " + descriptor + "  offset " +
           std::to_string(s.offset) + "  length " + std::to_string(s.length) + "  packets " +
           std::to_string(view.packets.size()) + "  used " + std::to_string(bytesUsed(view));
}

} // namespace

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
    // Nothing is written to out before this call; the rows of all segments are gathered first.
    table.print(out, "    ");
}

json tagJson(const tag_cell_t& tag) {
    tag_cell_t copy = tag;
    std::vector<uint8_t> bytes = storedTagBytes(tag);
    int type = get_tag_type(&copy);
    json view{{"tag", hexBytes(bytes.data(), bytes.size(), "")}};
    if (type < 0) {
        // For bytes that are no tag the object holds only the raw hex and a null type, so a reader
        // must check type before using the other keys.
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
                // The key is left out, not set to null, for a packet without an instance.
                if (packet.instance >= 0) view["instance"] = packet.instance;
                packets.push_back(view);
            }
            const segment_t& s = segment.segment;
            // The explicit length 2 keeps the string from running past a name that has no NUL.
            segments.push_back(json{{"name", std::string(s.name, 2)}, {"descriptor", s.descriptor},
                                    {"offset", s.offset}, {"length", s.length}, {"used", bytesUsed(segment)},
                                    {"packets", packets}});
        }
        sections.push_back(json{{"writeProtected", section.writeProtected}, {"segments", segments}});
    }
    return json{{"fru", fruJson(path, ci)}, {"sections", sections}};
}
