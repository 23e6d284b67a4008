/*
 * Builds the page of one FRU: its health, a box on what to do when it is unreadable, then a
 * section for each record of the catalogue. Two forms of the same data meet here: fru.show, the
 * JSON that fills the tables and status lines, and fru.records, the typed records that feed the
 * charts and tell whether a temperature instance was ever written. recordSection picks the layout
 * by the record's shape, and tables are made only for a status of "ok".
 */
#include "fru_address.h"
#include "serve_charts.h"
#include "serve_fru_health.h"
#include "serve_html.h"
#include "serve_page_parts.h"
#include "serve_pages.h"
#include "shown_records.h"

using nlohmann::json;

namespace {

// Gives an empty string for "ok", so callers can add the result unconditionally and then test the
// status themselves before they touch the record's content. A record without a status counts as
// missing.
std::string statusLine(const json& record) {
    const std::string status = record.value("status", "missing");
    if (status == "ok") return std::string();
    if (status == "missing") return "<p class=\"absent\">missing: the FRU holds no such record</p>";
    return "<p class=\"unreadable\">" + htmlEscape(record.value("error", "")) + ": " +
           htmlEscape(record.value("meaning", "")) + "</p>";
}

/* A plain record's members, in the order the tool shows them. */
std::string memberTable(const json& members, const CatalogueEntry& entry) {
    std::string html = "<table><thead><tr><th scope=\"col\">member</th><th scope=\"col\">value</th></tr></thead><tbody>";
    // Walking the catalogue's fields, not the JSON object, keeps the tool's order: the JSON
    // library sorts an object's members by name.
    for (const RecordField& field : *entry.fields) {
        // The check must come before the lookup below, since the [] of a const JSON object
        // requires the member to exist.
        if (!members.contains(field.member)) continue;
        html += "<tr><th scope=\"row\">" + std::string(field.member) + "</th><td>" +
                valueCell(members[field.member], isTimeMember(entry, field)) + "</td></tr>";
    }
    return html + "</tbody></table>";
}

/* A ring's entries, a row each; on a narrow screen each is a block of
 * labelled members. */
std::string entryTable(const json& entries, const CatalogueEntry& entry) {
    // Head and rows walk the same field list, which keeps the values under their headings. Each
    // entry must hold every field of the catalogue entry, as the lookup is made without a check.
    std::string html = "<table class=\"stack entries\"><thead><tr><th scope=\"col\">entry</th>";
    for (const RecordField& field : *entry.fields) html += "<th scope=\"col\">" + memberHeading(field.member) + "</th>";
    html += "</tr></thead><tbody>";
    // Numbers the rows from 0 in the order of the array, so entry 0 is the oldest.
    size_t index = 0;
    for (const json& shown : entries) {
        html += "<tr><td data-label=\"entry\">" + std::to_string(index++) + "</td>";
        for (const RecordField& field : *entry.fields)
            html += "<td data-label=\"" + std::string(field.member) + "\">" +
                    valueCell(shown[field.member], isTimeMember(entry, field)) + "</td>";
        html += "</tr>";
    }
    return html + "</tbody></table>";
}

const char* const kEmpty = "<p class=\"empty\">empty: never written</p>";

std::string ringSection(const CatalogueEntry& entry, const json& record, const ServedFru& fru) {
    std::string html = statusLine(record);
    // Only a record that is "ok" is taken to have "entries"; for the others the status line is the
    // whole section.
    if (record.value("status", "") != "ok") return html;
    const json& entries = record["entries"];
    html += "<p class=\"ring-use\">" + std::to_string(entries.size()) + " of " + std::to_string(entry.capacity) +
            " entries used, oldest first</p>";
    if (entries.empty()) return html + kEmpty;
    // Of the rings only the power events have a chart. It is drawn from the typed entries, while
    // the table below it uses the JSON.
    if (std::string(entry.name) == catalogueEntry(orvane::RECORD_POWER_EVENTS).name)
        html += powerEventTimeline(fru.records.powerEvents.entries);
    return html + entryTable(entries, entry);
}

// One chart for all instances comes first, and is an empty string when none holds data; then each
// instance has its own heading, status and table. An instance that is not "ok" ends with its
// status line and does not stop the others.
std::string temperatureSection(const CatalogueEntry& entry, const json& record, const ServedFru& fru) {
    std::string html = temperatureChart(fru.records.temperatures);
    for (const json& instance : record["instances"]) {
        const int number = instance.value("instance", 0);
        html += "<h3>instance " + std::to_string(number) + "</h3>" + statusLine(instance);
        if (instance.value("status", "") != "ok") continue;
        // The JSON instance is matched by number with its typed read, because holdsHistory needs
        // the typed record. An instance that was read well but holds only zero bytes is shown as
        // never written rather than as a table of zeros; so is one without a matching read.
        bool written = false;
        for (const TemperatureRead& read : fru.records.temperatures)
            if (read.instance == number && read.read.result == FRU_SUCCESS) written = holdsHistory(read.read.value);
        html += written ? memberTable(instance["record"], entry) : kEmpty;
    }
    return html;
}

// The record's name serves as the id of the heading and ties the section to it, so names must be
// unique within the catalogue. fru.show must hold a member for every catalogue entry, since the
// lookup does not check.
std::string recordSection(const CatalogueEntry& entry, const ServedFru& fru) {
    const json& record = fru.show["records"][entry.name];
    std::string html = "<section aria-labelledby=\"" + std::string(entry.name) + "\"><h2 id=\"" +
                       std::string(entry.name) + "\">" + entry.title + " (" + entry.name + ")</h2>";
    switch (entry.shape) {
    case RecordShape::Ring: html += ringSection(entry, record, fru); break;
    case RecordShape::Temperature: html += temperatureSection(entry, record, fru); break;
    case RecordShape::Plain:
        html += statusLine(record);
        if (record.value("status", "") == "ok") html += memberTable(record["record"], entry);
        break;
    }
    return html + "</section>";
}

/* What is wrong with an unreadable FRU and what to do, first on its page. */
std::string problemBox(const ServedFruHealth& health) {
    return "<div class=\"problem\" id=\"problem\"><p><b>unreadable: " + htmlEscape(health.codeName) + "</b>: " +
           htmlEscape(health.meaning) + "</p><p>what to do: " + proseHtml(health.nextStep) + "</p></div>";
}

} // namespace

// Writes from the general to the particular and closes the page early when there is nothing
// further to show: after the notice for a FRU that is not present, or after the health line and
// problem box when no record could be read.
std::string fruPage(const ServedFru& fru, const ServedChassis& chassis, WallTime now) {
    const std::string name = fruLabel(fru.path, fru.ci);
    const ServedFruHealth health = serveFruHealth(fru);
    const std::string api = "/api/v1/frus/" + addressName(fru.ci);
    std::string html = pageOpen(name, "<a href=\"/\">chassis</a><a href=\"" + api + "\">JSON</a><a href=\"" + api +
                                          "/layout\">layout</a><a href=\"/metrics\">metrics</a>");
    html += "<h1>" + htmlEscape(name) + "</h1>" + asOfLine(chassis, now) + "<p id=\"health\"><span class=\"" +
            presenceWord(health) + "\">" + presenceWord(health) + "</span>";
    // The health word is left out for a FRU that is not present, for which it would only say "n/a"
    // or repeat "pending".
    if (health.present)
        html += ", <span class=\"" + std::string(healthWord(health)) + "\">" + healthWord(health) + "</span>";
    html += "; state " + std::string(stateName(fru.state)) + "</p>";
    if (health.present && !health.healthy) html += problemBox(health);
    if (!health.present)
        return html + "<p class=\"absent\">the store holds no container for this FRU now; the server read one there "
                      "before</p>" + pageClose();
    /* A FRU whose packet list cannot be built has no record to show. */
    if (!fru.anyRecordRead) return html + pageClose();
    // The sections follow the catalogue's order, so each FRU's page is laid out alike; a record
    // the FRU lacks still gets its section, with the "missing" line.
    for (const CatalogueEntry& entry : recordCatalogue()) html += recordSection(entry, fru);
    return html + pageClose();
}
