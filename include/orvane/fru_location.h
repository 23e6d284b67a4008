/*
 * fru_location.h - a FRU's address and its place in the chassis: the
 * address word the daemon takes, the location path of each of the 24 FRU
 * kinds, and the way back from a path to the addresses it names.
 *
 * Header only, shared by the library, the stand-in's image names and the
 * tool. Pure functions of their arguments: safe from any thread; nothing
 * allocates or throws.
 */
#ifndef ORVANE_FRU_LOCATION_H
#define ORVANE_FRU_LOCATION_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace orvane {
namespace location {

/* The address as the daemon takes it: one word, kind in the most
 * significant byte, then the first and second index and the spare byte. */
constexpr uint32_t addressWord(unsigned kind, unsigned index1, unsigned index2, unsigned spare = 0) {
    return uint32_t(kind & 0xFF) << 24 | uint32_t(index1 & 0xFF) << 16 | uint32_t(index2 & 0xFF) << 8 |
           uint32_t(spare & 0xFF);
}

struct Address {
    uint8_t kind, index1, index2, spare;
};

constexpr Address addressOf(uint32_t word) {
    return Address{uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

constexpr int kFruKinds = 24;
/* A path and its terminating NUL: kind 19 with both indices 255 is the
 * longest, 35 characters. */
constexpr size_t kPathBytes = 36;

/* The numbers a path format can take, all derived from the two indices. */
enum class PathValue : unsigned char {
    Index1,       /* the first index */
    Index2,       /* the second index */
    Half,         /* processor of an even/odd pair: index2 / 2 */
    EvenFlag,     /* 1 for an even second index, 0 for an odd one */
    Eighth,       /* processor of a group of eight: index2 / 8 */
    Bank,         /* index2 % 2 */
    DimmOfBank,   /* DIMM within the processor's bank: index2 % 8 / 2 */
};

constexpr int kMaxPathValues = 5;

struct PathFormat {
    const char* format; /* each %d one of `values`, in order */
    unsigned char valueCount;
    PathValue values[kMaxPathValues];
};

using V = PathValue;

/* Indexed by kind. Where a path has two leading numbers, both are the first
 * index; kinds 9 to 12 share one path. */
constexpr PathFormat kPathFormats[kFruKinds] = {
    {"/chassis/cp", 0, {}},
    {"/chassis/ft%d", 1, {V::Index1}},
    {"/chassis/ps%d", 1, {V::Index1}},
    {"/chassis/cp/cs%d", 1, {V::Index1}},
    {"/chassis/cp/ex%d", 1, {V::Index1}},
    {"/chassis/cp/cs%d/sc%d", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/cs%d/scper%d", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/cdcdimm%d", 2, {V::Index1, V::Index2}},
    {"/chassis/cp/ex%d/sb%d", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/io%d", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/io%d", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/io%d", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/io%d", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/sb%d/p%d/e%d", 4, {V::Index1, V::Index1, V::Half, V::EvenFlag}},
    {"/chassis/cp/ex%d/sb%d/p%d/b%d/d%d", 5, {V::Index1, V::Index1, V::Eighth, V::Bank, V::DimmOfBank}},
    {"/chassis/cp/ex%d/io%d/p%d/e%d", 4, {V::Index1, V::Index1, V::Half, V::EvenFlag}},
    {"/chassis/cp/ex%d/io%d/mezz%d", 3, {V::Index1, V::Index1, V::Index2}},
    {"/chassis/cp/ex%d/io%d/c3v%d", 3, {V::Index1, V::Index1, V::Index2}},
    {"/chassis/cp/ex%d/io%d/c5v%d", 3, {V::Index1, V::Index1, V::Index2}},
    {"/chassis/cp/ex%d/io%d/wpcidimm%d", 3, {V::Index1, V::Index1, V::Index2}},
    {"/chassis/cp/ex%d/io%d/wpcic3v", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/io%d/wpcic5v", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/io%d/wpcipar01", 2, {V::Index1, V::Index1}},
    {"/chassis/cp/ex%d/io%d/wpcipar23", 2, {V::Index1, V::Index1}},
};

/* Whether a kind's path shows its first index at all (the centre plane's
 * does not: both of its containers sit at "/chassis/cp"). */
constexpr bool usesIndex1(unsigned kind) { return kind < unsigned(kFruKinds) && kPathFormats[kind].valueCount > 0; }

/* Whether a kind's path shows its second index at all. */
constexpr bool usesIndex2(unsigned kind) {
    for (int i = 0; kind < unsigned(kFruKinds) && i < kPathFormats[kind].valueCount; ++i)
        if (kPathFormats[kind].values[i] != V::Index1)
            return true;
    return false;
}

constexpr int pathValue(PathValue v, unsigned i1, unsigned i2) {
    switch (v) {
    case V::Index1: return int(i1);
    case V::Index2: return int(i2);
    case V::Half: return int(i2 / 2);
    case V::EvenFlag: return int(1 - i2 % 2);
    case V::Eighth: return int(i2 / 8);
    case V::Bank: return int(i2 % 2);
    case V::DimmOfBank: return int(i2 % 8 / 2);
    }
    return 0;
}

/* The location path of a FRU into out (kPathBytes at least); false for a
 * kind with no path. */
inline bool formatPath(unsigned kind, unsigned index1, unsigned index2, char* out, size_t size) {
    if (kind >= unsigned(kFruKinds) || out == nullptr || size == 0)
        return false;
    const PathFormat& f = kPathFormats[kind];
    int v[kMaxPathValues] = {};
    for (int i = 0; i < f.valueCount; ++i)
        v[i] = pathValue(f.values[i], index1 & 0xFF, index2 & 0xFF);
    /* Arguments beyond the format's conversions are evaluated and ignored. */
    std::snprintf(out, size, f.format, v[0], v[1], v[2], v[3], v[4]);
    return true;
}

/* Reads the numbers a path holds where its format has %d: false when the
 * text around them differs. Numbers are decimal, 1 to 3 digits, no sign. */
inline bool matchFormat(const char* format, const char* path, int* values, int count) {
    int n = 0;
    while (*format != '\0') {
        if (format[0] == '%' && format[1] == 'd') {
            if (n >= count || *path < '0' || *path > '9')
                return false;
            int value = 0, digits = 0;
            while (*path >= '0' && *path <= '9' && digits < 4) {
                value = value * 10 + (*path++ - '0');
                ++digits;
            }
            if (digits > 3 || (digits > 1 && path[-digits] == '0'))
                return false; /* no leading zeros: one spelling per number */
            values[n++] = value;
            format += 2;
            continue;
        }
        if (*format++ != *path++)
            return false;
    }
    return *path == '\0' && n == count;
}

/* The indices a kind's path values give, or false when they disagree. */
inline bool indicesOf(unsigned kind, const int* values, unsigned& index1, unsigned& index2) {
    const PathFormat& f = kPathFormats[kind];
    int i1 = -1, half = 0, even = 0, eighth = 0, bank = 0, dimm = 0, i2 = 0;
    for (int i = 0; i < f.valueCount; ++i) {
        const int v = values[i];
        switch (f.values[i]) {
        case V::Index1:
            if (i1 >= 0 && i1 != v)
                return false;
            i1 = v;
            break;
        case V::Index2: i2 = v; break;
        case V::Half: half = v; break;
        case V::EvenFlag: even = v; break;
        case V::Eighth: eighth = v; break;
        case V::Bank: bank = v; break;
        case V::DimmOfBank: dimm = v; break;
        }
    }
    for (int i = 0; i < f.valueCount; ++i) {
        if (f.values[i] == V::Half)
            i2 = 2 * half + (1 - even);
        if (f.values[i] == V::Eighth)
            i2 = 8 * eighth + 2 * dimm + bank;
    }
    index1 = unsigned(i1 < 0 ? 0 : i1);
    index2 = unsigned(i2);
    return index1 <= 0xFF && index2 <= 0xFF;
}

/* The addresses a location path names, by a direct parse of each kind's
 * format: up to `max` into out; the number found. An index the path does
 * not show is 0, and so is the spare byte. Kinds 9 to 12 share a path, so
 * one path may name four. */
inline int addressesOfPath(const char* path, Address* out, int max) {
    int found = 0;
    for (unsigned kind = 0; path != nullptr && kind < unsigned(kFruKinds); ++kind) {
        int values[kMaxPathValues] = {};
        unsigned i1 = 0, i2 = 0;
        if (!matchFormat(kPathFormats[kind].format, path, values, kPathFormats[kind].valueCount) ||
            !indicesOf(kind, values, i1, i2))
            continue;
        char again[kPathBytes];
        if (!formatPath(kind, i1, i2, again, sizeof again) || std::strcmp(again, path) != 0)
            continue; /* values no address gives (an even flag of 2, say) */
        if (found < max)
            out[found] = Address{uint8_t(kind), uint8_t(i1), uint8_t(i2), 0};
        ++found;
    }
    return found;
}

/* The path after "/chassis/" and a leading "cp/", slashes as dashes: how an
 * image file's name says where its FRU sits ("ex1-sb1" for
 * /chassis/cp/ex1/sb1, "cp" for the centre plane). False for a kind with
 * no path. */
inline bool locationHint(unsigned kind, unsigned index1, unsigned index2, char* out, size_t size) {
    char path[kPathBytes];
    if (size == 0 || !formatPath(kind, index1, index2, path, sizeof path))
        return false;
    const char* rest = path + std::strlen("/chassis/");
    if (std::strncmp(rest, "cp/", 3) == 0)
        rest += 3;
    size_t n = 0;
    for (; rest[n] != '\0' && n + 1 < size; ++n)
        out[n] = rest[n] == '/' ? '-' : rest[n];
    out[n] = '\0';
    return true;
}

} // namespace location
} // namespace orvane

#endif
