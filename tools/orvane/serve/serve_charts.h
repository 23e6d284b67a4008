/*
 * serve_charts.h - the history charts of a FRU page, drawn by the server as
 * inline SVG (no script, no external resource) that scales to the page's
 * width. Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_CHARTS_H
#define ORVANE_TOOL_SERVE_CHARTS_H

#include <string>
#include <vector>

#include "Orvane.h"
#include "record_read.h"

/* The power events on a time line: eventWord as seconds since 1970, a lane
 * and colour per eventByte (with a legend), a labelled time axis. Events
 * far outside the others (a zero word, say) do not stretch the axis: they
 * are counted at its ends instead. Null events: an empty string. */
std::string powerEventTimeline(const std::vector<FruPowerEventRec>& events);

/* Every temperature history instance of a FRU that holds data as one
 * labelled series over the bytes of its history block, on a labelled value
 * axis; an empty string when none holds data. */
std::string temperatureChart(const std::vector<TemperatureRead>& histories);

/* Whether a history instance holds anything but zero bytes. */
bool holdsHistory(const FruTemperatureRec& history);

/* "2023-07-21 00:00" (UTC). */
std::string utcTime(uint32_t seconds);

#endif
