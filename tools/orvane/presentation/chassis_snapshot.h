/*
 * chassis_snapshot.h - the FRUs of a chassis, as the client library gives
 * them (fru_copy.h), taken from a store or from an export file, and the
 * export file itself.
 *
 * A store is read through FRUContainerProxy, FRU by FRU, without the
 * library's layout maintenance: nothing is written by taking it. A FRU the
 * daemon cannot read whole is kept as far as it was read and flagged with
 * the failing call's result code; it does not stop the others.
 *
 * An export file is one JSON document (format "orvane-export", version 2;
 * version 1 files are read too): every FRU with its sections, segments and
 * packets, tags and payloads in hex, an "unreadable" object on a FRU read in
 * part, and a CRC-32 of the canonical text of the FRU list. A file that is
 * nested too deeply, fails its checksum or is not well formed is refused
 * before any of it is used. Written to a temporary file, synced and renamed
 * into place.
 *
 * Single-threaded: reading a store points QELD_DOOR at it.
 */
#ifndef ORVANE_TOOL_CHASSIS_SNAPSHOT_H
#define ORVANE_TOOL_CHASSIS_SNAPSHOT_H

#include <map>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "fru_copy.h"

using ChassisSnapshot = std::map<unsigned, FruCopy>; /* by address word */

/* The FRUs of an existing store; false, with the reason on err, only when
 * the store cannot be opened. */
bool snapshotOfStore(const std::string& dir, ChassisSnapshot& snapshot, std::ostream& err);

/* The FRUs of an export file; false, with the reason on err, for a file
 * that cannot be read, is no export, is nested deeper than an export is,
 * fails its checksum, or names a FRU twice or in no well-formed way. */
bool readExportFile(const std::string& file, ChassisSnapshot& snapshot, std::ostream& err);
/* Refuses an existing file unless replace is set. */
bool writeExportFile(const std::string& file, const ChassisSnapshot& snapshot, bool replace, std::ostream& err);

/* A store (a directory) or an export file (anything else). */
bool snapshotOf(const std::string& source, ChassisSnapshot& snapshot, std::ostream& err);

/* The canonical CRC-32 of an export's FRU list, as its "checksum" holds it. */
std::string exportChecksum(const nlohmann::json& frus);

#endif
