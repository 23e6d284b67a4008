/*
 * sample_image.h - one FRU's EEPROM image rewritten from a copy of its
 * container (an export's), on the stand-in's file store: what the sample
 * chassis offers for a FRU the daemon will not open, where a chassis would
 * have its EEPROM repaired or replaced. Every section is written, the
 * write-protected ones included, under the library's restore locks of the
 * FRU. Single-threaded; works on the current store.
 */
#ifndef ORVANE_TOOL_SAMPLE_IMAGE_H
#define ORVANE_TOOL_SAMPLE_IMAGE_H

#include <string>

#include "Orvane.h"
#include "fru_copy.h"

/* 0, or the library result that stopped it, with context naming the step. */
int rewriteSampleImage(Orvane& lib, ContainerInfo_t ci, const FruCopy& copy, std::string& context);

#endif
