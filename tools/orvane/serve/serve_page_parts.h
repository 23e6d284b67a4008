/*
 * serve_page_parts.h - what every page of `orvane serve` shares: its head
 * (viewport, styles), the "as of" line of the snapshot, and how a value or
 * a byte block is shown. Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_PAGE_PARTS_H
#define ORVANE_TOOL_SERVE_PAGE_PARTS_H

#include <string>

#include <nlohmann/json.hpp>

#include "serve_snapshot.h"
#include "serve_times.h"

/* "<!DOCTYPE html>...<body>" */
std::string pageOpen(const std::string& title);
/* "as of 2026-12-26T05:15:46Z (4 s ago)", or that the first snapshot is being taken. */
std::string asOfLine(const ServedChassis& chassis, WallTime now);
/* A number in decimal and hex, a block as text or folded hex. */
std::string valueCell(const nlohmann::json& value);

#endif
