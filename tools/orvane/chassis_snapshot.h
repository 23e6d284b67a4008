/*
 * chassis_snapshot.h - the containers of a chassis, byte for byte, taken
 * from a store or from an export file, and the export file itself.
 *
 * A store is read through the stand-in's control interface, image by image,
 * without the library: nothing is laid out or migrated by taking it. The
 * library's state folder is no container and is never part of a snapshot.
 *
 * An export file is one JSON document (format "orvane-export", version 1):
 * every FRU with its sections, segments and packets, tags and payloads in
 * hex, and a CRC-32 of the canonical text of the FRU list; a file whose
 * checksum does not match is refused. Written to a temporary file, synced
 * and renamed into place.
 *
 * Single-threaded: reading a store points QELD_DOOR at it.
 */
#ifndef ORVANE_TOOL_CHASSIS_SNAPSHOT_H
#define ORVANE_TOOL_CHASSIS_SNAPSHOT_H

#include <map>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "qeld_control.h"

using ChassisSnapshot = std::map<unsigned, qeld::Container>; /* by address word */

/* The containers of an existing store. False, with the reason on err. */
bool snapshotOfStore(const std::string& dir, ChassisSnapshot& snapshot, std::ostream& err);

/* The containers of an export file; false, with the reason on err, for a
 * file that cannot be read, is no export or fails its checksum. */
bool readExportFile(const std::string& file, ChassisSnapshot& snapshot, std::ostream& err);
bool writeExportFile(const std::string& file, const ChassisSnapshot& snapshot, std::ostream& err);

/* A store (a directory) or an export file (anything else). */
bool snapshotOf(const std::string& source, ChassisSnapshot& snapshot, std::ostream& err);

/* The manufacturing record's payload: a FRU's identity; empty when it has none. */
std::vector<uint8_t> identityOf(const qeld::Container& container);

/* A container as the export file holds it; equal texts are equal contents. */
nlohmann::json containerJson(const qeld::Container& container);

#endif
