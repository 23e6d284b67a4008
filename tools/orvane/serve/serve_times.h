/*
 * serve_times.h - a snapshot's time as HTTP, JSON and people read it. Pure
 * functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_TIMES_H
#define ORVANE_TOOL_SERVE_TIMES_H

#include <chrono>
#include <string>

using WallTime = std::chrono::system_clock::time_point;

/* "Sat, 26 Dec 2026 05:15:46 GMT" */
std::string httpDate(WallTime at);
/* "2026-12-26T05:15:46Z" */
std::string isoTime(WallTime at);
/* Seconds from then to now, never below 0. */
double secondsSince(WallTime then, WallTime now);
/* "4 s", "3 min", "2 h" */
std::string ageText(double seconds);

#endif
