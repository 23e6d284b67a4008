/*
 * serve_charts.h - the history charts of a FRU page, drawn by the server as
 * inline SVG (no script, no external resource). Pure functions; safe from
 * any thread.
 */
#ifndef ORVANE_TOOL_SERVE_CHARTS_H
#define ORVANE_TOOL_SERVE_CHARTS_H

#include <string>
#include <vector>

#include "Orvane.h"

/* The power events, oldest first, on a time line: eventWord as seconds
 * since 1970, each marker coloured and labelled by its eventByte. */
std::string powerEventTimeline(const std::vector<FruPowerEventRec>& events);

/* One temperature history instance as a line chart of the samples of its
 * history block, one point per byte. */
std::string temperatureLineChart(const FruTemperatureRec& history);

/* "2023-07-21 00:00" (UTC). */
std::string utcTime(uint32_t seconds);

#endif
