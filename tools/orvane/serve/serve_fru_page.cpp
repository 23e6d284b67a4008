/*
 * Renders one FRU as a page: its status, the problem if it is unreadable, then a section for each
 * entry of the record catalogue. recordSection chooses the layout by the entry's shape. Tables and
 * status lines come from the JSON in fru.show, while the charts and the test for a never written
 * history use the decoded fru.records, so both must describe the same read.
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

// An ok record gives an empty string, so callers can append the result without a check. A record
// with no status member counts as missing.
std::string statusLine(const json& record) {
    const std::string status = record.value("status", "missing");
    if (status == "ok") return std::string();
    if (status == "missing") return "<p class=\"absent\">missing: the FRU holds no such record</p>";
    return "<p class=\"unreadable\">" + htmlEscape(record.value("error", "")) + ": " +
           htmlEscape(record.value("meaning", "")) + "</p>";
}

// Rows come in alphabetical order of the keys, because nlohmann::json keeps its objects sorted.
// The key is escaped here, but valueCell's result goes in as finished HTML.
std::string memberTable(const json& members) {
    std::string html = "<div class=\"scroll\"><table><tr><th>member</th><th>value</th></tr>";
    for (auto it = members.begin(); it != members.end(); ++it)
        html += "<tr><td>" + htmlEscape(it.key()) + "</td><td>" + valueCell(it.value()) + "</td></tr>";
    return html + "</table></div>";
}

// Columns follow the order of fields, not that of the JSON keys. Each entry must hold every listed
// member, because looking up an absent key in a const json object is undefined behaviour.
std::string entryTable(const json& entries, const RecordFields& fields) {
    std::string html = "<div class=\"scroll\"><table><tr><th>#</th>";
    for (const RecordField& field : fields) html += "<th>" + std::string(field.member) + "</th>";
    html += "</tr>";
    size_t index = 0;
    for (const json& entry : entries) {
        html += "<tr><td>" + std::to_string(index++) + "</td>";
        for (const RecordField& field : fields) html += "<td>" + valueCell(entry[field.member]) + "</td>";
        html += "</tr>";
    }
    return html + "</table></div>";
}

// For a record that reads well but holds no data, as opposed to the missing one that statusLine
// reports.
const char* const kEmpty = "<p class=\"empty\">empty: never written</p>";

std::string ringSection(const CatalogueEntry& entry, const json& record, const ServedFru& fru) {
    std::string html = statusLine(record);
    if (record.value("status", "") != "ok") return html;
    // Only an ok record is sure to get this far; the lookup must not run on one without entries.
    const json& entries = record["entries"];
    html += "<p class=\"ring-use\">" + std::to_string(entries.size()) + " of " + std::to_string(entry.capacity) +
            " entries used, oldest first</p>";
    if (entries.empty()) return html + kEmpty;
    // Compared as std::string so that the text decides, not the address of a literal. The timeline
    // needs the decoded entries, as the table below works from JSON.
    if (std::string(entry.name) == catalogueEntry(orvane::RECORD_POWER_EVENTS).name)
        html += powerEventTimeline(fru.records.powerEvents.entries);
    return html + entryTable(entries, *entry.fields);
}

std::string temperatureSection(const json& record, const ServedFru& fru) {
    // The chart spans all instances, so it stands once above them and is empty when none holds
    // data.
    std::string html = temperatureChart(fru.records.temperatures);
    for (const json& instance : record["instances"]) {
        const int number = instance.value("instance", 0);
        html += "<h3>instance " + std::to_string(number) + "</h3>" + statusLine(instance);
        if (instance.value("status", "") != "ok") continue;
        bool written = false;
        // The JSON instance is matched by number to its decoded read, since only that can be
        // tested for data. An instance that was read well but holds only zero bytes leaves written
        // false and is shown as empty, not as a table of zeros.
        for (const TemperatureRead& read : fru.records.temperatures)
            if (read.instance == number && read.read.result == FRU_SUCCESS) written = holdsHistory(read.read.value);
        html += written ? memberTable(instance["record"]) : kEmpty;
    }
    return html;
}

std::string recordSection(const CatalogueEntry& entry, const ServedFru& fru) {
    // fru.show is const here, so the entry must already exist; fruPage comes this far only when
    // anyRecordRead is set.
    const json& record = fru.show["records"][entry.name];
    std::string html = "<h2 id=\"" + std::string(entry.name) + "\">" + entry.title + " (" + entry.name + ")</h2>";
    switch (entry.shape) {
    case RecordShape::Ring: return html + ringSection(entry, record, fru);
    case RecordShape::Temperature: return html + temperatureSection(record, fru);
    // Plain records leave the switch and are laid out below; the other two shapes print their own
    // status lines.
    case RecordShape::Plain: break;
    }
    html += statusLine(record);
    if (record.value("status", "") == "ok") html += memberTable(record["record"]);
    return html;
}

/* What is wrong with an unreadable FRU and what to do, first on its page. */
std::string problemBox(const ServedFruHealth& health) {
    return "<div class=\"problem\" id=\"problem\"><p><b>unreadable: " + htmlEscape(health.codeName) + "</b>: " +
           htmlEscape(health.meaning) + "</p><p>what to do: " + htmlEscape(health.nextStep) + "</p></div>";
}

} // namespace

std::string fruPage(const ServedFru& fru, const ServedChassis& chassis, WallTime now) {
    const std::string name = fruLabel(fru.path, fru.ci);
    const ServedFruHealth health = serveFruHealth(fru);
    const std::string api = "/api/v1/frus/" + addressName(fru.ci);
    // pageOpen leaves the body open, so each of the three returns below closes the page itself.
    std::string html = pageOpen(name);
    html += "<nav><a href=\"/\">chassis</a><a href=\"" + api + "\">JSON</a><a href=\"" + api +
            "/layout\">layout</a><a href=\"/metrics\">metrics</a></nav><h1>" + htmlEscape(name) + "</h1>" +
            asOfLine(chassis, now) + "<p><span class=\"" + presenceWord(health) + "\">" + presenceWord(health) +
            "</span>, <span class=\"" + healthWord(health) + "\">" + healthWord(health) + "</span>; state " +
            stateName(fru.state) + "</p>";
    // This comes before the return for a FRU without readable records, so that such a page still
    // says what is wrong.
    if (health.present && !health.healthy) html += problemBox(health);
    if (!health.present) return html + "<p class=\"absent\">the store holds no container for this FRU</p></body></html>\n";
    /* A FRU whose packet list cannot be built has no record to show. */
    if (!fru.anyRecordRead) return html + "</body></html>\n";
    for (const CatalogueEntry& entry : recordCatalogue()) html += recordSection(entry, fru);
    return html + "</body></html>\n";
}
