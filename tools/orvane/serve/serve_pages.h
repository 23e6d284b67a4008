/*
 * serve_pages.h - the HTML pages of `orvane serve`: the chassis (a summary,
 * then every FRU by location path, grouped as the chassis is built, in
 * sortable tables with a filter that lives in the URL) and a FRU (its
 * presence and health with what to do when it is unreadable, every record
 * as `show` reads it, ring use, and its history charts). Each page says as
 * of when it is, links to the JSON and the metrics of what it shows, fits a
 * narrow screen, and is whole in itself: styles, script and charts inline,
 * no external resource. Pure functions of a snapshot; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_PAGES_H
#define ORVANE_TOOL_SERVE_PAGES_H

#include <string>

#include "serve_snapshot.h"
#include "serve_times.h"

/* The link of a FRU's page: "/fru/KIND:INDEX1:INDEX2". */
std::string fruPageLink(ContainerInfo_t ci);

/* The group a location path belongs to on the chassis page: "Centre plane",
 * "Board ex3", "Fans", "Power", else "Other". */
std::string chassisGroupOf(const std::string& path);

std::string chassisPage(const ServedChassis& chassis, WallTime now);
std::string fruPage(const ServedFru& fru, const ServedChassis& chassis, WallTime now);

/* A page saying why nothing is shown. */
std::string problemPage(const std::string& title, const std::string& detail);

#endif
