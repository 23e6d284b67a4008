// The tests' own encoding of record entries into payload bytes, written from
// the stored formats independently of the library's layouts, and record
// values whose every member differs with the entry number.
#ifndef RECORD_CODEC_H
#define RECORD_CODEC_H

#include <cstdint>
#include <cstring>
#include <vector>

#include "Orvane.h"

namespace records_test {

// Entry functions turn a number into a filled record, and slot functions turn a record into the
// bytes expected in a payload. Integers go in most significant byte first and blocks unchanged,
// each at a literal offset, so host byte order and structure padding have no influence. The put
// helpers check no bounds: the vector must already have its full size.
inline void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    b[at] = uint8_t(v >> 24);
    b[at + 1] = uint8_t(v >> 16);
    b[at + 2] = uint8_t(v >> 8);
    b[at + 3] = uint8_t(v);
}
inline void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = uint8_t(v >> 8);
    b[at + 1] = uint8_t(v);
}
// N comes from the member's own array type, so the whole block is copied and must end before the
// next offset.
template <size_t N>
void putBlock(std::vector<uint8_t>& b, size_t at, const unsigned char (&block)[N]) {
    std::memcpy(&b[at], block, N);
}
template <size_t N>
void fillBlock(unsigned char (&block)[N], unsigned seed) {
    // Seed 2 gives 14, 15, 16 and so on, modulo 256.
    for (size_t i = 0; i < N; ++i) block[i] = uint8_t(seed * 7 + i);
}
/* Zeroed first, so that padding compares equal after a read into a zeroed structure. */
template <class T>
T zeroed() {
    T t;
    // Overwrites the whole object, so T must be plain data.
    std::memset(static_cast<void*>(&t), 0, sizeof t);
    return t;
}

inline FruInstallRec installEntry(unsigned n) {
    auto r = zeroed<FruInstallRec>();
    // Entry 3 gives 0xA1000311. Keep n below 32: installShort2 ors it into 0x04E0, where 32 would
    // look like 0.
    r.installWord1 = 0xA1000000u | n << 8 | 0x11;
    fillBlock(r.installBlock1, n);
    fillBlock(r.installBlock2, n + 1);
    fillBlock(r.installBlock3, n + 2);
    fillBlock(r.installBlock4, n + 3);
    fillBlock(r.installBlock5, n + 4);
    r.installShort1 = uint16_t(0xB100 | n);
    r.installWord2 = 0xC2000000u | n << 4 | 0x2;
    r.installWord3 = 0x03D30000u | n;
    r.installShort2 = uint16_t(0x04E0 | n);
    fillBlock(r.installBlock6, n + 5);
    return r;
}
inline std::vector<uint8_t> installSlot(const FruInstallRec& r) {
    // Fields are packed without alignment: the short at 167 is followed by a word at 169. Bytes
    // not written stay zero.
    std::vector<uint8_t> b(219);
    put32(b, 0, r.installWord1);
    putBlock(b, 4, r.installBlock1);
    putBlock(b, 132, r.installBlock2);
    putBlock(b, 139, r.installBlock3);
    putBlock(b, 145, r.installBlock4);
    putBlock(b, 147, r.installBlock5);
    put16(b, 167, r.installShort1);
    put32(b, 169, r.installWord2);
    put32(b, 173, r.installWord3);
    put16(b, 177, r.installShort2);
    putBlock(b, 179, r.installBlock6);
    return b;
}

inline FruSoftErrRec softErrEntry(unsigned n) {
    auto r = zeroed<FruSoftErrRec>();
    // Entry 3 gives 0x5E000377, with bytes 0x83 and 0x43 after it.
    r.softErrWord = 0x5E000000u | n << 8 | 0x77;
    r.softErrByte1 = uint8_t(0x80 | n);
    r.softErrByte2 = uint8_t(0x40 + n);
    fillBlock(r.softErrBlock, n);
    return r;
}
inline std::vector<uint8_t> softErrSlot(const FruSoftErrRec& r) {
    std::vector<uint8_t> b(16);
    put32(b, 0, r.softErrWord);
    b[4] = r.softErrByte1;
    b[5] = r.softErrByte2;
    putBlock(b, 6, r.softErrBlock);
    return b;
}

inline FruPowerEventRec powerEventEntry(unsigned n) {
    auto r = zeroed<FruPowerEventRec>();
    r.eventWord = 0x9A000000u | n << 8 | 0x3C;
    r.eventByte = uint8_t(0x10 + n);
    return r;
}
inline std::vector<uint8_t> powerEventSlot(const FruPowerEventRec& r) {
    // Four bytes of word and one of event byte, with no padding between entries.
    std::vector<uint8_t> b(5);
    put32(b, 0, r.eventWord);
    b[4] = r.eventByte;
    return b;
}

} // namespace records_test

#endif
