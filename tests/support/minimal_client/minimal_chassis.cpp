#include "minimal_chassis.h"

namespace minimal {
namespace {

struct ChassisFru {
    unsigned address; /* kind << 24 | index1 << 16 | index2 << 8 */
    int number;
};

/* Numbers spread over the library's whole table, its last slot included,
 * and kinds whose records sit in "FE", "CB" or neither. */
constexpr ChassisFru kChassis[] = {
    {0x00000000, 0},   {0x00010000, 1},   {0x01020000, 17},  {0x02010000, 40},
    {0x08000000, 300}, {0x09030000, 511}, {0x0D000100, 700}, {0x0E000D00, 922},
};

constexpr uint32_t kDescriptor = 0x61B6;
constexpr uint32_t kProtectedCapacity = 256;
constexpr uint32_t kWritableCapacity = 8192;
constexpr unsigned kManRecordSize = 183;

/* The tag of "ManR": type 248, dense 1, payload length 183. */
tag_cell_t manRecordTag() {
    const uint32_t word = 0xF8000000u | 1u << 12 | kManRecordSize;
    tag_cell_t tag{};
    for (int i = 0; i < 4; ++i) tag.bytes[i] = uint8_t(word >> (24 - 8 * i));
    return tag;
}

/* A manufacturing record of printable text, different for each FRU. */
std::vector<uint8_t> manRecord(unsigned address) {
    std::vector<uint8_t> payload(kManRecordSize, 0);
    const std::string text = "MINIMAL-" + std::to_string(address >> 24) + "-" + std::to_string(address >> 16 & 0xFF) +
                             "-" + std::to_string(address >> 8 & 0xFF);
    std::copy(text.begin(), text.end(), payload.begin());
    return payload;
}

} // namespace

int containerNumber(unsigned address) {
    for (const ChassisFru& fru : kChassis)
        if (fru.address == address) return fru.number;
    return -1;
}

Container freshContainer(unsigned address) {
    Container c;
    Packet man{c.nextId++, manRecordTag(), manRecord(address)};
    Segment sd{};
    sd.id = c.nextId++;
    sd.name[0] = 'S';
    sd.name[1] = 'D';
    sd.descriptor = kDescriptor;
    sd.length = kProtectedCapacity;
    sd.packets.push_back(man);
    Section protectedSection{c.nextId++, true, kProtectedCapacity, {sd}};
    Section writable{c.nextId++, false, kWritableCapacity, {}};
    c.sections = {protectedSection, writable};
    return c;
}

} // namespace minimal
