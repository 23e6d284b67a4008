/*
 * Builds the argument forms commands share. A validator returns an empty string to accept the text
 * and a message to refuse it.
 */
#include "command_definition.h"

#include "argument_values.h"
#include "fru_name.h"

const char* const kFruHelp = "the FRU: its location path (/chassis/cp/ex3/sb3) or KIND:INDEX1:INDEX2";

CLI::Validator numberUpTo(unsigned long long max) {
    // max is captured by value because the validator outlives this call.
    return CLI::Validator(
        [max](std::string& text) {
            unsigned long long value = 0;
            if (parseUnsigned(text, max, value)) return std::string();
            return "'" + text + "' is not a number from 0 to " + std::to_string(max);
        },
        "");
}

CLI::Validator fruName() {
    return CLI::Validator(
        [](std::string& text) { return fruNameProblem(text); },
        "");
}

void addFruArgument(CLI::App* command, std::string& fru) {
    // The parser keeps a reference to fru, which must outlive parsing.
    command->add_option("FRU", fru, kFruHelp)->required()->check(fruName())->type_name("");
}

unsigned long long numberOf(const std::string& text) {
    unsigned long long value = 0;
    parseUnsigned(text, ~0ULL, value);
    return value;
}
