/*
 * serve_html.h - text made safe to put into HTML. Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_HTML_H
#define ORVANE_TOOL_SERVE_HTML_H

#include <string>

/* &, <, >, " and ' as entities; bytes that are not printable ASCII as "?". */
std::string htmlEscape(const std::string& text);

#endif
