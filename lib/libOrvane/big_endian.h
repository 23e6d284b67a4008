/*
 * big_endian.h - moves of integers between big-endian storage bytes and the
 * host's order. Every payload and tag byte the library reads or writes goes
 * through these, so no code depends on the host's byte order.
 */
#ifndef ORVANE_BIG_ENDIAN_H
#define ORVANE_BIG_ENDIAN_H

#include <cstdint>

namespace orvane {

inline uint32_t loadBE32(const unsigned char* p) {
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

inline uint16_t loadBE16(const unsigned char* p) {
    return uint16_t(uint16_t(p[0]) << 8 | uint16_t(p[1]));
}

inline void storeBE32(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

inline void storeBE16(unsigned char* p, uint16_t v) {
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

} // namespace orvane

#endif
