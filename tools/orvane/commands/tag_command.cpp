/*
 * Converts a packet tag between its stored bytes and the type, dense number and payload length it
 * carries. Decoding goes from hex text through bytes to a tag_cell_t, encoding builds the same
 * struct with mk_tag, and both end in printTag, so their output has one form. Input that makes no
 * tag ends as a usage failure before anything is printed.
 */
#include "commands.h"

#include "command_failure.h"
#include "command_definition.h"
#include "argument_values.h"
#include "layout_print.h"
#include "exit_status.h"
#include "record_format.h"
#include "record_tags.h"
#include "text_table.h"

using nlohmann::json;

namespace {

// The message of tagTypeProblem and the help of the TYPE option spell out the same values, so the
// three must change together.
const int kTagTypes[] = {0, 128, 192, 224, 240, 248, 252};

/* A type by its value or its letter; -1 when it is neither. */
int tagTypeNamed(const std::string& text) {
    // The letter is tried first, then the number. 248 matches no letter, parses and is found in
    // the list; 200 parses too but is not in it and gives -1. As 0 is itself a type, callers must
    // test for a negative result and not for zero.
    for (int type : kTagTypes)
        if (text == get_tagtype_str(type)) return type;
    unsigned long long value = 0;
    if (!parseUnsigned(text, 255, value)) return -1;
    for (int type : kTagTypes)
        if (int(value) == type) return type;
    return -1;
}

void printTag(Output& io, const tag_cell_t& tag) {
    if (io.context.json) {
        printJson(io.out, tagJson(tag));
        return;
    }
    // The accessors take a pointer to a tag that is not const, so they work on a copy.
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
    // recordNamedBy can give null, which must not reach the table as a string.
    table.addRow({"record", record ? record : "(none)"});
    table.print(io.out);
}

} // namespace

// An empty string means that there is no problem, which is also how a CLI11 validator reports
// success.
std::string tagTypeProblem(const std::string& text) {
    if (tagTypeNamed(text) >= 0) return std::string();
    return "'" + text + "' is not a tag type: 0, 128, 192, 224, 240, 248, 252 or A to G";
}

int runTagDecode(const std::string& hex, Output& io) {
    std::vector<uint8_t> bytes;
    tag_cell_t tag{};
    // The bytes are examined as a tag only after the hex has parsed.
    if (!parseHexBytes(hex, bytes) || !tagFromStoredBytes(bytes, tag)) {
        return usageFailure(io, "'" + hex + "' is not the bytes of one packet tag (see orvane tag decode --help)");
    }
    printTag(io, tag);
    return EXIT_DONE;
}

int runTagEncode(const std::string& type, unsigned long long dense, unsigned long long length, Output& io) {
    tag_cell_t tag{};
    int tagType = tagTypeNamed(type);
    // The order of the tests protects mk_tag. An unknown type never reaches it, and the limits
    // come before the casts: a dense number of 0x100000000 would otherwise be cut to 0 and encoded
    // as a different tag. Its own negative result covers values that the chosen type cannot hold.
    if (tagType < 0 || dense > 0xFFFFFFFFull || length > 0xFFFFFFFFull ||
        mk_tag(tagType, unsigned(dense), unsigned(length), &tag) < 0) {
        return usageFailure(io, "a type " + type + " tag cannot carry dense " + std::to_string(dense) +
                                    " and payload length " + std::to_string(length) + " (see orvane tag encode --help)");
    }
    printTag(io, tag);
    return EXIT_DONE;
}

namespace {

class TagDecodeCommand : public CommandDefinition {
public:
    explicit TagDecodeCommand(CLI::App* command) {
        command->add_option("HEX", hex_, "the tag's bytes in hex, such as F800144B or \"F8 00 14 4B\"")->required();
    }
    int run(Output& io) override { return runTagDecode(hex_, io); }

private:
    std::string hex_;
};

class TagEncodeCommand : public CommandDefinition {
public:
    explicit TagEncodeCommand(CLI::App* command) {
        // The check runs while the command line is parsed, so a wrong type stops there and run is
        // not reached.
        command->add_option("TYPE", type_, "tag type: 0, 128, 192, 224, 240, 248, 252, or its letter A to G")
            ->required()
            ->check(CLI::Validator([](std::string& text) { return tagTypeProblem(text); }, "TYPE"));
        command->add_option("DENSE", dense_, "dense number")->required()->check(numberUpTo(0xFFFFFFFFull));
        command->add_option("LENGTH", length_, "payload length")->required()->check(numberUpTo(0xFFFFFFFFull));
    }
    int run(Output& io) override {
        // The numbers are kept as text until here; numberUpTo has already checked them against the
        // 32-bit limit.
        return runTagEncode(type_, numberOf(dense_), numberOf(length_), io);
    }

private:
    std::string type_, dense_, length_;
};

} // namespace

std::unique_ptr<CommandDefinition> defineTagDecode(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) TagDecodeCommand(command));
}

std::unique_ptr<CommandDefinition> defineTagEncode(CLI::App* command) {
    return std::unique_ptr<CommandDefinition>(new (std::nothrow) TagEncodeCommand(command));
}
