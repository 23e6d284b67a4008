/*
 * Reads the records of one FRU into a FruRecords, each with its own result code. readFruRecords
 * drops the cached view, probes the container, then lets forEachRecord hand each member to
 * ReadInto, whose overloads pick the single, ring or temperature read by the member's type. The
 * library calls that fetch records run inside retryIfStale, so their lambdas must be fit to run
 * more than once.
 */
#include "record_read.h"

#include <algorithm>

#include "fru_name.h"
#include "shown_records.h"
#include "store.h"

namespace {

// Reads a whole ring through a buffer of capacity entries. count goes in as the room available and
// comes back as the number read; entries stays empty unless the read succeeds.
template <class Entry, class ReadAll>
RingRead<Entry> readRing(Orvane& lib, ContainerInfo_t ci, int capacity, ReadAll readAll) {
    RingRead<Entry> ring;
    std::vector<Entry> buffer(static_cast<size_t>(capacity));
    int count = capacity;
    ring.result = retryIfStale(lib, ci, [&] {
        // Reset on each try, since the call before may have changed it: a first try that left 0
        // would offer the second no room.
        count = capacity;
        return readAll(buffer.data(), count);
    });
    if (ring.result == FRU_SUCCESS) ring.entries.assign(buffer.begin(), buffer.begin() + count);
    return ring;
}

template <class Record, class ReadOne>
RecordRead<Record> readRecord(Orvane& lib, ContainerInfo_t ci, ReadOne readOne) {
    RecordRead<Record> read;
    // Read into a scratch record so that a failed call that filled part of it leaves read.value
    // zeroed.
    Record scratch{};
    read.result = retryIfStale(lib, ci, [&] { return readOne(&scratch); });
    if (read.result == FRU_SUCCESS) read.value = scratch;
    return read;
}

// Takes instances from the container's packet list, keeping those whose tag equals the catalogue's
// temperature tag. The result follows list order and may hold duplicates, which
// temperatureInstances drops; it is empty if the tag cannot be built.
std::vector<int> storedTemperatureInstances(Orvane& lib, ContainerInfo_t ci) {
    std::vector<int> instances;
    tag_cell_t temperatureTag{};
    const orvane::TagShape& tag = orvane::kRecords[orvane::RECORD_TEMPERATURE].tag;
    if (mk_tag(tag.type, tag.dense, tag.payloadLength, &temperatureTag) < 0) return instances;
    for (const pktInfo* node = lib.getPackets(ci); node; node = node->next)
        if (tags_equal(node->packet.tag, temperatureTag)) instances.push_back(node->instance);
    return instances;
}

/* The library's call that reads each record, by its type: a record's one
 * tie to the typed interface. */
int readOne(Orvane& lib, ContainerInfo_t ci, man_rec* rec) { return lib.getManRec(ci, rec, sizeof *rec); }
int readOne(Orvane& lib, ContainerInfo_t ci, FruPowerSummaryRec* rec) { return lib.getPowerSummaryRec(ci, rec, sizeof *rec); }
int readOne(Orvane& lib, ContainerInfo_t ci, FruECOCurRec* rec) { return lib.getECOCurRec(ci, rec, sizeof *rec); }
int readAll(Orvane& lib, ContainerInfo_t ci, FruInstallRec* recs, int& count) { return lib.getInstallationRecS(ci, recs, count); }
int readAll(Orvane& lib, ContainerInfo_t ci, FruPowerEventRec* recs, int& count) { return lib.getPowerEventRecS(ci, recs, count); }
int readAll(Orvane& lib, ContainerInfo_t ci, FruSoftErrRec* recs, int& count) { return lib.getSoftErrRecS(ci, recs, count); }

std::vector<TemperatureRead> readTemperatures(Orvane& lib, ContainerInfo_t ci) {
    std::vector<TemperatureRead> temperatures;
    for (int instance : temperatureInstances(lib, ci)) {
        TemperatureRead temperature;
        temperature.instance = instance;
        temperature.read = readRecord<FruTemperatureRec>(lib, ci, [&](FruTemperatureRec* rec) {
            *rec = FruTemperatureRec{};
            rec->instance = uint8_t(instance);
            return lib.getTemperatureRec(ci, rec, sizeof *rec);
        });
        temperatures.push_back(temperature);
    }
    return temperatures;
}

/* Reads each record into its place in FruRecords, by the shape of its read. */
struct ReadInto {
    // A new RecordRead member of FruRecords needs a readOne overload above, a new RingRead member
    // a readAll overload; without it this does not compile.
    Orvane& lib;
    ContainerInfo_t ci;
    template <class Record>
    void operator()(orvane::RecordName, RecordRead<Record>& read) const {
        read = readRecord<Record>(lib, ci, [this](Record* rec) { return readOne(lib, ci, rec); });
    }
    template <class Entry>
    void operator()(orvane::RecordName name, RingRead<Entry>& ring) const {
        ring = readRing<Entry>(lib, ci, catalogueEntry(name).capacity,
                               [this](Entry* recs, int& count) { return readAll(lib, ci, recs, count); });
    }
    void operator()(orvane::RecordName, std::vector<TemperatureRead>& temperatures) const {
        temperatures = readTemperatures(lib, ci);
    }
};

} // namespace

// Merges without duplicates and sorts: standard instances 0 and 1 with stored 3 and 1 give 0, 1,
// 3.
std::vector<int> temperatureInstances(Orvane& lib, ContainerInfo_t ci) {
    std::vector<int> instances = standardTemperatureInstances(ci);
    for (int stored : storedTemperatureInstances(lib, ci))
        if (std::find(instances.begin(), instances.end(), stored) == instances.end()) instances.push_back(stored);
    std::sort(instances.begin(), instances.end());
    return instances;
}

FruRecords readFruRecords(Orvane& lib, ContainerInfo_t ci) {
    FruRecords records;
    records.ci = ci;
    records.path = locationPath(lib, ci);
    // Dropped before the probe and the reads, so that they do not start from an older cached view.
    forgetCachedView(lib, ci);
    bool present = false;
    // Only the result code is kept. A failed probe does not stop the reads below, which report
    // their own results.
    records.probe = lib.hasContainer(ci, present);
    forEachRecord(records, ReadInto{lib, ci});
    return records;
}

// Index -1 asks for the newest entry instead of a fixed position. Use rec only when the result is
// FRU_SUCCESS.
int readNewestInstall(Orvane& lib, ContainerInfo_t ci, FruInstallRec& rec) {
    return retryIfStale(lib, ci, [&] { return lib.getInstallationRec(ci, &rec, sizeof rec, -1); });
}

int readNewestPowerEvent(Orvane& lib, ContainerInfo_t ci, FruPowerEventRec& rec) {
    return retryIfStale(lib, ci, [&] { return lib.getPowerEventRec(ci, &rec, sizeof rec, -1); });
}

int readNewestSoftError(Orvane& lib, ContainerInfo_t ci, FruSoftErrRec& rec) {
    return retryIfStale(lib, ci, [&] { return lib.getSoftErrRec(ci, &rec, sizeof rec, -1); });
}
