/*
 * journal_record_format.h - a record a migration journal holds, shown as
 * `show` shows it: its members decoded as the library would read them
 * (a ring's entries oldest first), a time beside its number; a packet that
 * is no record, or a ring the library would refuse, as its bytes.
 * Pure functions over the journal's copy; single-threaded like the tool.
 */
#ifndef ORVANE_TOOL_JOURNAL_RECORD_FORMAT_H
#define ORVANE_TOOL_JOURNAL_RECORD_FORMAT_H

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

/* The record's lines, each prefixed by indent. */
void printJournalRecord(std::ostream& out, const std::string& record, const std::vector<uint8_t>& payload,
                        const std::string& indent);
/* {"entries": [...]} for a ring, {"record": {...}} else, as show's JSON has
 * them; null when it does not decode. */
nlohmann::json journalRecordJson(const std::string& record, const std::vector<uint8_t>& payload);

#endif
