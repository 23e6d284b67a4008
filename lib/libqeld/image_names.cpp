/*
 * image_names.cpp - image and lock file names (see image_names.h).
 */
#include "image_names.h"

#include <cstdio>

#include "fru_location.h"

namespace qeld {
namespace detail {
namespace {

std::string formatted(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, a, b, c);
    // snprintf returns the length the full text would have had, so the length is capped at the 63
    // characters that fit, and an error gives an empty string.
    return std::string(text, length > 0 ? size_t(length) < sizeof text ? size_t(length) : sizeof text - 1 : 0);
}

/* Where the FRU sits: its location path with dashes for slashes. */
std::string locationHint(const orvane::location::Address& at) {
    char hint[orvane::location::kPathBytes];
    return orvane::location::locationHint(at.kind, at.index1, at.index2, hint, sizeof hint) ? hint : "unknown";
}

std::string stemOf(unsigned address) {
    const orvane::location::Address at = orvane::location::addressOf(address);
    // Two digits are a minimum width: index 3 gives 03, index 120 gives 120.
    std::string stem = formatted("k%02u-%02u-%02u", at.kind, at.index1, at.index2);
    if (at.spare != 0) stem += formatted("-%02u", at.spare);
    return stem + "_" + locationHint(at);
}

} // namespace

std::string imageFileName(unsigned address) {
    return stemOf(address) + ".eeprom";
}

std::string lockFileName(unsigned address) {
    return stemOf(address) + ".lock";
}

bool addressOfImageFile(const std::string& name, unsigned& address) {
    unsigned kind = 0, index1 = 0, index2 = 0;
    if (std::sscanf(name.c_str(), "k%3u-%3u-%3u", &kind, &index1, &index2) != 3) return false;
    if (kind > 0xFF || index1 > 0xFF || index2 > 0xFF) return false;
    unsigned spare = 0;
    // The second dash is at position 8 at the latest (k100-100-100), so a search from 9 can find
    // only a dash after the third number. One beyond the underscore belongs to the hint, as in
    // ex3-sb3.
    const size_t fourth = name.find('-', 9);
    const size_t hint = name.find('_');
    if (fourth != std::string::npos && fourth < hint && std::sscanf(name.c_str() + fourth, "-%3u", &spare) != 1)
        return false;
    if (spare > 0xFF) return false;
    const unsigned candidate = orvane::location::addressWord(kind, index1, index2, spare);
    // sscanf also accepts missing padding and ignores what follows the numbers. Rebuilding the
    // name rejects k8-3-0, a wrong hint, a .lock ending or a spare written as -00, and address
    // stays unchanged.
    if (imageFileName(candidate) != name) return false;
    address = candidate;
    return true;
}

} // namespace detail
} // namespace qeld
