/*
 * serve_pages.h - the HTML pages of `orvane serve`: the chassis (every FRU by
 * location path, grouped as the chassis is built, with its state and a
 * filter box) and a FRU (every record as `show` reads it, ring use, and its
 * history charts). Each page is whole in itself: styles, script and charts
 * inline, no external resource. Pure functions of a snapshot; safe from any
 * thread.
 */
#ifndef ORVANE_TOOL_SERVE_PAGES_H
#define ORVANE_TOOL_SERVE_PAGES_H

#include <string>

#include "serve_snapshot.h"

/* The link of a FRU's page: "/fru/KIND:INDEX1:INDEX2". */
std::string fruPageLink(ContainerInfo_t ci);

/* The group a location path belongs to on the chassis page: "Centre plane",
 * "Board ex3", "Fans", "Power", else "Other". */
std::string chassisGroupOf(const std::string& path);

std::string chassisPage(const ServedChassis& chassis);
std::string fruPage(const ServedFru& fru);

/* A page saying why nothing is shown, with the HTTP status's text. */
std::string problemPage(const std::string& title, const std::string& detail);

#endif
