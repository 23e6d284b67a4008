/*
 * serve_metrics.h - `/metrics` of `orvane serve` in the Prometheus text
 * format (version 0.0.4): per FRU (labels kind, index1, index2, path) its
 * presence, record read failures by result code, power event count and
 * newest event, power summary words and temperature history values; and
 * the library's own counters. Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_METRICS_H
#define ORVANE_TOOL_SERVE_METRICS_H

#include <cstdint>
#include <string>

#include "serve_snapshot.h"

/* The library's counters now (Orvane::getStatistics; all 0 when the
 * library cannot be had). Thread-safe. */
OrvaneStatistics libraryCounters();

/* A label value with \, " and newline escaped. */
std::string labelValue(const std::string& text);

std::string metricsText(const ServedChassis& chassis, const OrvaneStatistics& counters, unsigned long refreshes);

#endif
