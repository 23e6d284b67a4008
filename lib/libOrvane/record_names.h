/*
 * record_names.h - the records the packet index knows, by number: the
 * entries of its record-name table, in the table's order. The record
 * operations name their packet by number, so that the cached lookup makes
 * no string comparison; getPacketHandle maps a record name onto the same
 * numbers.
 */
#ifndef ORVANE_RECORD_NAMES_H
#define ORVANE_RECORD_NAMES_H

namespace orvane {

enum RecordName : int {
    RECORD_MAN = 0,          /* "ManR" */
    RECORD_INSTALLATION,     /* "InstallationR" */
    RECORD_POWER_EVENTS,     /* "Power_EventsR" */
    RECORD_POWER_SUMMARY,    /* "Power_SummaryR" */
    RECORD_TEMPERATURE,      /* "Temperature_HistoryR" */
    RECORD_SOFT_ERRORS,      /* "Soft_ErrorsR" */
    RECORD_ECO_CURRENT,      /* "ECO_CurrentR" */
    RECORD_NAMES             /* the number of records */
};

} // namespace orvane

#endif
