/*
 * big_endian.h - moves of integers between big-endian storage bytes and the
 * host's order. Every payload and tag byte the library reads or writes goes
 * through these, so no code depends on the host's byte order; installed for
 * programs that build or read stored payloads themselves (the tool's sample
 * chassis).
 */
#ifndef ORVANE_BIG_ENDIAN_H
#define ORVANE_BIG_ENDIAN_H

#include <cstdint>
#include <cstring>

namespace orvane {

inline uint32_t loadBE32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint16_t loadBE16(const unsigned char* p) {
    return uint16_t(uint16_t(p[0]) << 8 | uint16_t(p[1]));
}

/* The stores build the bytes in a local array and copy it: into a stack
 * buffer, byte-by-byte stores of several neighbouring integers defeat the
 * compiler's store merging, while this form becomes one swap and one store. */
inline void storeBE32(unsigned char* p, uint32_t v) {
    const unsigned char bytes[4] = {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
                                    static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::memcpy(p, bytes, sizeof bytes);
}

inline void storeBE16(unsigned char* p, uint16_t v) {
    const unsigned char bytes[2] = {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
    std::memcpy(p, bytes, sizeof bytes);
}

} // namespace orvane

#endif
