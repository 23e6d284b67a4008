/*
 * argument_values.h - the value syntax of the tool's arguments.
 *
 * Numbers are unsigned, decimal or "0x" hexadecimal, never octal: "010" is
 * ten. Byte blocks are given as text (padded with NUL bytes to the block's
 * width) or as "hex:" followed by hexadecimal bytes. Pure functions.
 */
#ifndef ORVANE_TOOL_ARGUMENT_VALUES_H
#define ORVANE_TOOL_ARGUMENT_VALUES_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

/* False unless text is a number from 0 to max. */
bool parseUnsigned(const std::string& text, unsigned long long max, unsigned long long& value);

/* A time in seconds since 1970: a number as parseUnsigned takes it, or an
 * ISO 8601 date and time in UTC unless it names its offset:
 * "2024-01-05", "2024-01-05T10:30", "2024-01-05T10:30:00Z",
 * "2024-01-05 10:30:00+01:00". False for anything else, or a time outside
 * 0 to max. */
bool parseTime(const std::string& text, unsigned long long max, unsigned long long& seconds);
/* "2024-01-05T10:30:00Z". */
std::string utcText(unsigned long long seconds);

/* Hexadecimal bytes; spaces, colons and a leading "0x" are allowed between
 * them. False for an odd digit count, no digits or another character. */
bool parseHexBytes(const std::string& text, std::vector<uint8_t>& bytes);

/* A block argument of width bytes: empty when valid (bytes then holds
 * exactly width bytes), else why not. */
std::string parseBlock(const std::string& text, size_t width, std::vector<uint8_t>& bytes);

/* "F8 00 14 4B". */
std::string hexBytes(const uint8_t* bytes, size_t count, const char* separator = " ");

#endif
