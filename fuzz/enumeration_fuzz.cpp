// Enumeration, layout maintenance and every record operation over container
// content built from the fuzz input in the stand-in's in-memory store: any
// sections, segments, names, lengths, tags, payload bytes and control
// blocks, and optionally one failing daemon call. Nothing may crash, leak or
// read outside a buffer, every result must be a valid result code, and no
// proxy may outlive its operation.
//
// Input, read front to back (bytes past the end read as zero):
//   container choice, fault op (none when >= 13), fault call number,
//   section count (0..3), then per section: flags (bit 0 write-protected),
//   capacity (16 bits), segment count (0..7), and per segment: name choice,
//   length (16 bits), packet count (0..7), and per packet: tag choice, and
//   either a standard tag or 8 raw tag bytes, a payload seed and a control
//   block choice.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Orvane.h"
#include "record_catalogue.h"
#include "qeld_control.h"

namespace {

/* Hands out the input's bytes in order, then zeros. */
class InputReader {
public:
    InputReader(const uint8_t* data, size_t size) : _data(data), _size(size) {}
    uint8_t byte() { return _at < _size ? _data[_at++] : 0; }
    uint16_t word16() { return uint16_t(byte() << 8 | byte()); }

private:
    const uint8_t* _data;
    size_t _size;
    size_t _at = 0;
};

void require(bool holds) {
    if (!holds) std::abort();
}

bool validResult(int rc) { return rc <= 0 && rc >= FRU_JOURNAL_PENDING && rc != -4; }

const ContainerInfo_t kContainers[] = {{0, 0, 0, 0}, {0, 1, 0, 0}, {3, 0, 0, 0}, {8, 2, 0, 0}, {9, 4, 0, 0}};

/* One of the daemon's codes, or one that is none of them. */
int faultCode(uint8_t choice) {
    const int* const codes[] = {&QELD_SI_CACHE_IS_HOSED,   &QELD_BAD_SECTION_HDR,      &QELD_BAD_CRC,
                                &QELD_READ_SEEPROM_FAILED, &QELD_WRITE_SEEPROM_FAILED, &QELD_SEGMENT_EXIST,
                                &QELD_NO_SPACE,            &QELD_BAD_ACCESS,           &QELD_BAD_PERMISSION,
                                &QELD_NOT_SUPPORTED};
    const size_t pick = choice % (sizeof codes / sizeof codes[0] + 1);
    return pick < sizeof codes / sizeof codes[0] ? *codes[pick] : 0x7EADBEEF;
}

unsigned addressOf(ContainerInfo_t ci) { return qeld::address(ci.kind, ci.index1, ci.index2, ci.spare); }

/* The standard segments' names, then names of no standard segment. */
const char* const kOtherNames[] = {"SD", "F", "", "ZZ"};
constexpr unsigned kNameCount = orvane::kStandardSegments + sizeof kOtherNames / sizeof kOtherNames[0];

const char* segmentName(unsigned pick) {
    pick %= kNameCount;
    return pick < unsigned(orvane::kStandardSegments) ? orvane::kSegments[pick].name
                                                      : kOtherNames[pick - orvane::kStandardSegments];
}

/* A dense number above every record's of that tag type: no record's tag. */
constexpr unsigned unusedDense(int type) {
    unsigned dense = 0;
    for (const orvane::RecordFacts& r : orvane::kRecords)
        if (r.tag.type == type && r.tag.dense >= dense) dense = r.tag.dense + 1;
    return dense;
}

/* The records' tags, then one that is none of theirs: the power events'
 * type and length under another dense number, which a lookup by tag alone
 * would take for them. */
constexpr orvane::TagShape kPowerEventsTag = orvane::kRecords[orvane::RECORD_POWER_EVENTS].tag;
constexpr orvane::RecordFacts kUnknownRecord{
    "", {kPowerEventsTag.type, unusedDense(kPowerEventsTag.type), kPowerEventsTag.payloadLength}, orvane::kNoRing, 0, 0};
constexpr unsigned kTagCount = orvane::RECORD_NAMES + 1;

const orvane::RecordFacts& tagRecord(unsigned pick) {
    pick %= kTagCount;
    return pick < unsigned(orvane::RECORD_NAMES) ? orvane::kRecords[pick] : kUnknownRecord;
}

constexpr unsigned kLargestPayload = 4096;

/* A packet from the input; false when its tag announces no storable length. */
bool readPacket(InputReader& in, qeld::Packet& packet, int& ringCapacity) {
    const uint8_t choice = in.byte();
    ringCapacity = 0;
    if (choice < 0xC0) {
        const orvane::RecordFacts& record = tagRecord(choice);
        packet.tag = qeld::makeTag(record.tag.type, record.tag.dense, record.tag.payloadLength);
        ringCapacity = int(record.capacity);
    } else {
        for (uint8_t& b : packet.tag.bytes) b = in.byte();
    }
    int type = 0;
    unsigned dense = 0, length = 0;
    if (!qeld::decodeTag(packet.tag, type, dense, length) || length > kLargestPayload) return false;
    const uint8_t seed = in.byte();
    packet.payload.resize(length);
    for (unsigned i = 0; i < length; ++i) packet.payload[i] = uint8_t(seed + i * 13u);
    /* Control blocks: valid (wrapped anywhere, which the codec does not
     * encode), empty, or the bytes the seed gave, which may be none; and
     * on a tag that may not be the ring's, so the block's bytes are set
     * here rather than encoded. */
    const uint8_t block = in.byte();
    if (ringCapacity != 0 && length >= orvane::kRingHeader && block % 3 != 2) {
        const uint8_t count = block % 3 == 0 ? uint8_t(seed % (ringCapacity + 1)) : 0;
        const uint8_t first = uint8_t(block % ringCapacity);
        packet.payload[orvane::kRingFirst] = first;
        packet.payload[orvane::kRingLast] = count == 0 ? 0 : uint8_t((first + count - 1) % ringCapacity);
        packet.payload[orvane::kRingCount] = count;
        packet.payload[orvane::kRingCapacity] = uint8_t(ringCapacity);
    }
    /* Any packet may claim a temperature instance, the standard ones and beyond. */
    if (length > unsigned(orvane::kInstanceByte) && (block & 0x80) != 0)
        packet.payload[orvane::kInstanceByte] = uint8_t(block & 7);
    return true;
}

qeld::Container readContainer(InputReader& in) {
    qeld::Container content;
    const int sections = in.byte() % 4;
    for (int s = 0; s < sections; ++s) {
        qeld::Section section;
        section.writeProtected = (in.byte() & 1) != 0;
        section.capacity = in.word16();
        const int segments = in.byte() % 8;
        for (int g = 0; g < segments; ++g) {
            qeld::Segment segment;
            segment.name = segmentName(in.byte());
            segment.length = in.word16();
            const int packets = in.byte() % 8;
            for (int p = 0; p < packets; ++p) {
                qeld::Packet packet;
                int ringCapacity = 0;
                if (readPacket(in, packet, ringCapacity)) segment.packets.push_back(std::move(packet));
            }
            section.segments.push_back(std::move(segment));
        }
        content.sections.push_back(std::move(section));
    }
    return content;
}

/* Every operation that reaches the daemon, each result checked. */
void runEveryOperation(Orvane& o, ContainerInfo_t ci) {
    using namespace orvane;
    man_rec man;
    FruInstallRec install{};
    FruInstallRec installs[kRecords[RECORD_INSTALLATION].capacity];
    FruSoftErrRec softErr{};
    FruSoftErrRec softErrs[kRecords[RECORD_SOFT_ERRORS].capacity];
    FruECOCurRec eco;
    FruPowerEventRec event{};
    FruPowerEventRec events[kRecords[RECORD_POWER_EVENTS].capacity];
    FruPowerSummaryRec summary{};
    FruTemperatureRec temperature{};
    bool present = false;
    int n = 0;

    require(validResult(o.hasContainer(ci, present)));
    require(validResult(o.getManRec(ci, &man, sizeof man)));
    require(validResult(o.getInstallationRec(ci, &install, sizeof install, -1)));
    n = int(sizeof installs / sizeof installs[0]);
    require(validResult(o.getInstallationRecS(ci, installs, n)));
    require(validResult(o.updateInstallationRec(ci, &install, sizeof install, APPEND_ENTRY)));
    require(validResult(o.getSoftErrRec(ci, &softErr, sizeof softErr, 0)));
    n = int(sizeof softErrs / sizeof softErrs[0]);
    require(validResult(o.getSoftErrRecS(ci, softErrs, n)));
    require(validResult(o.updateSoftErrRec(ci, &softErr, sizeof softErr, REPLACE_LAST_ENTRY)));
    require(validResult(o.getECOCurRec(ci, &eco, sizeof eco)));
    require(validResult(o.getPowerEventRec(ci, &event, sizeof event, 1)));
    n = 3; /* may be too small */
    require(validResult(o.getPowerEventRecS(ci, events, n)));
    require(validResult(o.updatePowerEventRec(ci, &event, sizeof event, APPEND_ENTRY)));
    require(validResult(o.getPowerSummaryRec(ci, &summary, sizeof summary)));
    require(validResult(o.updatePowerSummaryRec(ci, &summary, sizeof summary)));
    for (uint8_t instance : {0, 2}) {
        temperature.instance = instance;
        require(validResult(o.getTemperatureRec(ci, &temperature, sizeof temperature)));
        temperature.instance = instance;
        require(validResult(o.updateTemperatureRec(ci, &temperature, sizeof temperature)));
    }
}

} // namespace

/* Migrations write journals: into a folder of the fuzzer's own, on tmpfs
 * where there is one, so that the fuzzer measures the library, not fsync. */
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static char folder[] = "/dev/shm/orvane-fuzz-state-XXXXXX";
    static char fallback[] = "/tmp/orvane-fuzz-state-XXXXXX";
    const char* made = mkdtemp(folder);
    if (made == nullptr) made = mkdtemp(fallback);
    if (made != nullptr && std::getenv("ORVANE_STATE_DIR") == nullptr) setenv("ORVANE_STATE_DIR", made, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Orvane* const o = Orvane::createOrvane();
    require(o != nullptr);
    InputReader in(data, size);
    const ContainerInfo_t ci = kContainers[in.byte() % (sizeof kContainers / sizeof kContainers[0])];
    const uint8_t faultOp = in.byte();
    const uint8_t faultCall = in.byte();

    qeld::reset();
    qeld::putContainer(addressOf(ci), readContainer(in));
    require(o->refreshContainerCache(ci) == 0);
    if (faultOp <= uint8_t(qeld::Op::Any)) qeld::injectFault(qeld::Op(faultOp), faultCall % 64 + 1, faultCode(faultCall));

    runEveryOperation(*o, ci);
    qeld::clearFaults();
    runEveryOperation(*o, ci); /* once more, on the cached or rebuilt list */
    require(qeld::liveProxies() == 0);
    require(o->refreshContainerCache(ci) == 0);
    return 0;
}
