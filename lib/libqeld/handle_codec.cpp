/*
 * handle_codec.cpp - scrambling of handle words (see handle_codec.h).
 */
#include "handle_codec.h"

namespace qeld {
namespace detail {
namespace {

constexpr uint64_t kMultiplier = 0xBF58476D1CE4E5B9ull; /* odd, so invertible mod 2^64 */

constexpr uint64_t inverseOf(uint64_t odd) {
    uint64_t inverse = odd; /* Newton's iteration doubles the correct low bits each round */
    for (int round = 0; round < 6; ++round) inverse *= 2 - odd * inverse;
    return inverse;
}

constexpr uint64_t kInverse = inverseOf(kMultiplier);
static_assert(kMultiplier * kInverse == 1, "multiplier inverse");

constexpr uint64_t undoXorShift(uint64_t word, unsigned shift) {
    uint64_t original = word;
    for (unsigned taken = shift; taken < 64; taken += shift) original ^= word >> taken;
    return original;
}

} // namespace

uint64_t encodeHandle(HandleParts parts) {
    uint64_t word = uint64_t(parts.generation) << 32 | parts.number;
    word ^= word >> 31;
    word *= kMultiplier;
    word ^= word >> 29;
    return word;
}

HandleParts decodeHandle(uint64_t handle) {
    uint64_t word = undoXorShift(handle, 29);
    word *= kInverse;
    word = undoXorShift(word, 31);
    return HandleParts{uint32_t(word >> 32), uint32_t(word)};
}

} // namespace detail
} // namespace qeld
