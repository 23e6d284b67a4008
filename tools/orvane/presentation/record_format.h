/*
 * record_format.h - records as text for people and as JSON for scripts.
 *
 * Members keep the structure's names. Numbers show in decimal and hex;
 * blocks show as quoted text when they hold printable text padded with NUL
 * bytes, else as "hex:" bytes (the syntax the writers take). In JSON a
 * number is a number and a block is {"text": string or null, "hex": string}.
 * A member that is a time (record_fields.h) shows its UTC date and time
 * beside its number, and in JSON beside it as MEMBERUtc.
 * A record's status is "ok", "missing" (the FRU holds no such record) or
 * "error" with the result code.
 */
#ifndef ORVANE_TOOL_RECORD_FORMAT_H
#define ORVANE_TOOL_RECORD_FORMAT_H

#include <ostream>
#include <string>

#include <nlohmann/json.hpp>

#include "record_fields.h"
#include "record_read.h"
#include "site_names.h"

std::string fieldText(const void* record, const RecordField& field);
nlohmann::json recordJson(const void* record, const RecordFields& fields);
/* {"path", "kind", "index1", "index2", "name"}. */
nlohmann::json fruJson(const std::string& path, ContainerInfo_t ci);
/* The version of every JSON document the tool prints (docs/json-output.md);
 * a change that breaks a reader raises it. */
constexpr int kJsonSchemaVersion = 1;

/* Prints JSON for scripts, a top-level object carrying "schemaVersion";
 * bytes that are not UTF-8 (a store path, say) come out replaced rather
 * than failing the command. */
void printJson(std::ostream& out, const nlohmann::json& value);

/* ManR's members carry the names the site gives them (site_names.h). */
void printShowText(std::ostream& out, const FruRecords& records, const SiteNames& names = SiteNames());
nlohmann::json showJson(const FruRecords& records, const SiteNames& names = SiteNames());

/* Whether a record's result means a failure rather than an absent record. */
bool isRecordFailure(int result);

#endif
