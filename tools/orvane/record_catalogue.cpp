/*
 * Fixed tables tell the other code which records there are, how each is shaped and where a FRU
 * keeps it. recordsKeptFor joins the catalogue's entries with the segments and temperature
 * instances that follow from a FRU's address.
 */
#include "record_catalogue.h"

#include <cstring>

namespace {

/* Ring capacities of the stored formats. */
constexpr int kInstallEntries = 5, kPowerEventEntries = 50, kSoftErrorEntries = 20;

} // namespace

const std::vector<CatalogueEntry>& recordCatalogue() {
    static const std::vector<CatalogueEntry> catalogue = {
        {"ManR", "Manufacturing record", RecordShape::Plain, 0, &kManFields},
        {"InstallationR", "Installation history", RecordShape::Ring, kInstallEntries, &kInstallFields},
        {"Power_EventsR", "Power events", RecordShape::Ring, kPowerEventEntries, &kPowerEventFields},
        {"Soft_ErrorsR", "Soft errors", RecordShape::Ring, kSoftErrorEntries, &kSoftErrorFields},
        {"Power_SummaryR", "Power summary", RecordShape::Plain, 0, &kPowerSummaryFields},
        {"Temperature_HistoryR", "Temperature history", RecordShape::Temperature, 0, &kTemperatureFields},
        {"ECO_CurrentR", "ECO record", RecordShape::Plain, 0, &kEcoFields},
    };
    return catalogue;
}

// An unknown name gives the first entry, ManR, so the reference is valid for any string.
const CatalogueEntry& catalogueEntry(const char* name) {
    for (const CatalogueEntry& entry : recordCatalogue())
        if (std::strcmp(entry.name, name) == 0) return entry;
    return recordCatalogue().front();
}

std::vector<int> standardTemperatureInstances(ContainerInfo_t ci) {
    if (ci.kind == 8) return {0, 1, 2, 3, 4};
    if (ci.kind == 9) return {0, 1, 2};
    return {0};
}

// The entries are pointers into the static catalogue, so they outlive the returned vector. Address
// kind 0, index1 1 moves power events, power summary and temperature to "FE"; kind 8 has five
// temperature instances and so names "TH, CB".
std::vector<KeptRecord> recordsKeptFor(ContainerInfo_t ci) {
    /* The second centre plane record set lives in "FE". */
    const bool second = ci.kind == 0 && ci.index1 == 1;
    std::vector<int> instances = standardTemperatureInstances(ci);
    std::string temperatureSegments = second ? "FE" : instances.size() > 1 ? "TH, CB" : "TH";
    return {
        {&catalogueEntry("ManR"), "SD", {}},
        {&catalogueEntry("InstallationR"), "FD", {}},
        {&catalogueEntry("Power_EventsR"), second ? "FE" : "PE", {}},
        {&catalogueEntry("Soft_ErrorsR"), "FD", {}},
        {&catalogueEntry("Power_SummaryR"), second ? "FE" : "PS", {}},
        {&catalogueEntry("Temperature_HistoryR"), temperatureSegments, instances},
        {&catalogueEntry("ECO_CurrentR"), "FD", {}},
    };
}
