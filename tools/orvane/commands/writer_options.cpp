#include "writer_options.h"

#include "command_failure.h"
#include "argument_values.h"
#include "command_definition.h"
#include "exit_status.h"

std::string fieldValueProblem(const RecordField& field, const std::string& value) {
    if (field.kind == FieldKind::Block) {
        std::vector<uint8_t> bytes;
        return parseBlock(value, field.width, bytes);
    }
    unsigned long long number = 0;
    if (field.time && parseTime(value, fieldMax(field), number)) return std::string();
    if (!field.time && parseUnsigned(value, fieldMax(field), number)) return std::string();
    if (field.time)
        return "'" + value + "' is neither a number from 0 to " + std::to_string(fieldMax(field)) +
               " nor an ISO 8601 time up to " + utcText(fieldMax(field)) + " (2024-01-05, 2024-01-05T10:30:00Z)";
    return "'" + value + "' is not a number from 0 to " + std::to_string(fieldMax(field));
}

WriterOptions::WriterOptions(CLI::App* parent, const char* name, const std::string& help, const RecordFields& fields) {
    command_ = parent->add_subcommand(name, help);
    command_->fallthrough();
    std::string form = "orvane " + parent->get_name() + " FRU " + name + " [OPTIONS]";
    if (parent->get_name() == "add") form += " [--replace-last]";
    command_->footer("Run as: " + form + " [--store DIR]\n" + kFruHelp + ".\n" +
                     "Numbers are decimal or 0x hex; blocks TEXT or hex:BYTES. " +
                     (parent->get_name() == "add" ? "The word (--word, --word1 of install) or --now is required; other members "
                                                    "not given are 0, or with --replace-last keep the newest entry's values."
                                                  : "Members not given keep their stored values."));
    for (const RecordField& field : fields) {
        options_.push_back(FieldOption{&field, nullptr, std::string()});
        FieldOption& bound = options_.back();
        std::string what = std::string(field.member) +
                           (field.kind == FieldKind::Block ? " (" + std::to_string(field.width) + "-byte block: TEXT or hex:BYTES)"
                                                           : field.time ? " (its time: seconds since 1970 or ISO 8601, UTC unless an offset is given)"
                                                                        : " (" + std::to_string(8 * field.width) + "-bit number)");
        bound.option = command_->add_option(field.option, bound.value, what)
                           ->check(CLI::Validator(
                               [&field](std::string& text) { return fieldValueProblem(field, text); },
                               ""))
                           ->type_name(field.kind == FieldKind::Block ? "BLOCK" : field.time ? "TIME" : "NUMBER");
    }
}

std::vector<GivenField> WriterOptions::given() const {
    std::vector<GivenField> given;
    for (const FieldOption& bound : options_)
        if (bound.option->count() > 0) given.push_back({bound.field, bound.value});
    return given;
}

int noWriterNamed(Output& io) {
    return usageFailure(io, "no command");
}
