/*
 * Renders records as text tables and as JSON, led by the field descriptions that go with each
 * record. printShowText and showJson walk the same FruRecords with forEachRecord, and the shape of
 * each read (plain, ring or temperature list) selects the overload that handles it. Both forms
 * check the read's result before touching its value. They also share blockText, so a block that is
 * quoted in one is text in the other.
 */
#include "record_format.h"

#include <cstdio>

#include "argument_values.h"
#include "fru_name.h"
#include "shown_records.h"
#include "result_codes.h"
#include "text_table.h"

using nlohmann::json;

namespace {

/* The block's text without its NUL padding; false when it holds anything
 * but printable ASCII before the padding. */
bool blockText(const uint8_t* bytes, size_t width, std::string& text) {
    // Only trailing NULs count as padding. The bytes 41 42 00 00 give "AB", while 41 00 42 00
    // fails because the inner NUL is below 0x20. A block of nothing but NULs passes as empty text.
    // On false, text is left as the caller had it.
    size_t used = width;
    while (used > 0 && bytes[used - 1] == 0) --used;
    for (size_t i = 0; i < used; ++i)
        if (bytes[i] < 0x20 || bytes[i] > 0x7E) return false;
    text.assign(reinterpret_cast<const char*>(bytes), used);
    return true;
}

std::string numberText(unsigned long long value, size_t width) {
    char hex[24];
    // width is in bytes, so the hex is padded to two digits for each: 300 in a 2-byte field reads
    // "300 (0x012C)". An 8-byte field needs 19 characters with the prefix and the terminator,
    // which fits in hex.
    std::snprintf(hex, sizeof hex, "0x%0*llX", int(2 * width), value);
    return std::to_string(value) + " (" + hex + ")";
}

json fieldJson(const void* record, const RecordField& field) {
    if (field.kind == FieldKind::Number) return fieldNumber(record, field);
    const uint8_t* bytes = fieldBytes(record, field);
    std::string text;
    json block;
    // text is null when the block is not printable, so a reader can tell that from an empty block,
    // whose text is "". hex is given in both cases and covers the padding too.
    block["text"] = blockText(bytes, field.width, text) ? json(text) : json(nullptr);
    block["hex"] = hexBytes(bytes, field.width, "");
    return block;
}

void printRecordLines(std::ostream& out, const void* record, const RecordFields& fields, const std::string& indent,
                      const SiteNames& names = SiteNames()) {
    TextTable table;
    for (const RecordField& field : fields) {
        // The third column is added just for a member the site has named; other rows keep two
        // cells. Callers that pass no names rely on the empty default.
        const std::string named = siteNameOf(field, names);
        if (named.empty())
            table.addRow({field.member, fieldText(record, field)});
        else
            table.addRow({field.member, fieldText(record, field), "(" + named + ")"});
    }
    table.print(out, indent);
}

/* Short entries as one table row each; long ones as a block of lines. */
template <class Entry>
void printEntries(std::ostream& out, const std::vector<Entry>& entries, const RecordFields& fields) {
    // Up to four members fit on one row beside the entry number; from five on, each entry gets a
    // heading and a line per member. The limit is on members, not on entries, so a ring keeps one
    // form however full it is. fields must describe Entry, because each element is passed on as an
    // untyped pointer.
    if (fields.count <= 4) {
        TextTable table;
        std::vector<std::string> header{"#"};
        for (const RecordField& field : fields) header.push_back(field.member);
        table.addRow(header);
        for (size_t i = 0; i < entries.size(); ++i) {
            std::vector<std::string> row{std::to_string(i)};
            for (const RecordField& field : fields) row.push_back(fieldText(&entries[i], field));
            table.addRow(row);
        }
        table.print(out, "  ");
        return;
    }
    for (size_t i = 0; i < entries.size(); ++i) {
        out << "  entry " << i << "\n";
        printRecordLines(out, &entries[i], fields, "    ");
    }
}

std::string statusText(int result) {
    // An absent record is an ordinary state and gets a plain word, while other failures carry the
    // library's code and meaning. Callers come here after ruling out FRU_SUCCESS, which would read
    // as an error.
    if (result == FRU_PACKET_NOT_FOUND) return "missing";
    return "error: " + resultLine(result);
}

template <class Record>
void printRecordSection(std::ostream& out, orvane::RecordName name, const RecordRead<Record>& read,
                        const SiteNames& names = SiteNames()) {
    const CatalogueEntry& record = catalogueEntry(name);
    const RecordFields& fields = *record.fields;
    out << "\n" << record.title << " (" << record.name << ")";
    // On failure the status ends the heading line and the section stops there, so the value of a
    // failed read is never printed.
    if (read.result != FRU_SUCCESS) {
        out << ": " << statusText(read.result) << "\n";
        return;
    }
    out << "\n";
    printRecordLines(out, &read.value, fields, "  ", names);
}

template <class Entry>
void printRingSection(std::ostream& out, orvane::RecordName name, const RingRead<Entry>& ring) {
    const CatalogueEntry& record = catalogueEntry(name);
    const RecordFields& fields = *record.fields;
    out << "\n" << record.title << " (" << record.name << ")";
    if (ring.result != FRU_SUCCESS) {
        out << ": " << statusText(ring.result) << "\n";
        return;
    }
    out << ": " << ring.entries.size() << " of " << record.capacity << " entries";
    // An empty ring ends its line after the count, for example "0 of 8 entries" with a capacity of
    // 8, and prints neither the order nor a table header.
    if (ring.entries.empty()) {
        out << "\n";
        return;
    }
    out << ", oldest first\n";
    printEntries(out, ring.entries, fields);
}

void printTemperatureSection(std::ostream& out, const std::vector<TemperatureRead>& temperatures) {
    const CatalogueEntry& record = catalogueEntry(orvane::RECORD_TEMPERATURE);
    out << "\n" << record.title << " (" << record.name << ")\n";
    for (const TemperatureRead& temperature : temperatures) {
        out << "  instance " << temperature.instance;
        if (temperature.read.result != FRU_SUCCESS) {
            out << ": " << statusText(temperature.read.result) << "\n";
            // A failed instance takes one line and the loop goes on, so the remaining instances
            // are still shown.
            continue;
        }
        out << "\n";
        printRecordLines(out, &temperature.read.value, *record.fields, "    ");
    }
}

json statusJson(int result) {
    json status;
    if (result == FRU_SUCCESS) {
        status["status"] = "ok";
    } else if (result == FRU_PACKET_NOT_FOUND) {
        // "missing" carries no error or meaning, which keeps an absent record apart from a failed
        // one for scripts.
        status["status"] = "missing";
    } else {
        status["status"] = "error";
        status["error"] = resultName(result);
        status["meaning"] = resultMeaning(result);
    }
    return status;
}

template <class Record>
json recordReadJson(const RecordRead<Record>& read, const RecordFields& fields) {
    json record = statusJson(read.result);
    // The record key exists only after a successful read; a reader has to look at status first.
    if (read.result == FRU_SUCCESS) record["record"] = recordJson(&read.value, fields);
    return record;
}

template <class Entry>
json ringJson(orvane::RecordName name, const RingRead<Entry>& ring) {
    const RecordFields& fields = *catalogueEntry(name).fields;
    json record = statusJson(ring.result);
    // capacity comes from the catalogue and not from the read, so it is present even when the ring
    // is missing or in error. entries is left out in those cases, which differs from an empty
    // array for a ring that was read and holds nothing.
    record["capacity"] = catalogueEntry(name).capacity;
    if (ring.result == FRU_SUCCESS) {
        json entries = json::array();
        for (const Entry& entry : ring.entries) entries.push_back(recordJson(&entry, fields));
        record["entries"] = entries;
    }
    return record;
}

} // namespace

bool isRecordFailure(int result) {
    return result != FRU_SUCCESS && result != FRU_PACKET_NOT_FOUND;
}

std::string fieldText(const void* record, const RecordField& field) {
    // Both conditions are needed before utcText: the time flag selects the date, and the kind
    // makes sure there is a number to convert. Numbers without the flag take the next branch.
    if (field.kind == FieldKind::Number && field.time)
        return numberText(fieldNumber(record, field), field.width) + " " + utcText(fieldNumber(record, field));
    if (field.kind == FieldKind::Number) return numberText(fieldNumber(record, field), field.width);
    const uint8_t* bytes = fieldBytes(record, field);
    std::string text;
    if (blockText(bytes, field.width, text)) return "\"" + text + "\"";
    return "hex:" + hexBytes(bytes, field.width, "");
}

std::string fieldBareText(const void* record, const RecordField& field) {
    std::string text;
    // Drops the quotes from printable blocks and nothing else; numbers and unprintable blocks come
    // out just as fieldText writes them.
    if (field.kind != FieldKind::Number && blockText(fieldBytes(record, field), field.width, text)) return text;
    return fieldText(record, field);
}

json recordJson(const void* record, const RecordFields& fields) {
    json object = json::object();
    for (const RecordField& field : fields) {
        object[field.member] = fieldJson(record, field);
        // fieldNumber is called without a look at the kind, so the time flag belongs on Number
        // fields alone. record_values.cpp looks up this key by the same name plus "Utc", so the
        // suffix must change in both places.
        if (field.time) object[std::string(field.member) + "Utc"] = utcText(fieldNumber(record, field));
    }
    return object;
}

json fruJson(const std::string& path, ContainerInfo_t ci) {
    return json{{"path", path}, {"kind", ci.kind}, {"index1", ci.index1}, {"index2", ci.index2},
                {"name", addressName(ci)}};
}

namespace {

/* A record's section of show's text, by the shape of its read. Site names
 * name ManR's members alone, so every plain record is given them. */
struct SectionText {
    // Both members are references: the object must not outlive the stream or the names.
    // printShowText passes a temporary that serves a single walk.
    std::ostream& out;
    const SiteNames& names;
    template <class Record>
    void operator()(orvane::RecordName name, const RecordRead<Record>& read) const {
        printRecordSection(out, name, read, names);
    }
    template <class Entry>
    void operator()(orvane::RecordName name, const RingRead<Entry>& ring) const {
        printRingSection(out, name, ring);
    }
    void operator()(orvane::RecordName, const std::vector<TemperatureRead>& temperatures) const {
        printTemperatureSection(out, temperatures);
    }
};

} // namespace

void printShowText(std::ostream& out, const FruRecords& records, const SiteNames& names) {
    out << "FRU " << records.path << "  (" << addressName(records.ci) << ")\n";
    forEachRecord(records, SectionText{out, names});
}

namespace {

/* The instances' status: the first failure, else ok where one was read. */
int temperatureResult(const std::vector<TemperatureRead>& temperatures) {
    // Starts as not found, so an empty list, or one whose instances are all absent, reads
    // "missing". Results of not found then success give "ok"; success then FRU_BAD_DATA gives the
    // error, since a failure returns at once whatever was read before it.
    int result = FRU_PACKET_NOT_FOUND;
    for (const TemperatureRead& temperature : temperatures) {
        if (isRecordFailure(temperature.read.result)) return temperature.read.result;
        if (temperature.read.result == FRU_SUCCESS) result = FRU_SUCCESS;
    }
    return result;
}

json temperatureJson(const std::vector<TemperatureRead>& temperatures) {
    json instances = json::array();
    for (const TemperatureRead& temperature : temperatures) {
        // Each instance keeps its own status, so one failure that turns the summary below into an
        // error does not hide the instances that were read.
        json entry = recordReadJson(temperature.read, recordFields(orvane::RECORD_TEMPERATURE));
        entry["instance"] = temperature.instance;
        instances.push_back(entry);
    }
    json record = statusJson(temperatureResult(temperatures));
    record["instances"] = instances;
    return record;
}

/* A record's member of show's JSON, by the shape of its read. */
struct RecordJson {
    template <class Record>
    json operator()(orvane::RecordName name, const RecordRead<Record>& read) const {
        return recordReadJson(read, recordFields(name));
    }
    template <class Entry>
    json operator()(orvane::RecordName name, const RingRead<Entry>& ring) const {
        return ringJson(name, ring);
    }
    json operator()(orvane::RecordName, const std::vector<TemperatureRead>& temperatures) const {
        return temperatureJson(temperatures);
    }
};

} // namespace

json showJson(const FruRecords& records, const SiteNames& names) {
    using namespace orvane;
    json recordsJson = json::object();
    // The lambda is generic because the reads come in three types; overload resolution in
    // RecordJson picks the right builder for each.
    forEachRecord(records, [&recordsJson](RecordName name, const auto& read) {
        recordsJson[kRecords[name].name] = RecordJson()(name, read);
    });
    if (!names.empty()) {
        json named = json::object();
        for (const SiteName& site : names) named[site.member->member] = site.name;
        // Added after the walk on purpose: the walk assigns each record's object whole, so
        // siteNames set earlier would be lost when ManR's turn came.
        recordsJson[kRecords[RECORD_MAN].name]["siteNames"] = named;
    }
    return json{{"fru", fruJson(records.path, records.ci)},
                {"present", records.probe == FRU_SUCCESS},
                {"records", recordsJson}};
}

void printJson(std::ostream& out, const nlohmann::json& value) {
    if (value.is_object()) {
        // The version goes into a copy because value is const; a schemaVersion already in it is
        // overwritten. Arrays and scalars have no place for the key and print as they are.
        nlohmann::json versioned = value;
        versioned["schemaVersion"] = kJsonSchemaVersion;
        // The replace handler matters: by default dump throws on a string that is not valid UTF-8.
        // The false argument leaves non-ASCII characters unescaped.
        out << versioned.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
        return;
    }
    out << value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) << "\n";
}
