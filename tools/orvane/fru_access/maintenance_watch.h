/*
 * maintenance_watch.h - what the library's layout maintenance does to the
 * FRUs a command uses, told to the operator: before its first use each FRU
 * is classed by what the library says its maintenance would do
 * (Orvane::getPendingMaintenance: a standard segment or packet missing: to
 * lay out; an "FD" of another length than the current one: to migrate);
 * after the command the classes are asked again, and what changed is
 * reported.
 *
 * Read-only mode, and every inspecting command, switch the library's
 * maintenance off (its options, before its first enumeration):
 * records are read where the EEPROM holds them, and the report says in one
 * note what would be done instead.
 *
 * What is watched is the command's (command_context.h). Single-threaded,
 * like the tool; the library's options are the process's, so one command at
 * a time per process.
 */
#ifndef ORVANE_TOOL_MAINTENANCE_WATCH_H
#define ORVANE_TOOL_MAINTENANCE_WATCH_H

#include <ostream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Orvane.h"
#include "command_context.h"
#include "layout_walk.h"

/* The library's answer (Orvane::getPendingMaintenance) as the operator
 * hears it. */
Pending pendingMaintenance(const OrvanePendingMaintenance& plan);

/* Starts a command: keeps the library's options for endCommand to put
 * back. */
void beginCommand(CommandContext& context);
/* Turns read-only on (asked for, or a store the user cannot write), before
 * the library has enumerated anything. */
void enterReadOnly(CommandContext& context);
/* An inspecting command: the library's maintenance off as under read-only,
 * without refusing anything; call before the first enumeration. */
void inspectOnly(CommandContext& context);
/* Read-only or inspecting: the library writes nothing. */
bool maintenanceOff(const CommandContext& context);

/* What maintenance would do to ci now, walked through the daemon. */
Pending pendingNow(Orvane& lib, ContainerInfo_t ci);
/* What ci needed when it was first watched; Pending::None if never. */
Pending pendingBefore(const CommandContext& context, ContainerInfo_t ci);
/* Forgets the watched FRUs: their report is given by the command itself. */
void forgetWatched(CommandContext& context);

/* Classes ci as it is now, unless it is watched already. */
void watchFru(CommandContext& context, Orvane& lib, ContainerInfo_t ci);

/* The watched FRUs still pending: under read-only, what would be done. */
nlohmann::json pendingJson(const CommandContext& context);

/* A note on err when another process holds ci's maintenance lock: the
 * FRU, named path, is read as it stands. */
void noteMaintenanceElsewhere(Orvane& lib, ContainerInfo_t ci, const std::string& path, std::ostream& err);

/* Reports on err what was done (or under read-only, would be done) to the
 * watched FRUs, restores the process's setting and forgets them. */
void endCommand(CommandContext& context, Orvane* lib, std::ostream& err);

#endif
