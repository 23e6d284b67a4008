/*
 * fru_address.h - a FRU's address as the operator reads and writes it
 * ("KIND:INDEX1:INDEX2"), the daemon's address word, the location path and
 * whether the chassis has the address. Depends on no store.
 */
#ifndef ORVANE_TOOL_FRU_ADDRESS_H
#define ORVANE_TOOL_FRU_ADDRESS_H

#include <string>

#include "Orvane.h"

/* The daemon's address word: kind in the most significant byte. */
unsigned addressWordOf(ContainerInfo_t ci);
ContainerInfo_t containerInfoOf(unsigned addressWord);
/* "KIND:INDEX1:INDEX2", in the library's one grammar of it
 * (fru_address_text.h): decimal, kind 0 to 23, indices 0 to 255. */
std::string addressName(ContainerInfo_t ci);
/* False, ci untouched, for text outside that grammar. */
bool parseAddressName(const std::string& text, ContainerInfo_t& ci);
/* The library's location path; empty for a kind it does not know. */
std::string locationPath(Orvane& lib, ContainerInfo_t ci);
/* A FRU as the tool's lines name it: "PATH (KIND:INDEX1:INDEX2)", path as
 * locationPath gave it. */
std::string fruLabel(const std::string& path, ContainerInfo_t ci);
/* The same, its path asked of the library. */
std::string fruLabel(Orvane& lib, ContainerInfo_t ci);

/* Whether the daemon knows ci as a FRU of the chassis (it has a container
 * number). */
bool inChassis(ContainerInfo_t ci);

#endif
