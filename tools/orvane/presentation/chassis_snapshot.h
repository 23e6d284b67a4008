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
 * part, a CRC-32 of the canonical text of the FRU list, and a note of when,
 * from which store and door and by which tool and library it was made
 * (files without the note are read alike). A file that is longer or nested
 * deeper than an export is, fails its checksum or is not well formed is
 * refused before any of it is used (its length before it is parsed).
 * Written to a temporary file, synced and renamed into place.
 *
 * Single-threaded: reading a store points QELD_DOOR at it.
 */
#ifndef ORVANE_TOOL_CHASSIS_SNAPSHOT_H
#define ORVANE_TOOL_CHASSIS_SNAPSHOT_H

#include <map>
#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "command_context.h"
#include "fru_copy.h"

using ChassisSnapshot = std::map<unsigned, FruCopy>; /* by address word */

/* The FRUs of an existing store; false, with the reason on err, only when
 * the store cannot be opened. */
bool snapshotOfStore(CommandContext& context, const std::string& dir, ChassisSnapshot& snapshot, std::ostream& err);

/* The FRUs of an export file; false, with the reason on err, for a file
 * that cannot be read, is no export, is nested deeper than an export is,
 * fails its checksum, or names a FRU twice or in no well-formed way. */
bool readExportFile(CommandContext& context, const std::string& file, ChassisSnapshot& snapshot, std::ostream& err);
/* Where an export came from, as its "exported" note records it. */
struct ExportSource {
    std::string at;      /* "2027-01-02T18:45:00Z" */
    std::string store;   /* the store's absolute path */
    std::string door;    /* the door name the client library was given */
    std::string tool;    /* "orvane 1.3.0" */
    std::string library; /* "libOrvane 1.3.0 (/usr/lib/.../libOrvane.so.1)" */
};

/* The export file's text. */
std::string exportText(const ChassisSnapshot& snapshot, const ExportSource& source);
/* Puts text at file, a new regular file, or with replace a regular file
 * replaced by a rename; anything else there (a folder, a device, a FIFO)
 * is refused. False, with the reason on err, when it is not written. */
bool writeExportFile(CommandContext& context, const std::string& file, const std::string& text, bool replace, std::ostream& err);

/* A store (a directory) or an export file (anything else). */
bool snapshotOf(CommandContext& context, const std::string& source, ChassisSnapshot& snapshot, std::ostream& err);

/* The canonical CRC-32 of an export's FRU list, as its "checksum" holds it. */
std::string exportChecksum(const nlohmann::json& frus);

#endif
