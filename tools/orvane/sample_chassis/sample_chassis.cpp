#include "sample_chassis.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "big_endian.h"
#include "record_catalogue.h"
#include "fru_name.h"
#include "qeld_control.h"
#include "result_codes.h"
#include "shown_records.h"
#include "store.h"

namespace {

enum class Writable { Empty, Outdated, History };

struct SampleFru {
    ContainerInfo_t ci;
    const char* description;
    Writable writable;
};

/* Sizes of the stored formats, from the record catalogue. */
using orvane::kRecords;
constexpr size_t kManPayload = orvane::payloadSize(orvane::RECORD_MAN);
constexpr size_t kInstallPayload = orvane::payloadSize(orvane::RECORD_INSTALLATION),
                 kInstallSlot = kRecords[orvane::RECORD_INSTALLATION].entrySize,
                 kInstallCapacity = kRecords[orvane::RECORD_INSTALLATION].capacity;
constexpr size_t kPowerEventPayload = orvane::payloadSize(orvane::RECORD_POWER_EVENTS),
                 kPowerEventSlot = kRecords[orvane::RECORD_POWER_EVENTS].entrySize,
                 kPowerEventCapacity = kRecords[orvane::RECORD_POWER_EVENTS].capacity;
constexpr size_t kSoftErrorPayload = orvane::payloadSize(orvane::RECORD_SOFT_ERRORS),
                 kSoftErrorSlot = kRecords[orvane::RECORD_SOFT_ERRORS].entrySize,
                 kSoftErrorCapacity = kRecords[orvane::RECORD_SOFT_ERRORS].capacity;
constexpr size_t kEcoPayload = orvane::payloadSize(orvane::RECORD_ECO_CURRENT);

/* A stored packet of a record, its tag from the catalogue. */
qeld::Packet recordPacket(orvane::RecordName record, std::vector<uint8_t> payload) {
    const orvane::TagShape& tag = kRecords[record].tag;
    return qeld::makePacket(tag.type, tag.dense, std::move(payload));
}
constexpr uint32_t kOutdatedFdLength = 2000;
constexpr uint32_t kProtectedCapacity = 512, kWritableCapacity = 4096, kSdLength = 256;
constexpr uint32_t kFirstManufactureTime = 1684108800; /* 2023-05-15 */
constexpr uint32_t kDay = 86400;

/* Writes a stored format front to back, integers most significant byte
 * first; a write past the end is a fault of the sample itself. */
class PayloadWriter {
public:
    explicit PayloadWriter(size_t size) : bytes_(size, 0) {}

    PayloadWriter& at(size_t offset) {
        at_ = offset;
        return *this;
    }
    PayloadWriter& word(uint32_t value) {
        orvane::storeBE32(room(4), value);
        return *this;
    }
    PayloadWriter& halfWord(uint16_t value) {
        orvane::storeBE16(room(2), value);
        return *this;
    }
    PayloadWriter& byte(uint8_t value) {
        *room(1) = value;
        return *this;
    }
    /* text, cut or padded with NUL bytes to width */
    PayloadWriter& text(const std::string& value, size_t width) {
        unsigned char* to = room(width);
        std::memcpy(to, value.data(), value.size() < width ? value.size() : width);
        return *this;
    }
    PayloadWriter& bytes(const std::vector<uint8_t>& value) {
        std::memcpy(room(value.size()), value.data(), value.size());
        return *this;
    }
    const std::vector<uint8_t>& payload() const { return bytes_; }

private:
    unsigned char* room(size_t width) {
        if (at_ + width > bytes_.size()) throw std::logic_error("sample payload overflow");
        unsigned char* to = bytes_.data() + at_;
        at_ += width;
        return to;
    }

    std::vector<uint8_t> bytes_;
    size_t at_ = 0;
};

/* A small deterministic spread of values per FRU. */
unsigned seedOf(ContainerInfo_t ci) {
    return unsigned(ci.kind) * 37u + unsigned(ci.index1) * 11u + unsigned(ci.index2) * 5u;
}

std::string dateText(uint32_t seconds, const char* format) {
    std::time_t time = std::time_t(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

std::string partNumber(ContainerInfo_t ci) {
    char text[16];
    std::snprintf(text, sizeof text, "370%02u%02u", unsigned(ci.kind), unsigned(ci.index2 % 100));
    return text;
}

std::string serialNumber(ContainerInfo_t ci, uint32_t made) {
    char text[24];
    std::snprintf(text, sizeof text, "OS%s%02X%02X%02X%02X", dateText(made, "%y%W").c_str(), unsigned(ci.kind),
                  unsigned(ci.index1), unsigned(ci.index2), (seedOf(ci) * 7u) & 0xFFu);
    return text;
}

uint32_t manufactureTime(ContainerInfo_t ci) {
    return kFirstManufactureTime + (seedOf(ci) % 90u) * kDay;
}

uint16_t ratedWatts(ContainerInfo_t ci) {
    switch (ci.kind) {
    case 2: return 3000;
    case 8: return 1400;
    case 13: return 280;
    case 14: return 12;
    default: return 150;
    }
}

std::vector<uint8_t> manPayload(const SampleFru& fru) {
    uint32_t made = manufactureTime(fru.ci);
    PayloadWriter w(kManPayload);
    w.word(made)
        .text(fru.description, 80)
        .text("Orvane Systems, Penang plant 2", 64)
        .text(partNumber(fru.ci), 7)
        .text(dateText(made, "%y%m%d"), 6)
        .halfWord(uint16_t(3 + seedOf(fru.ci) % 4))
        .halfWord(1)
        .halfWord(ratedWatts(fru.ci))
        .text(serialNumber(fru.ci, made), 16);
    return w.payload();
}

/* A ring payload after appending entries in order, by the ring's own
 * rule: the oldest entry makes way once the ring is full. */
std::vector<uint8_t> ringPayload(size_t payloadSize, size_t slotSize, size_t capacity,
                                 const std::vector<std::vector<uint8_t>>& entries) {
    uint8_t first = 0, last = 0, count = 0;
    PayloadWriter w(payloadSize);
    for (const std::vector<uint8_t>& entry : entries) {
        if (count == 0) {
            first = last = 0;
            count = 1;
        } else {
            if (++count > capacity) {
                count = uint8_t(capacity);
                first = uint8_t((first + 1) % capacity);
            }
            last = uint8_t((last + 1) % capacity);
        }
        w.at(4 + last * slotSize).bytes(entry);
    }
    w.at(0).byte(first).byte(last).byte(count).byte(uint8_t(capacity));
    return w.payload();
}

std::vector<uint8_t> installSlot(const SampleFru& fru, unsigned n) {
    uint32_t installed = manufactureTime(fru.ci) + (20 + 45 * n) * kDay;
    PayloadWriter w(kInstallSlot);
    w.word(installed)
        .text("Installed by field service, ticket CS-" + std::to_string(40210 + seedOf(fru.ci) + n), 128)
        .text(partNumber(fru.ci), 7)
        .text(dateText(installed, "%y%m%d"), 6)
        .text("R" + std::to_string(n + 1), 2)
        .text("CHS-2318-0042", 20)
        .halfWord(fru.ci.index1)
        .word(120 * n)
        .word(0x00020100u + n)
        .halfWord(uint16_t(n == 0 ? 1 : 2))
        .text(n % 2 ? "tech A. Lindqvist, site PEN2" : "tech J. Okafor, site PEN2", 40);
    return w.payload();
}

std::vector<uint8_t> powerEventSlot(const SampleFru& fru, unsigned n) {
    PayloadWriter w(kPowerEventSlot);
    w.word(manufactureTime(fru.ci) + 30 * kDay + n * 3 * kDay + n * 613).byte(uint8_t(n % 2 ? 2 : 1));
    return w.payload();
}

std::vector<uint8_t> softErrorSlot(const SampleFru& fru, unsigned n) {
    PayloadWriter w(kSoftErrorSlot);
    w.word(manufactureTime(fru.ci) + 60 * kDay + n * 9 * kDay)
        .byte(uint8_t(1 + n % 3))
        .byte(uint8_t(1 + n))
        .text("bank " + std::to_string(n % 4), 10);
    return w.payload();
}

std::vector<uint8_t> ecoPayload(const SampleFru& fru) {
    PayloadWriter w(kEcoPayload);
    w.word(4021 + seedOf(fru.ci) % 7).text("ECO-" + std::to_string(4021 + seedOf(fru.ci) % 7), 8).halfWord(3).halfWord(0);
    return w.payload();
}

template <class Slot>
std::vector<std::vector<uint8_t>> entries(unsigned count, const SampleFru& fru, Slot slot) {
    std::vector<std::vector<uint8_t>> all;
    for (unsigned n = 0; n < count; ++n) all.push_back(slot(fru, n));
    return all;
}

/* An "FD" of an older, shorter layout holding every record it had then. */
qeld::Segment outdatedFd(const SampleFru& fru) {
    unsigned seed = seedOf(fru.ci);
    unsigned installs = 2 + seed % 5;                                      /* 6: a wrapped ring */
    unsigned events = seed % 3 == 0 ? 53 + seed % 5 : 3 + (seed * 7) % 9; /* beyond 50: wrapped */
    unsigned softErrors = 1 + seed % 3;
    qeld::Segment fd;
    fd.name = "FD";
    fd.length = kOutdatedFdLength;
    fd.packets = {
        recordPacket(orvane::RECORD_INSTALLATION, ringPayload(kInstallPayload, kInstallSlot, kInstallCapacity,
                                             entries(installs, fru, installSlot))),
        recordPacket(orvane::RECORD_POWER_EVENTS, ringPayload(kPowerEventPayload, kPowerEventSlot, kPowerEventCapacity,
                                             entries(events, fru, powerEventSlot))),
        recordPacket(orvane::RECORD_SOFT_ERRORS, ringPayload(kSoftErrorPayload, kSoftErrorSlot, kSoftErrorCapacity,
                                             entries(softErrors, fru, softErrorSlot))),
        recordPacket(orvane::RECORD_ECO_CURRENT, ecoPayload(fru)),
    };
    return fd;
}

qeld::Container containerOf(const SampleFru& fru) {
    qeld::Segment sd;
    sd.name = "SD";
    sd.length = kSdLength;
    sd.packets = {recordPacket(orvane::RECORD_MAN, manPayload(fru))};
    qeld::Section protectedSection;
    protectedSection.writeProtected = true;
    protectedSection.capacity = kProtectedCapacity;
    protectedSection.segments = {sd};
    qeld::Section writable;
    writable.capacity = kWritableCapacity;
    if (fru.writable == Writable::Outdated) writable.segments = {outdatedFd(fru)};
    qeld::Container container;
    container.sections = {protectedSection, writable};
    return container;
}

/* Moves a stored slot into a library structure: the history FRUs record
 * the same entries as the outdated ones, through the library's writers. */
FruInstallRec installRecord(const SampleFru& fru, unsigned n) {
    std::vector<uint8_t> slot = installSlot(fru, n);
    const unsigned char* p = slot.data();
    FruInstallRec rec{};
    rec.installWord1 = orvane::loadBE32(p);
    std::memcpy(rec.installBlock1, p + 4, 128);
    std::memcpy(rec.installBlock2, p + 132, 7);
    std::memcpy(rec.installBlock3, p + 139, 6);
    std::memcpy(rec.installBlock4, p + 145, 2);
    std::memcpy(rec.installBlock5, p + 147, 20);
    rec.installShort1 = orvane::loadBE16(p + 167);
    rec.installWord2 = orvane::loadBE32(p + 169);
    rec.installWord3 = orvane::loadBE32(p + 173);
    rec.installShort2 = orvane::loadBE16(p + 177);
    std::memcpy(rec.installBlock6, p + 179, 40);
    return rec;
}

FruPowerEventRec powerEventRecord(const SampleFru& fru, unsigned n) {
    std::vector<uint8_t> slot = powerEventSlot(fru, n);
    return FruPowerEventRec{orvane::loadBE32(slot.data()), slot[4]};
}

FruSoftErrRec softErrorRecord(const SampleFru& fru, unsigned n) {
    std::vector<uint8_t> slot = softErrorSlot(fru, n);
    FruSoftErrRec rec{};
    rec.softErrWord = orvane::loadBE32(slot.data());
    rec.softErrByte1 = slot[4];
    rec.softErrByte2 = slot[5];
    std::memcpy(rec.softErrBlock, slot.data() + 6, 10);
    return rec;
}

FruTemperatureRec temperatureRecord(const SampleFru& fru, uint8_t instance) {
    unsigned seed = seedOf(fru.ci) + instance;
    FruTemperatureRec rec{};
    rec.historyWord = manufactureTime(fru.ci) + 200 * kDay;
    rec.instance = instance;
    rec.historyByte1 = uint8_t(18 + seed % 5);  /* lowest */
    rec.historyByte2 = uint8_t(61 + seed % 17); /* highest */
    rec.historyByte3 = uint8_t(35 + seed % 9);  /* latest */
    for (size_t i = 0; i < sizeof rec.historyBlock; ++i) rec.historyBlock[i] = uint8_t((seed * 13 + i * 29) % 97);
    return rec;
}

/* Runs one library writer; on failure names it in context. */
class HistoryWriter {
public:
    HistoryWriter(Orvane& lib, const SampleFru& fru, std::string& context) : lib_(lib), fru_(fru), context_(context) {}

    template <class Operation>
    bool step(const char* what, Operation operation) {
        result_ = retryIfStale(lib_, fru_.ci, operation);
        if (result_ == FRU_SUCCESS) return true;
        context_ = std::string(what) + " on " + locationPath(lib_, fru_.ci) + " (" + addressName(fru_.ci) + ")";
        return false;
    }
    int result() const { return result_; }

private:
    Orvane& lib_;
    const SampleFru& fru_;
    std::string& context_;
    int result_ = FRU_SUCCESS;
};

int recordHistory(Orvane& lib, const SampleFru& fru, std::string& context) {
    ContainerInfo_t ci = fru.ci;
    unsigned seed = seedOf(ci);
    HistoryWriter writer(lib, fru, context);
    forgetCachedView(lib, ci);
    for (unsigned n = 0; n < 1 + seed % 2; ++n) {
        FruInstallRec rec = installRecord(fru, n);
        if (!writer.step("updateInstallationRec", [&] { return lib.updateInstallationRec(ci, &rec, sizeof rec, APPEND_ENTRY); }))
            return writer.result();
    }
    for (unsigned n = 0; n < 4 + seed % 5; ++n) {
        FruPowerEventRec rec = powerEventRecord(fru, n);
        if (!writer.step("updatePowerEventRec", [&] { return lib.updatePowerEventRec(ci, &rec, sizeof rec, APPEND_ENTRY); }))
            return writer.result();
    }
    for (unsigned n = 0; n < seed % 3; ++n) {
        FruSoftErrRec rec = softErrorRecord(fru, n);
        if (!writer.step("updateSoftErrRec", [&] { return lib.updateSoftErrRec(ci, &rec, sizeof rec, APPEND_ENTRY); }))
            return writer.result();
    }
    FruPowerSummaryRec summary{2400u + seed * 10u, 4u + seed % 5u, 0u, 600u + seed};
    if (!writer.step("updatePowerSummaryRec", [&] { return lib.updatePowerSummaryRec(ci, &summary, sizeof summary); }))
        return writer.result();
    for (int instance : standardTemperatureInstances(ci)) {
        FruTemperatureRec rec = temperatureRecord(fru, uint8_t(instance));
        if (!writer.step("updateTemperatureRec", [&] { return lib.updateTemperatureRec(ci, &rec, sizeof rec); }))
            return writer.result();
    }
    return FRU_SUCCESS;
}

/* Every address is one of the stand-in's chassis table. */
std::vector<SampleFru> sampleFrus() {
    using W = Writable;
    std::vector<SampleFru> frus = {
        {{0, 0, 0, 0}, "Centerplane, 13 expander slots", W::History},
        {{0, 1, 0, 0}, "Centerplane power distribution board", W::History},
    };
    const W fanTrays[] = {W::Empty, W::Outdated, W::Empty, W::History};
    for (uint8_t i = 0; i < 4; ++i) frus.push_back({{1, i, 0, 0}, "Fan tray, 4 x 120 mm fans", fanTrays[i]});
    const W supplies[] = {W::Outdated, W::History, W::Empty, W::Empty};
    for (uint8_t i = 0; i < 4; ++i) frus.push_back({{2, i, 0, 0}, "Power supply, 3000 W AC, 80 PLUS Titanium", supplies[i]});
    const W expanders[] = {W::History, W::Outdated, W::Empty, W::Empty};
    const W systemBoards[] = {W::Outdated, W::History, W::Outdated, W::Empty};
    const W ioBoards[] = {W::History, W::Outdated, W::Empty, W::Empty};
    for (uint8_t e = 0; e < 4; ++e) {
        frus.push_back({{4, e, 0, 0}, "Expander board", expanders[e]});
        frus.push_back({{8, e, 0, 0}, "System board, 4 processor sockets, 32 DIMM slots", systemBoards[e]});
        frus.push_back({{9, e, 0, 0}, "I/O board, 8 PCIe Gen5 slots", ioBoards[e]});
    }
    for (uint8_t e = 0; e < 2; ++e) {
        for (uint8_t p = 0; p < 4; ++p) {
            W writable = p == 0 ? W::History : (e == 0 && p == 1) ? W::Outdated : W::Empty;
            frus.push_back({{13, e, p, 0}, "Processor module, 64 cores, 2.4 GHz", writable});
        }
        for (uint8_t d = 0; d < 8; ++d) {
            W writable = d == 0 ? (e == 0 ? W::Outdated : W::History) : d == 1 ? W::History : W::Empty;
            frus.push_back({{14, e, d, 0}, "DIMM, 64 GB DDR5-4800 RDIMM", writable});
        }
    }
    return frus;
}

} // namespace

int createSampleChassis(Orvane& lib, SampleChassisSummary& summary, std::string& context) {
    SampleChassisSummary made;
    std::vector<SampleFru> frus = sampleFrus();
    for (const SampleFru& fru : frus) qeld::putContainer(addressWordOf(fru.ci), containerOf(fru));
    /* The daemon's control calls report nothing: an image that could not be
     * written is one the store does not hold. */
    if (qeld::containerAddresses().size() != frus.size()) {
        context = "writing the EEPROM images";
        return FRU_WRITE_FAILED;
    }
    for (const SampleFru& fru : frus) {
        ++made.frus;
        if (fru.writable == Writable::Empty) ++made.empty;
        if (fru.writable == Writable::Outdated) ++made.outdated;
        if (fru.writable != Writable::History) continue;
        ++made.withHistory;
        int result = recordHistory(lib, fru, context);
        if (result != FRU_SUCCESS) return result;
    }
    summary = made;
    return FRU_SUCCESS;
}
