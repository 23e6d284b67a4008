/*
 * image_names.cpp - image and lock file names (see image_names.h).
 */
#include "image_names.h"

#include <cstdio>

namespace qeld {
namespace detail {
namespace {

struct Indices {
    unsigned kind, index1, index2, spare;
};

Indices indicesOf(unsigned address) {
    return Indices{address >> 24, address >> 16 & 0xFF, address >> 8 & 0xFF, address & 0xFF};
}

std::string formatted(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
    char text[64];
    const int length = std::snprintf(text, sizeof text, format, a, b, c, d);
    return std::string(text, length > 0 ? size_t(length) < sizeof text ? size_t(length) : sizeof text - 1 : 0);
}

/* Where the FRU sits, after the chassis' location paths, with dashes for slashes. */
std::string locationHint(const Indices& at) {
    const unsigned i1 = at.index1, i2 = at.index2;
    switch (at.kind) {
    case 0: return "cp";
    case 1: return formatted("ft%u", i1);
    case 2: return formatted("ps%u", i1);
    case 3: return formatted("cs%u", i1);
    case 4: return formatted("ex%u", i1);
    case 5: return formatted("cs%u-sc%u", i1, i1);
    case 6: return formatted("cs%u-scper%u", i1, i1);
    case 7: return formatted("ex%u-cdcdimm%u", i1, i2);
    case 8: return formatted("ex%u-sb%u", i1, i1);
    case 9:
    case 10:
    case 11:
    case 12: return formatted("ex%u-io%u", i1, i1);
    case 13: return formatted("ex%u-sb%u-p%u-e%u", i1, i1, i2 / 2, 1 - i2 % 2);
    case 14: return formatted("ex%u-sb%u-p%u-b%u-d", i1, i1, i2 / 8, i2 % 2) + formatted("%u", i2 % 8 / 2);
    case 15: return formatted("ex%u-io%u-p%u-e%u", i1, i1, i2 / 2, 1 - i2 % 2);
    case 16: return formatted("ex%u-io%u-mezz%u", i1, i1, i2);
    case 17: return formatted("ex%u-io%u-c3v%u", i1, i1, i2);
    case 18: return formatted("ex%u-io%u-c5v%u", i1, i1, i2);
    case 19: return formatted("ex%u-io%u-wpcidimm%u", i1, i1, i2);
    case 20: return formatted("ex%u-io%u-wpcic3v", i1, i1);
    case 21: return formatted("ex%u-io%u-wpcic5v", i1, i1);
    case 22: return formatted("ex%u-io%u-wpcipar01", i1, i1);
    case 23: return formatted("ex%u-io%u-wpcipar23", i1, i1);
    default: return "unknown";
    }
}

std::string stemOf(unsigned address) {
    const Indices at = indicesOf(address);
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
    const size_t fourth = name.find('-', 9);
    const size_t hint = name.find('_');
    if (fourth != std::string::npos && fourth < hint && std::sscanf(name.c_str() + fourth, "-%3u", &spare) != 1)
        return false;
    if (spare > 0xFF) return false;
    const unsigned candidate = kind << 24 | index1 << 16 | index2 << 8 | spare;
    if (imageFileName(candidate) != name) return false;
    address = candidate;
    return true;
}

} // namespace detail
} // namespace qeld
