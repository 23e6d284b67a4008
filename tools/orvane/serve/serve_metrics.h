/*
 * serve_metrics.h - `/metrics` of `orvane serve` in the Prometheus text
 * format (version 0.0.4), from the snapshot held:
 *
 * - per FRU (labels kind, index1, index2, path): presence, health, a layout
 *   pending, record read failures by the library's code, ring use and
 *   capacity, the newest power event, power summary words and temperature
 *   history values; and an info series of each present, healthy FRU with a
 *   label per ManR member the site file names (site_names.h), holding its
 *   value;
 * - of the server: its build, the snapshot's time, duration, age and count;
 * - of the library: what the last snapshot's reads counted (enumerations,
 *   their failures, daemon errors by code: gauges, so that the server's own
 *   polling does not read as a rate of the chassis), and the maintenance
 *   events since the server started (counters).
 *
 * Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_METRICS_H
#define ORVANE_TOOL_SERVE_METRICS_H

#include <ostream>
#include <string>

#include "serve_snapshot.h"
#include "serve_times.h"

/* The library's counters now (Orvane::getStatistics; all 0 when the
 * library cannot be had). Thread-safe. */
OrvaneStatistics libraryCounters();

/* A label value with \, " and newline escaped. */
std::string labelValue(const std::string& text);

/* The site's names that can be labels of orvane_fru_info, in the file's
 * order: a name that is no Prometheus label name, is reserved ("__..."),
 * is one of the FRU's own labels, or repeats an earlier one, is skipped,
 * with a note on notes when given (the server's log, once at its start). */
SiteNames labelledSiteNames(const SiteNames& names, std::ostream* notes = nullptr);

/* Everything of /metrics but the snapshot's number and age: rendered once
 * when a snapshot is taken (ServedChassis::metrics), so that a scrape only
 * copies it. */
std::string snapshotMetricsText(const ServedChassis& chassis);

/* The document: the chassis's stored text (rendered now when it has none,
 * as a snapshot still being listed) with the number and the age appended. */
std::string metricsText(const ServedChassis& chassis, WallTime now);

#endif
