/*
 * handle_codec.h - the daemon's opaque 64-bit handles.
 *
 * A handle packs the generation of a container's content (a new one for
 * every change made from outside) with a number issued inside that content,
 * then scrambles the word by a bijection so that handles look nothing like
 * small indices and a made-up value is almost never valid. Generation and
 * number are never 0, so 0 is never a handle.
 *
 * Pure functions; safe from any thread.
 */
#ifndef QELD_HANDLE_CODEC_H
#define QELD_HANDLE_CODEC_H

#include <cstdint>

namespace qeld {
namespace detail {

struct HandleParts {
    uint32_t generation;
    uint32_t number;
};

uint64_t encodeHandle(HandleParts parts);
HandleParts decodeHandle(uint64_t handle);

} // namespace detail
} // namespace qeld

#endif
