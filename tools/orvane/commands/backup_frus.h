/*
 * backup_frus.h - the FRUs export and import take, and how their lines
 * name and count them. Single-threaded (names resolve in the current
 * store).
 */
#ifndef ORVANE_TOOL_BACKUP_FRUS_H
#define ORVANE_TOOL_BACKUP_FRUS_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

#include "Orvane.h"
#include "command_context.h"

/* "KIND:INDEX1:INDEX2 (PATH)" of an address word: the address first, as
 * the export file keys its FRUs. */
std::string addressLabel(Orvane& lib, unsigned address);

/* "1 FRU", "3 FRUs". */
std::string fruCount(size_t count);

/* The address words named, resolved in the current store; every stored FRU
 * when none is. False, the reason on err, when a name resolves to none. */
bool chooseAddresses(CommandContext& context, Orvane& lib, const std::vector<std::string>& names, std::vector<unsigned>& chosen,
                     std::ostream& err);

#endif
