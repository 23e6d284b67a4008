/*
 * serve_page_parts.h - what every page of `orvane serve` shares: its head
 * (viewport, styles with a light and a dark scheme), the landmarks around
 * its content, the "as of" line of the snapshot, and how a value, a time
 * or a byte block is shown. Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_PAGE_PARTS_H
#define ORVANE_TOOL_SERVE_PAGE_PARTS_H

#include <string>

#include <nlohmann/json.hpp>

#include "serve_snapshot.h"
#include "serve_times.h"
#include "shown_records.h"

/* "<!DOCTYPE html>...<body>", then nav (its links, may be empty) and the
 * opening of <main>. */
std::string pageOpen(const std::string& title, const std::string& nav = std::string());
/* "</main></body></html>" with the page's script, when given. */
std::string pageClose(const std::string& script = std::string());
/* "as of 2026-12-26T05:15:46Z (4 s ago)", or that the first snapshot is being taken. */
std::string asOfLine(const ServedChassis& chassis, WallTime now);
/* A number in decimal and hex (and, of a time, its UTC date and time), a
 * block as text or folded hex. */
std::string valueCell(const nlohmann::json& value, bool time = false);
/* Whether the field guide calls the member a time: the word of a ring
 * entry, which `add --now` sets to the current time in seconds since 1970. */
bool isTimeMember(const CatalogueEntry& record, const RecordField& field);
/* Text with its `quoted commands` as code, escaped. */
std::string proseHtml(const std::string& text);
/* A member name with a line-break chance before each inner capital, so
 * that a narrow column wraps "installBlock1" as "install Block1". */
std::string memberHeading(const char* member);

#endif
