/*
 * json_depth.h - how deeply a JSON text nests, found by one scan of its
 * characters before it is parsed: a parser or a destructor that recurses
 * per level would exhaust the stack on a crafted text long before memory
 * runs out. Pure function; safe from any thread.
 */
#ifndef ORVANE_TOOL_JSON_DEPTH_H
#define ORVANE_TOOL_JSON_DEPTH_H

#include <cstddef>
#include <string>

/* Whether no array or object of text opens more than limit levels deep
 * (strings and their escapes are skipped). */
bool jsonDepthWithin(const std::string& text, size_t limit);

#endif
