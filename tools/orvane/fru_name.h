/*
 * fru_name.h - how an operator names a FRU: by its location path
 * ("/chassis/cp/ex3/sb3") or by its address "KIND:INDEX1:INDEX2".
 *
 * Several addresses can share a path (kinds 9 to 12 all map to
 * "/chassis/cp/ex%d/io%d", kind 0 ignores its indices); a path then resolves
 * to the FRU the store holds, preferring one that answers, and says which it
 * took. Single-threaded (resolution probes the current store).
 */
#ifndef ORVANE_TOOL_FRU_NAME_H
#define ORVANE_TOOL_FRU_NAME_H

#include <ostream>
#include <string>
#include <vector>

#include "Orvane.h"

/* The daemon's address word: kind in the most significant byte. */
unsigned addressWordOf(ContainerInfo_t ci);
ContainerInfo_t containerInfoOf(unsigned addressWord);
/* "KIND:INDEX1:INDEX2". */
std::string addressName(ContainerInfo_t ci);
/* The library's location path; empty for a kind it does not know. */
std::string locationPath(Orvane& lib, ContainerInfo_t ci);

/* Whether the daemon knows ci as a FRU of the chassis (it has a container
 * number). */
bool inChassis(ContainerInfo_t ci);

/* Empty when name is a well-formed FRU name, else why it is not. Consults
 * no store. */
std::string fruNameProblem(Orvane& lib, const std::string& name);

/* The addresses a well-formed name can stand for by its form alone, in
 * ascending order; empty for a malformed name. */
std::vector<ContainerInfo_t> addressesNamedBy(Orvane& lib, const std::string& name);

/* Resolves a well-formed name to a FRU of the current store. False, with the
 * reason on err, when the store holds no FRU of that name; notes on err
 * which FRU it took when several share the path. */
bool resolveFru(Orvane& lib, const std::string& name, ContainerInfo_t& ci, std::ostream& err);

#endif
