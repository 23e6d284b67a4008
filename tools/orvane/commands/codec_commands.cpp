/*
 * Runs the commands that open no store: the path of a FRU address, and the decoding and encoding
 * of a packet tag. Both tag commands end in printTag, so a tag prints alike whether it came from
 * bytes or from its parts. Each refuses input it cannot represent with one line on err and
 * EXIT_USAGE.
 */
#include "commands.h"

#include "argument_values.h"
#include "fru_name.h"
#include "layout_print.h"
#include "layout_walk.h"
#include "exit_status.h"
#include "record_format.h"
#include "record_tags.h"
#include "text_table.h"

using nlohmann::json;

namespace {

// The accepted types. None is negative, which leaves -1 free to mean "no such type".
const int kTagTypes[] = {0, 128, 192, 224, 240, 248, 252};

/* A type by its value or its letter; -1 when it is neither. */
int tagTypeNamed(const std::string& text) {
    for (int type : kTagTypes)
        if (text == get_tagtype_str(type)) return type;
    unsigned long long value = 0;
    if (!parseUnsigned(text, 255, value)) return -1;
    // A number in range is not enough: 200 parses but is not in the table, so it ends as -1.
    for (int type : kTagTypes)
        if (int(value) == type) return type;
    return -1;
}

void printTag(Output& io, const tag_cell_t& tag) {
    if (io.json) {
        printJson(io.out, tagJson(tag));
        return;
    }
    // The get_ calls take a pointer to a non-const tag, so they work on a copy.
    tag_cell_t copy = tag;
    std::vector<uint8_t> bytes = storedTagBytes(tag);
    int type = get_tag_type(&copy);
    const char* record = recordNamedBy(tag);
    TextTable table;
    table.addRow({"tag", hexBytes(bytes.data(), bytes.size())});
    table.addRow({"type", std::to_string(type) + " (" + get_tagtype_str(type) + ")"});
    table.addRow({"dense", std::to_string(get_tag_dense(&copy))});
    table.addRow({"payload length", std::to_string(get_payload_length(&copy))});
    const int size = get_tag_size(type);
    table.addRow({"tag size", std::to_string(size) + (size == 1 ? " byte" : " bytes")});
    table.addRow({"record", record ? record : "(none)"});
    table.print(io.out);
}

} // namespace

std::string tagTypeProblem(const std::string& text) {
    // Compared with 0 inclusive, because 0 is itself a tag type.
    if (tagTypeNamed(text) >= 0) return std::string();
    return "'" + text + "' is not a tag type: 0, 128, 192, 224, 240, 248, 252 or A to G";
}

int runPath(unsigned kind, unsigned index1, unsigned index2, Output& io) {
    Orvane* lib = Orvane::createOrvane();
    if (!lib) {
        io.err << "orvane: the library could not be created (out of memory)\n";
        return EXIT_FAILED;
    }
    // The casts keep the low 8 bits, so 256 would become 0 and pass for another address; the
    // arguments must be at most 255 on entry.
    ContainerInfo_t ci{uint8_t(kind), uint8_t(index1), uint8_t(index2), 0};
    if (!inChassis(ci)) {
        io.err << "orvane: " << addressName(ci) << " is not a FRU address of this chassis"
               << " (orvane kinds lists the index ranges)\n";
        return EXIT_USAGE;
    }
    std::string path = locationPath(*lib, ci);
    if (io.json)
        printJson(io.out, fruJson(path, ci));
    else
        io.out << path << "\n";
    return EXIT_DONE;
}

int runTagDecode(const std::string& hex, Output& io) {
    std::vector<uint8_t> bytes;
    tag_cell_t tag{};
    // Two separate conditions: the text must be hex, and its bytes must form one tag.
    if (!parseHexBytes(hex, bytes) || !tagFromStoredBytes(bytes, tag)) {
        io.err << "orvane: '" << hex << "' is not the bytes of one packet tag (see orvane tag decode --help)\n";
        return EXIT_USAGE;
    }
    printTag(io, tag);
    return EXIT_DONE;
}

int runTagEncode(const std::string& type, unsigned long long dense, unsigned long long length, Output& io) {
    tag_cell_t tag{};
    int tagType = tagTypeNamed(type);
    // The limits are tested before the casts: with a 32-bit unsigned, 0x100000000 would otherwise
    // be encoded as 0. mk_tag comes last and has the final say on whether the values fit the type.
    if (tagType < 0 || dense > 0xFFFFFFFFull || length > 0xFFFFFFFFull ||
        mk_tag(tagType, unsigned(dense), unsigned(length), &tag) < 0) {
        io.err << "orvane: a type " << type << " tag cannot carry dense " << dense << " and payload length " << length
               << " (see orvane tag encode --help)\n";
        return EXIT_USAGE;
    }
    printTag(io, tag);
    return EXIT_DONE;
}
