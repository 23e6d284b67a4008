/*
 * layout_print.h - a walked layout (layout_walk.h) for the operator: a
 * table of its sections, segments and packets with their tags decoded, or
 * the same as JSON. Pure functions.
 */
#ifndef ORVANE_TOOL_LAYOUT_PRINT_H
#define ORVANE_TOOL_LAYOUT_PRINT_H

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "Orvane.h"
#include "layout_walk.h"

void printLayoutText(std::ostream& out, const std::string& path, ContainerInfo_t ci, const LayoutView& layout);
nlohmann::json layoutJson(const std::string& path, ContainerInfo_t ci, const LayoutView& layout);

/* Type, letter, dense, payload length, size and record of a tag, as JSON. */
nlohmann::json tagJson(const tag_cell_t& tag);

#endif
