/*
 * fru_path.cpp - the chassis location path of each FRU kind.
 */
#include <cstdio>

#include "Orvane.h"

namespace {

/* The numbers a path format can take, all derived from the two indices. */
enum PathValue : unsigned char {
    I1,             /* the first index */
    I2,             /* the second index */
    I2_HALF,        /* processor of an even/odd pair */
    I2_EVEN_FLAG,   /* 1 for an even second index, 0 for an odd one */
    I2_EIGHTH,      /* processor of a group of eight */
    I2_MOD2,        /* bank */
    I2_MOD8_HALF,   /* DIMM within the processor's bank */
};

const int kMaxPathValues = 5;

struct PathFormat {
    const char* format;
    unsigned char valueCount;
    PathValue values[kMaxPathValues];
};

/* Indexed by kind. Where a path has two leading numbers, both are the first
 * index. The longest output is kind 19 with both indices 255: 35 characters. */
const PathFormat kPathFormats[] = {
    {"/chassis/cp", 0, {}},
    {"/chassis/ft%d", 1, {I1}},
    {"/chassis/ps%d", 1, {I1}},
    {"/chassis/cp/cs%d", 1, {I1}},
    {"/chassis/cp/ex%d", 1, {I1}},
    {"/chassis/cp/cs%d/sc%d", 2, {I1, I1}},
    {"/chassis/cp/cs%d/scper%d", 2, {I1, I1}},
    {"/chassis/cp/ex%d/cdcdimm%d", 2, {I1, I2}},
    {"/chassis/cp/ex%d/sb%d", 2, {I1, I1}},
    {"/chassis/cp/ex%d/io%d", 2, {I1, I1}},
    {"/chassis/cp/ex%d/io%d", 2, {I1, I1}},
    {"/chassis/cp/ex%d/io%d", 2, {I1, I1}},
    {"/chassis/cp/ex%d/io%d", 2, {I1, I1}},
    {"/chassis/cp/ex%d/sb%d/p%d/e%d", 4, {I1, I1, I2_HALF, I2_EVEN_FLAG}},
    {"/chassis/cp/ex%d/sb%d/p%d/b%d/d%d", 5, {I1, I1, I2_EIGHTH, I2_MOD2, I2_MOD8_HALF}},
    {"/chassis/cp/ex%d/io%d/p%d/e%d", 4, {I1, I1, I2_HALF, I2_EVEN_FLAG}},
    {"/chassis/cp/ex%d/io%d/mezz%d", 3, {I1, I1, I2}},
    {"/chassis/cp/ex%d/io%d/c3v%d", 3, {I1, I1, I2}},
    {"/chassis/cp/ex%d/io%d/c5v%d", 3, {I1, I1, I2}},
    {"/chassis/cp/ex%d/io%d/wpcidimm%d", 3, {I1, I1, I2}},
    {"/chassis/cp/ex%d/io%d/wpcic3v", 2, {I1, I1}},
    {"/chassis/cp/ex%d/io%d/wpcic5v", 2, {I1, I1}},
    {"/chassis/cp/ex%d/io%d/wpcipar01", 2, {I1, I1}},
    {"/chassis/cp/ex%d/io%d/wpcipar23", 2, {I1, I1}},
};

const unsigned kKindCount = sizeof kPathFormats / sizeof kPathFormats[0];
static_assert(kKindCount == 24, "one path format per FRU kind");

/* The caller's buffer holds at least this much; the bound only guards the
 * table above. */
const size_t kPathBufferBytes = 36;

int pathValue(PathValue v, int i1, int i2) {
    switch (v) {
    case I1: return i1;
    case I2: return i2;
    case I2_HALF: return i2 / 2;
    case I2_EVEN_FLAG: return 1 - i2 % 2;
    case I2_EIGHTH: return i2 / 8;
    case I2_MOD2: return i2 % 2;
    case I2_MOD8_HALF: return i2 % 8 / 2;
    }
    return 0;
}

} // namespace

int Orvane::getFRUPath(ContainerInfo_t ci, char* path) {
    if (path == nullptr || ci.kind >= kKindCount)
        return FRU_INVALID_ARG;
    const PathFormat& f = kPathFormats[ci.kind];
    int v[kMaxPathValues] = {};
    for (unsigned i = 0; i < f.valueCount; ++i)
        v[i] = pathValue(f.values[i], ci.index1, ci.index2);
    /* Arguments beyond the format's conversions are evaluated and ignored. */
    snprintf(path, kPathBufferBytes, f.format, v[0], v[1], v[2], v[3], v[4]);
    return FRU_SUCCESS;
}
