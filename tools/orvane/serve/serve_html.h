/*
 * serve_html.h - text made safe to put into HTML. Pure functions; safe from any thread.
 */
#ifndef ORVANE_TOOL_SERVE_HTML_H
#define ORVANE_TOOL_SERVE_HTML_H

#include <string>

/* &, <, >, " and ' as entities; well-formed UTF-8 as it is (the pages are
 * UTF-8); a byte that starts no well-formed character, and a control
 * character but newline and tab, as U+FFFD. */
std::string htmlEscape(const std::string& text);

#endif
