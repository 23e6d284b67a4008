/*
 * Turns values and snapshot facts into HTML strings, building each result from its arguments and
 * one constant style sheet. A page is the text of pageOpen, then content, then pageClose: the
 * first leaves body and main open and the second closes them, so they must come as a pair. Inside
 * the content, valueCell picks how a JSON value is shown and hands times to timeElement and byte
 * blocks to hexFolded. Plain text passes through htmlEscape on its way in, while arguments that
 * are already markup or script, such as nav, go in as given.
 */
#include "serve_page_parts.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "serve_html.h"

using nlohmann::json;

namespace {

/* Colours are the scheme's; each text colour holds at least 4.5:1 against
 * the backgrounds it is shown on, in both schemes. Below 40em a table of
 * rows ("stack") shows each row as a block, its cells labelled, so that
 * nothing of a FRU hides in a sideways scroll. */
const char* const kStyle =
    ":root{color-scheme:light dark;--fg:#1f1f1f;--bg:#fff;--muted:#5c5c5c;--line:#c8c8c8;--head:#f2f2f2;"
    "--ok:#0b6e40;--bad:#b00020;--warn:#a34700;--link:#0645ad;--problem:#fdecee;--chart:#fafafa;--axis:#333}"
    "@media (prefers-color-scheme:dark){:root{--fg:#e8e8e8;--bg:#15171a;--muted:#b0b0b0;--line:#4a4f57;"
    "--head:#23262b;--ok:#6fdba6;--bad:#ffb4a9;--warn:#f5b866;--link:#8ab4f8;--problem:#3a1d1d;--chart:#1b1e22;"
    "--axis:#c8c8c8}}"
    "body{font-family:sans-serif;margin:1em;color:var(--fg);background:var(--bg);max-width:90em;line-height:1.35}"
    "a{color:var(--link)}"
    "table{border-collapse:collapse;margin:.4em 0 1em;max-width:100%}td,th{border:1px solid var(--line);"
    "padding:2px 8px;text-align:left;vertical-align:top;overflow-wrap:anywhere}th{background:var(--head);overflow-wrap:normal}"
    "button.sort{font:inherit;font-weight:bold;color:inherit;background:none;border:0;padding:0;cursor:pointer}"
    "button.sort:after{content:' \\2195';color:var(--muted)}[aria-sort=ascending] button.sort:after{content:' \\2191'}"
    "[aria-sort=descending] button.sort:after{content:' \\2193'}button.sort:focus-visible{outline:2px solid var(--link)}"
    "code{font-size:90%;overflow-wrap:anywhere}"
    ".healthy{color:var(--ok)}.absent,.pending,.n-a,.padding{color:var(--muted)}"
    ".unreadable,.corrupt{color:var(--bad);font-weight:bold}.not-laid-out{color:var(--warn)}"
    "tr.fru.is-unreadable td:first-child{border-left:4px solid var(--bad)}"
    "h2{margin-top:1.2em;font-size:1.1em}h3{font-size:1em}"
    ".chart{display:block;max-width:720px;margin:.3em 0;overflow:visible}.chart text{fill:var(--fg);font-size:12px}"
    ".chart .chart-area{fill:var(--chart);stroke:var(--line)}.chart .axis{stroke:var(--axis)}"
    ".chart .grid{stroke:var(--line)}.chart .event{stroke:var(--bg)}"
    ".legend{list-style:none;padding:0;margin:0 0 .8em;display:flex;flex-wrap:wrap;gap:.3em 1.2em;font-size:90%}"
    ".swatch{display:inline-block;width:.8em;height:.8em;margin-right:.3em;border-radius:50%}"
    "#summary{display:flex;flex-wrap:wrap;gap:.5em;list-style:none;padding:0}"
    "#summary li{border:1px solid var(--line);border-radius:4px;padding:.3em .7em}#summary b{font-size:1.3em}"
    ".problem{border:2px solid var(--bad);background:var(--problem);padding:.5em 1em;border-radius:4px}"
    ".empty{color:var(--muted);font-style:italic}#filter{font-size:1em;padding:3px;max-width:100%}"
    "nav a{margin-right:1em}summary{cursor:pointer}"
    "@media (max-width:40em){.chart .minor{display:none}"
    "table.stack,table.stack tbody,table.stack tr,table.stack td{display:block}"
    "table.stack thead tr{display:flex;flex-wrap:wrap;gap:.2em 1em}table.stack th{border:0;background:none;padding:0}"
    "table.stack tbody tr{border:1px solid var(--line);margin:0 0 .4em;padding:.2em .5em}"
    "table.entries thead{display:none}table.stack td{border:0;padding:1px 0}table.stack td[data-label]:before{content:attr(data-label) ': ';"
    "color:var(--muted)}table.stack td.inline{display:inline-block;margin-right:.8em}"
    "table.stack tr.fru.is-unreadable{border-left:4px solid var(--bad)}"
    "table.stack tr.fru.is-unreadable td:first-child{border-left:0}}";

std::string hexFolded(const std::string& hex) {
    /* "hex:0011.." : trailing zero bytes are padding, said in a word. */
    std::string bytes = hex.compare(0, 4, "hex:") == 0 ? hex.substr(4) : hex;
    // Steps back two digits at a time so that the cut falls between bytes: of "1000" only the last
    // pair goes, and the 0 of the byte 10 stays. For "hex:41420000", end goes from 8 to 4 and
    // padding is 2, so the summary says 4 bytes and the code shows hex:4142 followed by "+ 2 zero
    // bytes".
    size_t end = bytes.size();
    while (end >= 2 && bytes.compare(end - 2, 2, "00") == 0) end -= 2;
    const size_t padding = (bytes.size() - end) / 2;
    std::string shown = "<code>hex:" + htmlEscape(bytes.substr(0, end)) + "</code>";
    if (padding) shown += " <span class=\"padding\">+ " + std::to_string(padding) + " zero bytes</span>";
    // The summary counts all bytes, padding included. With end at 0 no digit is left to show, so
    // the summary itself says that the block is all zero; an empty block reads "0 bytes, all
    // zero".
    return "<details><summary>" + std::to_string(bytes.size() / 2) + " bytes" +
           (end == 0 ? std::string(", all zero") : std::string()) + "</summary>" + shown + "</details>";
}

/* "<time datetime="2023-07-21T00:00:00Z">2023-07-21 00:00:00 UTC</time>" */
std::string timeElement(unsigned long long seconds) {
    const std::time_t at = std::time_t(seconds);
    // gmtime_r fills this local struct, where gmtime would hand out a buffer shared by the whole
    // process; threads rendering pages at the same time would overwrite each other's dates there.
    std::tm parts{};
    gmtime_r(&at, &parts);
    // With a four-digit year the two forms take 20 and 23 characters, plus the terminating null.
    char machine[32], shown[40];
    std::strftime(machine, sizeof machine, "%Y-%m-%dT%H:%M:%SZ", &parts);
    std::strftime(shown, sizeof shown, "%Y-%m-%d %H:%M:%S UTC", &parts);
    return "<time datetime=\"" + std::string(machine) + "\">" + shown + "</time>";
}

} // namespace

// The title is escaped here, but nav is inserted as it stands: callers pass finished links and
// must have escaped whatever they put in them.
std::string pageOpen(const std::string& title, const std::string& nav) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<meta name=\"color-scheme\" content=\"light dark\"><title>" +
           htmlEscape(title) + "</title><style>" + kStyle + "</style></head><body>" +
           (nav.empty() ? std::string() : "<nav aria-label=\"links\">" + nav + "</nav>") + "<main>";
}

// The script goes in unescaped after main, so the page's elements exist by the time it runs. Its
// text must not contain a closing script tag, which would end the element early.
std::string pageClose(const std::string& script) {
    return "</main>" + (script.empty() ? std::string() : "<script>" + script + "</script>") + "</body></html>\n";
}

std::string asOfLine(const ServedChassis& chassis, WallTime now) {
    // A snapshot still being listed has no takenAt or buildSeconds yet, only their defaults, so
    // this branch must return before they are used; the number of FRUs is already known.
    if (!chassis.complete)
        return "<p id=\"as-of\" class=\"pending\">reading the store: " + std::to_string(chassis.frus.size()) +
               " FRUs listed, not read yet</p>";
    return "<p id=\"as-of\">as of <time datetime=\"" + isoTime(chassis.takenAt) + "\">" + isoTime(chassis.takenAt) +
           "</time> (" + ageText(secondsSince(chassis.takenAt, now)) + " ago; read in " +
           std::to_string(long(chassis.buildSeconds * 1000)) + " ms)</p>";
}

// The kind of the JSON value decides the form: a number becomes decimal and hex, an object is
// taken as a byte block with "hex" and "text" members, and anything else is shown as its JSON
// text. The time flag matters for numbers only.
std::string valueCell(const json& value, bool time) {
    if (value.is_number()) {
        const unsigned long long n = value.get<unsigned long long>();
        // Room for the longest case, "0x" with 16 digits and the null, 19 characters. For 255 the
        // cell reads 255 followed by (0xFF).
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llX", n);
        std::string cell = std::to_string(n) + " <code>(" + hex + ")</code>";
        /* A word of 0 was never set: no date of 1970 beside it. */
        if (time && n != 0) cell += " " + timeElement(n);
        return cell;
    }
    if (value.is_object()) {
        const std::string hex = value.value("hex", "");
        // Readable text wins over the hex form. An empty text would show as a bare pair of quotes,
        // so the bytes are shown instead, which tells an all-zero block from other content.
        if (value["text"].is_string()) {
            const std::string text = value["text"].get<std::string>();
            return text.empty() ? hexFolded(hex) : "\"" + htmlEscape(text) + "\"";
        }
        return hexFolded(hex);
    }
    // dump writes JSON syntax, so a string keeps its quotes and a null reads "null"; escaping
    // comes after, on the finished text.
    return htmlEscape(value.dump());
}

bool isTimeMember(const CatalogueEntry& record, const RecordField& field) {
    // The test compares addresses, not contents: field must be a reference to the element inside
    // record.fields, because a copy of the first field would give false. The count is checked
    // first so that an empty list has no first member to match.
    return record.shape == RecordShape::Ring && record.fields->count && &field == record.fields->begin();
}

std::string proseHtml(const std::string& text) {
    std::string html;
    bool inCode = false;
    size_t from = 0;
    // Each backtick ends a stretch of text and flips inCode, so the tags alternate. "run `show`
    // now" yields "run ", the opening tag, "show", the closing tag, and then " now" from the
    // return line. Every stretch is escaped by itself, which keeps the tags added here from being
    // escaped too.
    for (size_t tick; (tick = text.find('`', from)) != std::string::npos; from = tick + 1) {
        html += htmlEscape(text.substr(from, tick - from)) + (inCode ? "</code>" : "<code>");
        inCode = !inCode;
    }
    // An odd number of backticks leaves inCode set; closing the element here keeps the code style
    // from running on into the rest of the page.
    return html + htmlEscape(text.substr(from)) + (inCode ? "</code>" : "");
}

std::string memberHeading(const char* member) {
    std::string heading;
    for (const char* c = member; *c; ++c) {
        // The first character is passed over so that no heading starts with a break. The cast is
        // needed because isupper is undefined for negative char values. The member name is not
        // escaped, so it must hold no markup characters.
        if (c != member && std::isupper(static_cast<unsigned char>(*c))) heading += "<wbr>";
        heading += *c;
    }
    return heading;
}
