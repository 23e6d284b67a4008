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
#include "command_context.h"
#include "fru_address.h"

/* Empty when name is a well-formed FRU name, else why it is not. Consults
 * no store. */
std::string fruNameProblem(const std::string& name);

/* The addresses a well-formed name can stand for by its form alone, in
 * ascending order; empty for a malformed name. */
std::vector<ContainerInfo_t> addressesNamedBy(const std::string& name);

/* Resolves a well-formed name to a FRU of the current store. False, with the
 * reason on err, when the store holds no FRU of that name; notes on err
 * which FRU it took when several share the path. */
bool resolveFru(CommandContext& context, Orvane& lib, const std::string& name, ContainerInfo_t& ci, std::ostream& err);

/* openStore (store.h) for an existing store, then resolveFru: the library,
 * or null with the reason on err. */
Orvane* openStoreFru(CommandContext& context, const std::string& dir, const std::string& fru, ContainerInfo_t& ci, std::ostream& err);

#endif
