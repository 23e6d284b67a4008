/*
 * A demonstration chassis is built in two passes over the list from sampleFrus. The first puts an
 * EEPROM image for every FRU into the store through the control calls: a manufacturing record, and
 * for some FRUs an old "FD" already filled with packets. The second sends records through the
 * library's own writers to the FRUs marked History, which needs their images in place. Values are
 * computed from the FRU's address and fixed constants, without clock or random numbers, so each
 * run gives the same records. The first failure ends the work and is named in context.
 */
#include "sample_chassis.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <vector>

#include "record_catalogue.h"
#include "record_payloads.h"
#include "fru_name.h"
#include "qeld_control.h"
#include "result_codes.h"
#include "shown_records.h"
#include "store.h"

namespace {

// Decides how the writable section starts: Empty and History have no segments in the image,
// Outdated has a prepared "FD". Only History is written to afterwards.
enum class Writable { Empty, Outdated, History };

struct SampleFru {
    ContainerInfo_t ci;
    const char* description;
    Writable writable;
};

using orvane::kRecords;

/* A stored packet of a record, its tag from the catalogue. */
qeld::Packet recordPacket(orvane::RecordName record, std::vector<uint8_t> payload) {
    const orvane::TagShape& tag = kRecords[record].tag;
    return qeld::makePacket(tag.type, tag.dense, std::move(payload));
}
constexpr uint32_t kOutdatedFdLength = 2000;
// The segments must fit their sections: "SD" takes 256 of the 512 protected bytes, the outdated
// "FD" 2000 of the 4096 writable ones.
constexpr uint32_t kProtectedCapacity = 512, kWritableCapacity = 4096, kSdLength = 256;
constexpr uint32_t kFirstManufactureTime = 1684108800; /* 2023-05-15 */
constexpr uint32_t kDay = 86400;

/* A text member: cut, or padded with NUL bytes, to its block. */
template <size_t N>
void putText(unsigned char (&block)[N], const std::string& value) {
    // Clearing first supplies the padding. Text of N bytes or more fills the block and leaves no
    // NUL at its end.
    std::memset(block, 0, N);
    std::memcpy(block, value.data(), value.size() < N ? value.size() : N);
}

/* A record's stored payload, as the library's encoder builds it. */
template <class Rec>
std::vector<uint8_t> encoded(orvane::RecordName record, const std::vector<Rec>& recs) {
    std::vector<uint8_t> payload(orvane::payloadSize(record));
    // The payload is sized for the whole record, even for a ring given fewer entries than it can
    // hold. A refusal by the encoder can only come from the values built here, so it is thrown and
    // not returned as a result.
    if (orvaneEncodeRecord(record, recs.data(), sizeof(Rec), int(recs.size()), payload.data(), unsigned(payload.size())) !=
        FRU_SUCCESS)
        throw std::logic_error("sample record not encodable");
    return payload;
}

/* A small deterministic spread of values per FRU. */
unsigned seedOf(ContainerInfo_t ci) {
    // Kind 8, index1 1, index2 0 gives 296 + 11 + 0 = 307.
    return unsigned(ci.kind) * 37u + unsigned(ci.index1) * 11u + unsigned(ci.index2) * 5u;
}

std::string dateText(uint32_t seconds, const char* format) {
    std::time_t time = std::time_t(seconds);
    std::tm utc{};
    // UTC keeps the text the same whatever time zone the machine is set to.
    gmtime_r(&time, &utc);
    char text[32] = {};
    std::strftime(text, sizeof text, format, &utc);
    return text;
}

std::string partNumber(ContainerInfo_t ci) {
    char text[16];
    // Kind 13 with index2 2 gives "3701302". index1 plays no part, so modules at the same place on
    // different boards share a part number.
    std::snprintf(text, sizeof text, "370%02u%02u", unsigned(ci.kind), unsigned(ci.index2 % 100));
    return text;
}

std::string serialNumber(ContainerInfo_t ci, uint32_t made) {
    char text[24];
    // Kind 2 with both indexes 0 has seed 74: year and week give "2330", the address "020000", and
    // 74 * 7 = 518 masked to a byte gives "06", together "OS233002000006".
    std::snprintf(text, sizeof text, "OS%s%02X%02X%02X%02X", dateText(made, "%y%W").c_str(), unsigned(ci.kind),
                  unsigned(ci.index1), unsigned(ci.index2), (seedOf(ci) * 7u) & 0xFFu);
    return text;
}

uint32_t manufactureTime(ContainerInfo_t ci) {
    // Spreads the FRUs over 90 days; seed 307 falls 37 days after the first.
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
    // Taken once and used for the time word, the date text and the serial number, so that the
    // three agree.
    uint32_t made = manufactureTime(fru.ci);
    man_rec rec{};
    rec.manWord = made;
    putText(rec.manBlock1, fru.description);
    putText(rec.manBlock2, "Orvane Systems, Penang plant 2");
    putText(rec.manBlock3, partNumber(fru.ci));
    putText(rec.manBlock4, dateText(made, "%y%m%d"));
    rec.manShort1 = uint16_t(3 + seedOf(fru.ci) % 4);
    rec.manShort2 = 1;
    rec.manShort3 = ratedWatts(fru.ci);
    putText(rec.manBlock5, serialNumber(fru.ci, made));
    return encoded(orvane::RECORD_MAN, std::vector<man_rec>{rec});
}

/* A ring payload after appending entries in order, by the ring's own
 * rule: the oldest entry makes way once the ring is full, each entry in
 * slot (its number mod capacity). */
template <class Rec>
std::vector<uint8_t> ringPayload(orvane::RecordName record, const std::vector<Rec>& all) {
    // Six entries in a ring of capacity 5 keep numbers 1 to 5: entries 1 to 4 go to slots 1 to 4
    // and entry 5 to slot 0. First becomes 6 % 5 = 1 and last 5 % 5 = 0, so reading from first
    // gives 1, 2, 3, 4, 5.
    const size_t capacity = kRecords[record].capacity, n = all.size();
    const size_t kept = n < capacity ? n : capacity;
    std::vector<Rec> slots(kept);
    for (size_t k = n - kept; k < n; ++k) slots[k % capacity] = all[k];
    std::vector<uint8_t> payload = encoded(record, slots);
    // Without entries there is no last one, and n - 1 would wrap round, so the encoder's control
    // block is left as it is.
    if (n > 0) {
        payload[0] = uint8_t(n > capacity ? n % capacity : 0); /* first */
        payload[1] = uint8_t((n - 1) % capacity);              /* last */
    }
    return payload;
}

/* The entries of a FRU's history: stored in an outdated "FD" as they
 * are, recorded on the other history FRUs through the library's writers. */
FruInstallRec installRecord(const SampleFru& fru, unsigned n) {
    // Entry 0 falls 20 days after manufacture, entry 1 after 65, so the entries of a FRU run
    // forward in time.
    uint32_t installed = manufactureTime(fru.ci) + (20 + 45 * n) * kDay;
    FruInstallRec rec{};
    rec.installWord1 = installed;
    putText(rec.installBlock1, "Installed by field service, ticket CS-" + std::to_string(40210 + seedOf(fru.ci) + n));
    putText(rec.installBlock2, partNumber(fru.ci));
    putText(rec.installBlock3, dateText(installed, "%y%m%d"));
    putText(rec.installBlock4, "R" + std::to_string(n + 1));
    putText(rec.installBlock5, "CHS-2318-0042");
    rec.installShort1 = fru.ci.index1;
    rec.installWord2 = 120 * n;
    rec.installWord3 = 0x00020100u + n;
    rec.installShort2 = uint16_t(n == 0 ? 1 : 2);
    putText(rec.installBlock6, n % 2 ? "tech A. Lindqvist, site PEN2" : "tech J. Okafor, site PEN2");
    return rec;
}

FruPowerEventRec powerEventRecord(const SampleFru& fru, unsigned n) {
    // Events start 30 days after manufacture, each 3 days and 613 seconds after the one before,
    // and alternate between the byte values 1 and 2.
    return FruPowerEventRec{manufactureTime(fru.ci) + 30 * kDay + n * 3 * kDay + n * 613, uint8_t(n % 2 ? 2 : 1)};
}

FruSoftErrRec softErrorRecord(const SampleFru& fru, unsigned n) {
    FruSoftErrRec rec{};
    rec.softErrWord = manufactureTime(fru.ci) + 60 * kDay + n * 9 * kDay;
    rec.softErrByte1 = uint8_t(1 + n % 3);
    rec.softErrByte2 = uint8_t(1 + n);
    putText(rec.softErrBlock, "bank " + std::to_string(n % 4));
    return rec;
}

std::vector<uint8_t> ecoPayload(const SampleFru& fru) {
    FruECOCurRec rec{};
    // The word and the text below use the same sum, so the number is the same in both.
    rec.ecoWord = 4021 + seedOf(fru.ci) % 7;
    putText(rec.ecoBlock, "ECO-" + std::to_string(4021 + seedOf(fru.ci) % 7));
    rec.ecoShort1 = 3;
    rec.ecoShort2 = 0;
    return encoded(orvane::RECORD_ECO_CURRENT, std::vector<FruECOCurRec>{rec});
}

template <class Make>
auto entries(unsigned count, const SampleFru& fru, Make make) {
    // The element type is whatever make returns; the call inside decltype is not executed.
    std::vector<decltype(make(fru, 0u))> all;
    for (unsigned n = 0; n < count; ++n) all.push_back(make(fru, n));
    return all;
}

/* An "FD" of an older, shorter layout holding every record it had then. */
qeld::Segment outdatedFd(const SampleFru& fru) {
    unsigned seed = seedOf(fru.ci);
    // Seed 74 gives 2 + 4 = 6 installations, one more than the ring holds. Seed 48 gives 53 + 3 =
    // 56 power events, of which the ring keeps the last 50.
    unsigned installs = 2 + seed % 5;                                      /* 6: a wrapped ring */
    unsigned events = seed % 3 == 0 ? 53 + seed % 5 : 3 + (seed * 7) % 9; /* beyond 50: wrapped */
    unsigned softErrors = 1 + seed % 3;
    qeld::Segment fd;
    fd.name = "FD";
    fd.length = kOutdatedFdLength;
    fd.packets = {
        recordPacket(orvane::RECORD_INSTALLATION,
                     ringPayload(orvane::RECORD_INSTALLATION, entries(installs, fru, installRecord))),
        recordPacket(orvane::RECORD_POWER_EVENTS,
                     ringPayload(orvane::RECORD_POWER_EVENTS, entries(events, fru, powerEventRecord))),
        recordPacket(orvane::RECORD_SOFT_ERRORS,
                     ringPayload(orvane::RECORD_SOFT_ERRORS, entries(softErrors, fru, softErrorRecord))),
        recordPacket(orvane::RECORD_ECO_CURRENT, ecoPayload(fru)),
    };
    return fd;
}

// The manufacturing record goes into the write-protected section as part of the image, and
// recordHistory does not touch it later.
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

FruTemperatureRec temperatureRecord(const SampleFru& fru, uint8_t instance) {
    // Adding the instance makes the histories of one FRU differ. The ranges do not overlap: lowest
    // is 18 to 22, latest 35 to 43, highest 61 to 77, so the latest reading lies between the other
    // two.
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
    // Keeps references only, so the library, the FRU and the context string must outlive the
    // writer.
    HistoryWriter(Orvane& lib, const SampleFru& fru, std::string& context) : lib_(lib), fru_(fru), context_(context) {}

    template <class Operation>
    bool step(const char* what, Operation operation) {
        // The operation may be run more than once, so it must be repeatable; the lambdas passed in
        // send an unchanged record each time. After false the caller ends with result(), and
        // context is written only then.
        result_ = retryIfStale(lib_, fru_.ci, operation);
        if (result_ == FRU_SUCCESS) return true;
        context_ = std::string(what) + " on " + fruLabel(lib_, fru_.ci);
        return false;
    }
    int result() const { return result_; }

private:
    Orvane& lib_;
    const SampleFru& fru_;
    std::string& context_;
    int result_ = FRU_SUCCESS;
};

// Entries are appended in ascending n, so the newest is the last one written. A failure returns at
// once and leaves the records already written in the store.
int recordHistory(Orvane& lib, const SampleFru& fru, std::string& context) {
    ContainerInfo_t ci = fru.ci;
    unsigned seed = seedOf(ci);
    HistoryWriter writer(lib, fru, context);
    // The image was stored by control calls and not through lib, so a view it may hold from before
    // is dropped ahead of the first update.
    forgetCachedView(lib, ci);
    // A FRU gets 1 or 2 installations, 4 to 8 power events and 0 to 2 soft errors, well within the
    // rings' capacities; wrapped rings come only from outdatedFd.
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
    // One record per standard instance: five for a FRU of kind 8, three for kind 9, one for the
    // others.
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
    // The lists below give 46 FRUs: 12 with History, 8 Outdated and 26 Empty. Centre plane boards
    // come first, then fan trays, power supplies, the boards of four expanders, and the modules of
    // the first two.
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
    // Counted in a local and handed over only at the end, so on failure the caller's summary is
    // unchanged.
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
        // On failure recordHistory has already put the writer's name and the FRU into context.
        int result = recordHistory(lib, fru, context);
        if (result != FRU_SUCCESS) return result;
    }
    summary = made;
    return FRU_SUCCESS;
}
