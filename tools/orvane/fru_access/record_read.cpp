/*
 * Reads the records of one FRU into plain values, each beside its own result code, so one failure
 * does not stop the rest. readFruRecords drops the cached view first, then passes each library
 * getter to readRecord or readRing, which run it through retryIfStale and keep the data only on
 * success. Temperature histories are read once per instance, over the union of the standard
 * instances and those found in the container's packets.
 */
#include "record_read.h"

#include <algorithm>

#include "fru_name.h"
#include "shown_records.h"
#include "store.h"

namespace {

template <class Entry, class ReadAll>
RingRead<Entry> readRing(Orvane& lib, ContainerInfo_t ci, int capacity, ReadAll readAll) {
    RingRead<Entry> ring;
    std::vector<Entry> buffer(static_cast<size_t>(capacity));
    int count = capacity;
    ring.result = retryIfStale(lib, ci, [&] {
        // count is both the room offered and the number returned. It is reset within the operation
        // because a stale first attempt may have changed it, leaving the retry too little room.
        count = capacity;
        return readAll(buffer.data(), count);
    });
    // The buffer has full capacity, but just the first count entries were filled: with room for 10
    // and a count of 3, three are kept.
    if (ring.result == FRU_SUCCESS) ring.entries.assign(buffer.begin(), buffer.begin() + count);
    return ring;
}

template <class Record, class ReadOne>
RecordRead<Record> readRecord(Orvane& lib, ContainerInfo_t ci, ReadOne readOne) {
    RecordRead<Record> read;
    // The library writes into a scratch record, so a failed read leaves value zeroed rather than
    // half filled.
    Record scratch{};
    read.result = retryIfStale(lib, ci, [&] { return readOne(&scratch); });
    if (read.result == FRU_SUCCESS) read.value = scratch;
    return read;
}

std::vector<int> storedTemperatureInstances(Orvane& lib, ContainerInfo_t ci) {
    std::vector<int> instances;
    tag_cell_t temperatureTag{};
    const orvane::TagShape& tag = orvane::kRecords[orvane::RECORD_TEMPERATURE].tag;
    if (mk_tag(tag.type, tag.dense, tag.payloadLength, &temperatureTag) < 0) return instances;
    // A null packet list simply ends the loop, so the result is empty and temperatureInstances
    // falls back on the standard instances.
    for (const pktInfo* node = lib.getPackets(ci); node; node = node->next)
        if (tags_equal(node->packet.tag, temperatureTag)) instances.push_back(node->instance);
    return instances;
}

} // namespace

std::vector<int> temperatureInstances(Orvane& lib, ContainerInfo_t ci) {
    std::vector<int> instances = standardTemperatureInstances(ci);
    // The search covers instances already appended, so repeats among the stored ones are dropped
    // too. Standard 0 and 1 with stored 1, 7 and 7 give 0, 1, 7.
    for (int stored : storedTemperatureInstances(lib, ci))
        if (std::find(instances.begin(), instances.end(), stored) == instances.end()) instances.push_back(stored);
    std::sort(instances.begin(), instances.end());
    return instances;
}

FruRecords readFruRecords(Orvane& lib, ContainerInfo_t ci) {
    FruRecords records;
    records.ci = ci;
    records.path = locationPath(lib, ci);
    // Done before the probe and the record reads, so they start from the container as stored now
    // and not from an earlier view.
    forgetCachedView(lib, ci);
    bool present = false;
    records.probe = lib.hasContainer(ci, present);

    records.man = readRecord<man_rec>(lib, ci, [&](man_rec* rec) { return lib.getManRec(ci, rec, sizeof *rec); });
    records.installs = readRing<FruInstallRec>(lib, ci, catalogueEntry(orvane::RECORD_INSTALLATION).capacity, [&](FruInstallRec* recs, int& count) {
        return lib.getInstallationRecS(ci, recs, count);
    });
    records.powerEvents = readRing<FruPowerEventRec>(lib, ci, catalogueEntry(orvane::RECORD_POWER_EVENTS).capacity,
        [&](FruPowerEventRec* recs, int& count) { return lib.getPowerEventRecS(ci, recs, count); });
    records.softErrors = readRing<FruSoftErrRec>(lib, ci, catalogueEntry(orvane::RECORD_SOFT_ERRORS).capacity,
        [&](FruSoftErrRec* recs, int& count) { return lib.getSoftErrRecS(ci, recs, count); });
    records.powerSummary = readRecord<FruPowerSummaryRec>(lib, ci, [&](FruPowerSummaryRec* rec) {
        return lib.getPowerSummaryRec(ci, rec, sizeof *rec);
    });
    for (int instance : temperatureInstances(lib, ci)) {
        TemperatureRead temperature;
        temperature.instance = instance;
        temperature.read = readRecord<FruTemperatureRec>(lib, ci, [&](FruTemperatureRec* rec) {
            *rec = FruTemperatureRec{};
            // The instance is an input that selects the history to read. It is set again on each
            // attempt, since the failed one may have overwritten the record.
            rec->instance = uint8_t(instance);
            return lib.getTemperatureRec(ci, rec, sizeof *rec);
        });
        records.temperatures.push_back(temperature);
    }
    records.eco = readRecord<FruECOCurRec>(lib, ci, [&](FruECOCurRec* rec) {
        return lib.getECOCurRec(ci, rec, sizeof *rec);
    });
    return records;
}

int readNewestInstall(Orvane& lib, ContainerInfo_t ci, FruInstallRec& rec) {
    // The library fills rec directly, without the scratch copy of readRecord, so callers may use
    // it only when the result is FRU_SUCCESS. The same holds for the two readers below.
    return retryIfStale(lib, ci, [&] { return lib.getInstallationRec(ci, &rec, sizeof rec, -1); });
}

int readNewestPowerEvent(Orvane& lib, ContainerInfo_t ci, FruPowerEventRec& rec) {
    return retryIfStale(lib, ci, [&] { return lib.getPowerEventRec(ci, &rec, sizeof rec, -1); });
}

int readNewestSoftError(Orvane& lib, ContainerInfo_t ci, FruSoftErrRec& rec) {
    return retryIfStale(lib, ci, [&] { return lib.getSoftErrRec(ci, &rec, sizeof rec, -1); });
}
