/*
 * fru_address_text.h - the one spelling of a FRU address as text,
 * "KIND:INDEX1:INDEX2", read and written alike by every program (the
 * tool's FRU names, the server's URLs, the Python package). Since
 * ORVANE_1.2.
 *
 * Grammar: three fields separated by ':', each 1 to 3 ASCII decimal digits
 * (leading zeros allowed: "08" is 8); the kind 0 to 23, each index 0 to
 * 255. Nothing else: no sign, no space, no "0x", no empty field, no fourth
 * field, no trailing byte (a NUL inside the text included). The spare byte
 * has no spelling; it is 0.
 *
 * Results (Orvane.h codes): FRU_SUCCESS; FRU_INVALID_ARG for text outside
 * the grammar or a null pointer; FRU_BUFFER_TOO_SMALL for an output buffer
 * that cannot hold the text and its NUL. On failure nothing is written.
 *
 * Pure functions: no state, no allocation, no daemon call; safe from any
 * thread.
 */
#ifndef ORVANE_FRU_ADDRESS_TEXT_H
#define ORVANE_FRU_ADDRESS_TEXT_H

#include <stddef.h>

#include "Orvane.h"

/* The longest text orvaneFormatAddress writes ("255:255:255") and its NUL. */
#define ORVANE_ADDRESS_TEXT_BYTES 12

extern "C" {

/* Reads the `length` bytes at `text` (no NUL needed) as an address into
 * *ci, spare 0. */
ORVANE_API int orvaneParseAddress(const char* text, size_t length, ContainerInfo_t* ci);

/* Writes "KIND:INDEX1:INDEX2" of ci, decimal without leading zeros, and a
 * NUL into `out` of `size` bytes. Any byte values are written (an address
 * read from a file may name a kind the grammar refuses); for a kind up to
 * 23 the text reads back as ci with spare 0. */
ORVANE_API int orvaneFormatAddress(ContainerInfo_t ci, char* out, size_t size);
}

#endif
