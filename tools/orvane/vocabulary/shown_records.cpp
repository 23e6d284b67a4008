#include "shown_records.h"

#include <cstring>

namespace {

/* What the tool adds to the library's catalogue: the order `show` prints
 * the records in, and the title it heads each with. */
struct ShownRecord {
    orvane::RecordName record;
    const char* title;
};

constexpr ShownRecord kShownRecords[] = {
    {orvane::RECORD_MAN, "Manufacturing record"},   {orvane::RECORD_INSTALLATION, "Installation history"},
    {orvane::RECORD_POWER_EVENTS, "Power events"},  {orvane::RECORD_SOFT_ERRORS, "Soft errors"},
    {orvane::RECORD_POWER_SUMMARY, "Power summary"}, {orvane::RECORD_TEMPERATURE, "Temperature history"},
    {orvane::RECORD_ECO_CURRENT, "ECO record"},
};
static_assert(sizeof kShownRecords / sizeof kShownRecords[0] == orvane::RECORD_NAMES, "show prints every record");

/* A ring by the catalogue; the temperature history is the one record with
 * instances. */
RecordShape shapeOf(orvane::RecordName record) {
    if (record == orvane::RECORD_TEMPERATURE) return RecordShape::Temperature;
    return orvane::kRecords[record].ringKind != orvane::kNoRing ? RecordShape::Ring : RecordShape::Plain;
}

std::string segmentOf(ContainerInfo_t ci, orvane::RecordName record, int instance) {
    const char* segment = orvane::recordSegment(ci, record, instance);
    return segment ? segment : "FD"; /* "ECO_CurrentR" is read from any segment; the layout keeps it in "FD" */
}

} // namespace

const std::vector<CatalogueEntry>& recordCatalogue() {
    static const std::vector<CatalogueEntry> catalogue = [] {
        std::vector<CatalogueEntry> entries;
        for (const ShownRecord& shown : kShownRecords) {
            const orvane::RecordFacts& facts = orvane::kRecords[shown.record];
            entries.push_back({facts.name, shown.title, shapeOf(shown.record), int(facts.capacity),
                               &recordFields(shown.record)});
        }
        return entries;
    }();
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
    std::vector<KeptRecord> kept;
    for (const ShownRecord& shown : kShownRecords) {
        if (shapeOf(shown.record) != RecordShape::Temperature) {
            kept.push_back({&catalogueEntry(shown.record), segmentOf(ci, shown.record, 0), {}});
            continue;
        }
        std::vector<int> instances = standardTemperatureInstances(ci);
        std::string segments = segmentOf(ci, shown.record, 0);
        if (instances.size() > 1) segments += ", " + segmentOf(ci, shown.record, instances.back());
        kept.push_back({&catalogueEntry(shown.record), segments, instances});
    }
    return kept;
}
