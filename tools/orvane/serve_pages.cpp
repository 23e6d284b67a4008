/*
 * Builds whole HTML pages as strings from snapshot data. chassisPage sorts the FRUs into groups by
 * path and writes a table for each group; fruPage walks the record catalogue and recordSection
 * picks the layout by the shape of the record. Tables are made from the JSON in fru.show but
 * charts from the typed values in fru.records, so the two must come from the same read. pageOpen
 * leaves the body element open and the page functions close it. Paths, page titles and text
 * members travel raw and are escaped where they enter the markup.
 */
#include "serve_pages.h"

#include <algorithm>
#include <cstdio>
#include <map>

#include "fru_address.h"
#include "result_codes.h"
#include "serve_charts.h"
#include "serve_html.h"
#include "shown_records.h"

using nlohmann::json;

namespace {

// The class names are shared with the code below: stateClass derives a class from the name of the
// state, and statusLine uses absent and corrupt. A state renamed without a change here loses its
// colour.
const char* const kStyle =
    "body{font-family:sans-serif;margin:1.5em;color:#222}"
    "table{border-collapse:collapse;margin:.4em 0 1em}td,th{border:1px solid #ccc;padding:2px 8px;text-align:left;"
    "vertical-align:top}th{background:#eee}code{font-size:90%}"
    ".present{color:#196}.absent{color:#888}.corrupt{color:#c00;font-weight:bold}.not-laid-out{color:#b60}"
    "h2{margin-top:1.2em;font-size:1.1em}td code{word-break:break-all}td{max-width:60em}.chart{display:block;margin:.3em 0}#filter{font-size:1em;padding:3px}";

// The title is raw text and is escaped here; a caller that escaped it first would show the
// entities to the reader. The caller must also add the closing body and html tags.
std::string pageOpen(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\"><title>" + htmlEscape(title) +
           "</title><style>" + kStyle + "</style></head><body>";
}

std::string stateClass(FruState state) {
    std::string name = stateName(state);
    // A space in a class attribute separates two classes, so "not laid out" has to become
    // not-laid-out, which is the selector in kStyle.
    for (char& c : name)
        if (c == ' ') c = '-';
    return name;
}

// The fru class on the row is what the filter script in chassisPage selects, and the script
// searches the text of all three cells.
std::string chassisRow(const ServedFru& fru) {
    return "<tr class=\"fru\"><td><a href=\"" + fruPageLink(fru.ci) + "\">" + htmlEscape(fru.path) + "</a></td><td>" +
           addressName(fru.ci) + "</td><td class=\"" + stateClass(fru.state) + "\">" + stateName(fru.state) + "</td></tr>";
}

/* Groups in the order the chassis is built: centre plane, boards, fans,
 * power, the rest. */
std::string groupOrder(const std::string& group) {
    if (group == "Centre plane") return "0";
    if (group.rfind("Board ", 0) == 0) return "1" + std::string(8 - std::min<size_t>(8, group.size()), ' ') + group;
    if (group == "Fans") return "2";
    if (group == "Power") return "3";
    return "4";
}

std::string numberCell(const json& value) {
    const unsigned long long n = value.get<unsigned long long>();
    // Large enough for 0x, sixteen digits and the terminating null, 19 characters for a 64-bit
    // value. The number 255 is shown as 255 (0xFF).
    char hex[24];
    std::snprintf(hex, sizeof hex, "0x%llX", n);
    return std::to_string(n) + " <code>(" + hex + ")</code>";
}

std::string valueCell(const json& value) {
    if (value.is_number()) return numberCell(value);
    // An object stands for a block of bytes, with a text and a hex form. The text key must exist,
    // since indexing a const json does not create it; a value there that is no string is shown as
    // "not text".
    if (value.is_object()) {
        std::string text = value["text"].is_string() ? "\"" + htmlEscape(value["text"].get<std::string>()) + "\""
                                                      : std::string("<i>not text</i>");
        return text + "<br><code>" + htmlEscape(value.value("hex", "")) + "</code>";
    }
    // Other kinds are shown as JSON, so a plain string keeps its quotes.
    return htmlEscape(value.dump());
}

// Returns nothing for ok, so callers can put the result in front of the data without a test. A
// record that has no status at all is treated as missing.
std::string statusLine(const json& record) {
    const std::string status = record.value("status", "missing");
    if (status == "ok") return std::string();
    if (status == "missing") return "<p class=\"absent\">missing: the FRU holds no such record</p>";
    return "<p class=\"corrupt\">" + htmlEscape(record.value("error", "")) + ": " +
           htmlEscape(record.value("meaning", "")) + "</p>";
}

std::string memberTable(const json& members) {
    std::string html = "<table><tr><th>member</th><th>value</th></tr>";
    for (auto it = members.begin(); it != members.end(); ++it)
        html += "<tr><td>" + htmlEscape(it.key()) + "</td><td>" + valueCell(it.value()) + "</td></tr>";
    return html + "</table>";
}

// Columns follow the field list and not the key order of the JSON, which keeps headings and cells
// aligned. Each entry must hold every member in that list. Numbering starts at 0.
std::string entryTable(const json& entries, const RecordFields& fields) {
    std::string html = "<table><tr><th>#</th>";
    for (const RecordField& field : fields) html += "<th>" + std::string(field.member) + "</th>";
    html += "</tr>";
    size_t index = 0;
    for (const json& entry : entries) {
        html += "<tr><td>" + std::to_string(index++) + "</td>";
        for (const RecordField& field : fields) html += "<td>" + valueCell(entry[field.member]) + "</td>";
        html += "</tr>";
    }
    return html + "</table>";
}

std::string ringSection(const CatalogueEntry& entry, const json& record, const ServedFru& fru) {
    std::string html = statusLine(record);
    // Must come before the entries are touched: for a record that was not read, the status line is
    // all there is to show.
    if (record.value("status", "") != "ok") return html;
    const json& entries = record["entries"];
    html += "<p class=\"ring-use\">" + std::to_string(entries.size()) + " of " + std::to_string(entry.capacity) +
            " entries used, oldest first</p>";
    // The timeline takes the typed entries, while the table below it is made from the JSON ones.
    if (std::string(entry.name) == "Power_EventsR") html += powerEventTimeline(fru.records.powerEvents.entries);
    return html + entryTable(entries, *entry.fields);
}

std::string temperatureSection(const json& record, const ServedFru& fru) {
    std::string html;
    for (const json& instance : record["instances"]) {
        const int number = instance.value("instance", 0);
        html += "<h3>instance " + std::to_string(number) + "</h3>" + statusLine(instance);
        // A failed instance keeps its heading and status line, and the loop moves on, so it does
        // not hide the instances after it.
        if (instance.value("status", "") != "ok") continue;
        // The JSON instance has no typed value for the chart, so the matching read is looked up by
        // its instance number.
        for (const TemperatureRead& read : fru.records.temperatures)
            if (read.instance == number && read.read.result == FRU_SUCCESS) html += temperatureLineChart(read.read.value);
        html += memberTable(instance["record"]);
    }
    return html;
}

std::string recordSection(const CatalogueEntry& entry, const ServedFru& fru) {
    // The show document must have a value under records for this catalogue name, as a const json
    // cannot be indexed by an absent key.
    const json& record = fru.show["records"][entry.name];
    std::string html = "<h2 id=\"" + std::string(entry.name) + "\">" + entry.title + " (" + entry.name + ")</h2>";
    // Ring and Temperature return from inside the switch; Plain leaves it for the code below.
    // Without a default label, a compiler can warn about a shape that is not handled.
    switch (entry.shape) {
    case RecordShape::Ring: return html + ringSection(entry, record, fru);
    case RecordShape::Temperature: return html + temperatureSection(record, fru);
    case RecordShape::Plain: break;
    }
    html += statusLine(record);
    if (record.value("status", "") == "ok") html += memberTable(record["record"]);
    return html;
}

} // namespace

std::string fruPageLink(ContainerInfo_t ci) {
    return "/fru/" + addressName(ci);
}

std::string chassisGroupOf(const std::string& path) {
    const std::string root = "/chassis/";
    // rfind with position 0 can match at the very start alone, which makes it a starts-with test.
    if (path.rfind(root, 0) != 0) return "Other";
    const std::string rest = path.substr(root.size());
    const std::string first = rest.substr(0, rest.find('/'));
    if (first == "cp") {
        // For /chassis/cp/ex3/x the rest is cp/ex3/x, "/ex" is found at 2, the name starts as
        // ex3/x and is cut at the slash, giving "Board ex3". A path under cp without such a
        // segment belongs to the centre plane itself.
        const size_t board = rest.find("/ex");
        if (board == std::string::npos) return "Centre plane";
        const std::string name = rest.substr(board + 1);
        return "Board " + name.substr(0, name.find('/'));
    }
    // The prefix of the first segment decides: ft0 and fan1 are Fans, ps0, pw0 and pdu1 are Power.
    // groupOrder compares these same words, so both must change together.
    if (first.rfind("ft", 0) == 0 || first.rfind("fan", 0) == 0) return "Fans";
    if (first.rfind("ps", 0) == 0 || first.rfind("pw", 0) == 0 || first.rfind("pdu", 0) == 0) return "Power";
    return "Other";
}

std::string chassisPage(const ServedChassis& chassis) {
    std::map<std::string, std::pair<std::string, std::string>> groups; /* order key -> (group, rows) */
    for (const ServedFru& fru : chassis.frus) {
        const std::string group = chassisGroupOf(fru.path);
        // The key starts with the digit from groupOrder, so the map yields "2Fans" before
        // "3Power". The group name after it keeps groups apart. Rows are appended as they come,
        // which keeps the snapshot's order within a group.
        auto& entry = groups[groupOrder(group) + group];
        entry.first = group;
        entry.second += chassisRow(fru);
    }
    std::string html = pageOpen("Chassis " + chassis.store);
    html += "<h1>Chassis</h1><p>store <code>" + htmlEscape(chassis.store) + "</code>, <span id=\"fru-count\">" +
            std::to_string(chassis.frus.size()) + "</span> FRUs</p>";
    html += "<p><input id=\"filter\" type=\"search\" placeholder=\"filter by path, address or state\" "
            "aria-label=\"filter\"></p>";
    for (const auto& group : groups)
        html += "<section class=\"group\"><h2>" + htmlEscape(group.second.first) +
                "</h2><table><tr><th>path</th><th>address</th><th>state</th></tr>" + group.second.second +
                "</table></section>";
    // Filtering happens in the browser, with both sides in lower case. It hides rows only; the
    // heading of a group stays even when none of its rows match.
    html += "<script>document.getElementById('filter').addEventListener('input',function(e){"
            "var q=e.target.value.toLowerCase();document.querySelectorAll('tr.fru').forEach(function(r){"
            "r.style.display=r.textContent.toLowerCase().indexOf(q)<0?'none':'';});});</script>";
    return html + "</body></html>\n";
}

std::string fruPage(const ServedFru& fru) {
    // Kept raw, because pageOpen escapes it for the title and the heading below escapes it again
    // for itself.
    const std::string name = fru.path + " (" + addressName(fru.ci) + ")";
    std::string html = pageOpen(name);
    html += "<p><a href=\"/\">chassis</a></p><h1>" + htmlEscape(name) + "</h1><p>state <span class=\"" +
            stateClass(fru.state) + "\">" + stateName(fru.state) + "</span>; <a href=\"/api/v1/frus/" +
            addressName(fru.ci) + "\">JSON</a>, <a href=\"/api/v1/frus/" + addressName(fru.ci) +
            "/layout\">layout</a></p>";
    /* A FRU whose packet list cannot be built shows every record missing;
     * the daemon's own code says why. */
    if (fru.probe != FRU_SUCCESS) html += "<p class=\"corrupt\">" + htmlEscape(resultLine(fru.probe)) + "</p>";
    // Each catalogue entry gets a section, in catalogue order, even when the probe failed.
    for (const CatalogueEntry& entry : recordCatalogue()) html += recordSection(entry, fru);
    return html + "</body></html>\n";
}

std::string problemPage(const std::string& title, const std::string& detail) {
    return pageOpen(title) + "<h1>" + htmlEscape(title) + "</h1><p>" + htmlEscape(detail) +
           "</p><p><a href=\"/\">chassis</a></p></body></html>\n";
}
