/*
 * serve_charts.h - the history charts of a FRU page, drawn by the server as
 * inline SVG (no script, no external resource). A chart is laid out again
 * at every width rather than scaled: across, everything is placed in
 * percent of its width, while text keeps its size (12 px); labels that
 * would crowd a narrow chart carry the class "minor", which the page's
 * style hides on a narrow screen. Colours come from the page's style, so
 * that a dark scheme applies to the charts too. Pure functions; safe from
 * any thread.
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

/* What the temperature history instances of a FRU that hold data store in
 * their three byte members, historyByte1 to historyByte3, as bars by
 * instance on the members' own scale (0 to 255) with a legend naming
 * them; the record gives them no unit, and neither does the chart. An
 * empty string when no instance holds data. */
std::string temperatureChart(const std::vector<TemperatureRead>& histories);

/* Whether a history instance holds anything but zero bytes. */
bool holdsHistory(const FruTemperatureRec& history);

/* "2023-07-21 00:00" (UTC). */
std::string utcTime(uint32_t seconds);

#endif
