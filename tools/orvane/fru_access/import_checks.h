/*
 * import_checks.h - whether an exported FRU may be put into a store: a
 * container that is sane by itself (sections, segment names and lengths,
 * tags whose payload lengths match their payloads), at an address of this
 * chassis that the store holds, with the same sections as the container in
 * place and, unless forced, its board's identity (the write-protected
 * sections, byte for byte). Every section, segment and packet is checked
 * as the library checks an image it writes (Orvane::checkSectionImage:
 * names, a name once in a section, lengths, tags, payloads), and every
 * FRU of an import before anything is written.
 * Pure functions over copies; single-threaded like the tool.
 */
#ifndef ORVANE_TOOL_IMPORT_CHECKS_H
#define ORVANE_TOOL_IMPORT_CHECKS_H

#include <string>

#include "Orvane.h"
#include "fru_copy.h"

/* Empty when the exported container is sane by itself, else why not. */
std::string containerProblem(const FruCopy& exported);

/* Empty when exported may replace stored, else why not; a different board
 * is refused unless replaceBoard. */
std::string placementProblem(const FruCopy& stored, const FruCopy& exported, bool replaceBoard);

#endif
