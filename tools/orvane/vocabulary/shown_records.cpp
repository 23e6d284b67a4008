/*
 * Joins the tool's titles and shapes to the library's record facts, and works out where a FRU kind
 * keeps each record. The catalogue is built once, and the other functions hand out references or
 * pointers into it, which stay valid because it is never changed afterwards. The list for a FRU
 * kind is put together anew on each call, in the same order as the catalogue.
 */
#include "shown_records.h"

#include <cstring>

namespace {

int capacityOf(orvane::RecordName record) {
    return int(orvane::kRecords[record].capacity);
}

std::string segmentOf(ContainerInfo_t ci, orvane::RecordName record, int instance) {
    const char* segment = orvane::recordSegment(ci, record, instance);
    return segment ? segment : "FD"; /* "ECO_CurrentR" is read from any segment; the layout keeps it in "FD" */
}

} // namespace

const std::vector<CatalogueEntry>& recordCatalogue() {
    using namespace orvane;
    // Built on the first call. It stores only the addresses of the field tables, so building it
    // does not read their rows.
    static const std::vector<CatalogueEntry> catalogue = {
        {kRecords[RECORD_MAN].name, "Manufacturing record", RecordShape::Plain, 0, &kManFields},
        {kRecords[RECORD_INSTALLATION].name, "Installation history", RecordShape::Ring, capacityOf(RECORD_INSTALLATION),
         &kInstallFields},
        {kRecords[RECORD_POWER_EVENTS].name, "Power events", RecordShape::Ring, capacityOf(RECORD_POWER_EVENTS),
         &kPowerEventFields},
        {kRecords[RECORD_SOFT_ERRORS].name, "Soft errors", RecordShape::Ring, capacityOf(RECORD_SOFT_ERRORS),
         &kSoftErrorFields},
        {kRecords[RECORD_POWER_SUMMARY].name, "Power summary", RecordShape::Plain, 0, &kPowerSummaryFields},
        {kRecords[RECORD_TEMPERATURE].name, "Temperature history", RecordShape::Temperature, 0, &kTemperatureFields},
        {kRecords[RECORD_ECO_CURRENT].name, "ECO record", RecordShape::Plain, 0, &kEcoFields},
    };
    return catalogue;
}

const CatalogueEntry& catalogueEntry(const char* name) {
    for (const CatalogueEntry& entry : recordCatalogue())
        if (std::strcmp(entry.name, name) == 0) return entry;
    // A name that matches no entry gives the first one, the manufacturing record, so a caller
    // cannot tell a miss from the result alone.
    return recordCatalogue().front();
}

const CatalogueEntry& catalogueEntry(orvane::RecordName record) {
    return catalogueEntry(orvane::kRecords[record].name);
}

std::vector<int> standardTemperatureInstances(ContainerInfo_t ci) {
    std::vector<int> instances;
    // A slot counts only if it holds temperature history and has a home segment for this ci.
    // Instances come out in slot order, which recordsKeptFor relies on when it takes the last one.
    for (int slot = 0; slot < orvane::kStandardPackets; ++slot)
        if (orvane::isTemperatureSlot(slot) && orvane::homeSegmentOf(ci, slot) >= 0)
            instances.push_back(orvane::kStandardPacketFacts[slot].instance);
    return instances;
}

std::vector<KeptRecord> recordsKeptFor(ContainerInfo_t ci) {
    using namespace orvane;
    std::vector<int> instances = standardTemperatureInstances(ci);
    std::string temperatureSegments = segmentOf(ci, RECORD_TEMPERATURE, 0);
    // With several instances the text names the segment of instance 0 and that of the last
    // instance, joined by a comma; with one or none it names just the first.
    if (instances.size() > 1) temperatureSegments += ", " + segmentOf(ci, RECORD_TEMPERATURE, instances.back());
    return {
        {&catalogueEntry(RECORD_MAN), segmentOf(ci, RECORD_MAN, 0), {}},
        {&catalogueEntry(RECORD_INSTALLATION), segmentOf(ci, RECORD_INSTALLATION, 0), {}},
        {&catalogueEntry(RECORD_POWER_EVENTS), segmentOf(ci, RECORD_POWER_EVENTS, 0), {}},
        {&catalogueEntry(RECORD_SOFT_ERRORS), segmentOf(ci, RECORD_SOFT_ERRORS, 0), {}},
        {&catalogueEntry(RECORD_POWER_SUMMARY), segmentOf(ci, RECORD_POWER_SUMMARY, 0), {}},
        {&catalogueEntry(RECORD_TEMPERATURE), temperatureSegments, instances},
        {&catalogueEntry(RECORD_ECO_CURRENT), segmentOf(ci, RECORD_ECO_CURRENT, 0), {}},
    };
}
