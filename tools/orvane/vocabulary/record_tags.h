/*
 * record_tags.h - the packet tags that name the seven records, and the bytes
 * of a tag as the EEPROM stores them. Pure functions.
 */
#ifndef ORVANE_TOOL_RECORD_TAGS_H
#define ORVANE_TOOL_RECORD_TAGS_H

#include <cstdint>
#include <vector>

#include "fru_tag.h"

/* The record a tag names ("ManR" ...), or null. */
const char* recordNamedBy(const tag_cell_t& tag);
bool isTemperatureTag(const tag_cell_t& tag);

/* The tag's stored bytes: the first tag-size bytes of the cell, or for a
 * 6-byte tag bytes 0 and 1 and the length word; the whole cell when the tag
 * does not decode. */
std::vector<uint8_t> storedTagBytes(const tag_cell_t& tag);

/* The cell holding stored tag bytes; false when they are not one whole tag. */
bool tagFromStoredBytes(const std::vector<uint8_t>& bytes, tag_cell_t& tag);

#endif
