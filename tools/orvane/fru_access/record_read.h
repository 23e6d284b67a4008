/*
 * record_read.h - every record of one FRU, read through the library's public
 * operations. Each record carries its own result, so that a missing or bad
 * record does not hide the others. Single-threaded.
 */
#ifndef ORVANE_TOOL_RECORD_READ_H
#define ORVANE_TOOL_RECORD_READ_H

#include <string>
#include <vector>

#include "Orvane.h"
#include "record_catalogue.h" /* the library's */

template <class Record>
struct RecordRead {
    int result = FRU_PACKET_NOT_FOUND;
    Record value{};
};

/* The entries of a ring record, oldest first. */
template <class Entry>
struct RingRead {
    int result = FRU_PACKET_NOT_FOUND;
    std::vector<Entry> entries;
};

struct TemperatureRead {
    int instance = 0;
    RecordRead<FruTemperatureRec> read;
};

struct FruRecords {
    ContainerInfo_t ci{};
    std::string path;
    int probe = FRU_PACKET_NOT_FOUND; /* hasContainer's result */
    RecordRead<man_rec> man;
    RingRead<FruInstallRec> installs;
    RingRead<FruPowerEventRec> powerEvents;
    RingRead<FruSoftErrRec> softErrors;
    RecordRead<FruPowerSummaryRec> powerSummary;
    std::vector<TemperatureRead> temperatures;
    RecordRead<FruECOCurRec> eco;
};

FruRecords readFruRecords(Orvane& lib, ContainerInfo_t ci);

/* Each record of a FRU's reads with the library's number, in the order
 * they are read and show prints them: the one list of FruRecords' members,
 * which the reading, the text, the JSON and the failure reports walk.
 * visit(name, read) is given a RecordRead, a RingRead, or the temperature
 * instances (const when records is). */
template <class Records, class Visit>
void forEachRecord(Records& records, Visit&& visit) {
    using namespace orvane;
    visit(RECORD_MAN, records.man);
    visit(RECORD_INSTALLATION, records.installs);
    visit(RECORD_POWER_EVENTS, records.powerEvents);
    visit(RECORD_SOFT_ERRORS, records.softErrors);
    visit(RECORD_POWER_SUMMARY, records.powerSummary);
    visit(RECORD_TEMPERATURE, records.temperatures);
    visit(RECORD_ECO_CURRENT, records.eco);
}

/* The temperature history instances to show: those the standard layout of
 * ci's kind holds, and any other the container's packets carry. */
std::vector<int> temperatureInstances(Orvane& lib, ContainerInfo_t ci);

/* The ring entry that --replace-last starts from. */
int readNewestInstall(Orvane& lib, ContainerInfo_t ci, FruInstallRec& rec);
int readNewestPowerEvent(Orvane& lib, ContainerInfo_t ci, FruPowerEventRec& rec);
int readNewestSoftError(Orvane& lib, ContainerInfo_t ci, FruSoftErrRec& rec);

#endif
