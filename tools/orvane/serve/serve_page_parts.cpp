/*
 * Builds the HTML fragments that the pages share, each as a returned string. pageOpen() leaves the
 * body element open, so its caller must close it. valueCell() picks a form by the type of the JSON
 * value and hands byte blocks to hexFolded(). Titles and stored text pass through htmlEscape()
 * before they join the markup.
 */
#include "serve_page_parts.h"

#include <cstdio>

#include "serve_html.h"

using nlohmann::json;

namespace {

// Goes into the style element unescaped. Class names here must match those the pages write, such
// as pending and problem.
const char* const kStyle =
    "body{font-family:sans-serif;margin:1em;color:#222;max-width:70em}"
    "table{border-collapse:collapse;margin:.4em 0 1em}td,th{border:1px solid #ccc;padding:2px 8px;text-align:left;"
    "vertical-align:top}th{background:#eee}th[data-sort]{cursor:pointer}th[data-sort]:after{content:' \\2195';color:#999}"
    "code{font-size:90%;word-break:break-all}.scroll{overflow-x:auto;max-width:100%}"
    ".present,.healthy{color:#196}.absent,.pending{color:#888}.unreadable,.corrupt{color:#c00;font-weight:bold}"
    ".not-laid-out{color:#b60}h2{margin-top:1.2em;font-size:1.1em}"
    ".chart{display:block;width:100%;max-width:640px;height:auto;margin:.3em 0}"
    ".legend{list-style:none;padding:0;margin:0 0 .8em;display:flex;flex-wrap:wrap;gap:.3em 1.2em;font-size:90%}"
    ".swatch{display:inline-block;width:.8em;height:.8em;margin-right:.3em;border-radius:50%}"
    "#summary{display:flex;flex-wrap:wrap;gap:.5em;list-style:none;padding:0}"
    "#summary li{border:1px solid #ccc;border-radius:4px;padding:.3em .7em}#summary b{font-size:1.3em}"
    ".problem{border:2px solid #c00;background:#fee;padding:.5em 1em;border-radius:4px}"
    ".empty{color:#888;font-style:italic}#filter{font-size:1em;padding:3px;max-width:100%}"
    "nav a{margin-right:1em}summary{cursor:pointer}";

std::string hexFolded(const std::string& hex) {
    /* "hex:0011.." : trailing zero bytes are padding, said in a word. */
    std::string bytes = hex.compare(0, 4, "hex:") == 0 ? hex.substr(4) : hex;
    // Steps back two digits, one byte, at a time, so a 0 that is half of a byte stays: 41100000
    // shows 4110 and folds 2 zero bytes.
    size_t end = bytes.size();
    while (end >= 2 && bytes.compare(end - 2, 2, "00") == 0) end -= 2;
    const size_t padding = (bytes.size() - end) / 2;
    std::string shown = "<code>hex:" + htmlEscape(bytes.substr(0, end)) + "</code>";
    if (padding) shown += " <span class=\"padding\">+ " + std::to_string(padding) + " zero bytes</span>";
    return "<details><summary>" + std::to_string(bytes.size() / 2) + " bytes" +
           (end == 0 ? std::string(", all zero") : std::string()) + "</summary>" + shown + "</details>";
}

} // namespace

std::string pageOpen(const std::string& title) {
    return "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
           htmlEscape(title) + "</title><style>" + kStyle + "</style></head><body>";
}

std::string asOfLine(const ServedChassis& chassis, WallTime now) {
    if (!chassis.complete)
        return "<p id=\"as-of\" class=\"pending\">reading the store: " + std::to_string(chassis.frus.size()) +
               " FRUs listed, not read yet</p>";
    // The read time is cut to whole milliseconds: 0.0129 s shows as 12 ms.
    return "<p id=\"as-of\">as of <time datetime=\"" + isoTime(chassis.takenAt) + "\">" + isoTime(chassis.takenAt) +
           "</time> (" + ageText(secondsSince(chassis.takenAt, now)) + " ago; read in " +
           std::to_string(long(chassis.buildSeconds * 1000)) + " ms)</p>";
}

std::string valueCell(const json& value) {
    if (value.is_number()) {
        // Read as unsigned, so 255 shows as 255 (0xFF). The longest hex form takes 19 bytes with
        // its terminator and fits the buffer.
        const unsigned long long n = value.get<unsigned long long>();
        char hex[24];
        std::snprintf(hex, sizeof hex, "0x%llX", n);
        return std::to_string(n) + " <code>(" + hex + ")</code>";
    }
    if (value.is_object()) {
        const std::string hex = value.value("hex", "");
        // The object is const, so operator[] needs the text key to exist, with a non-string value
        // when there is no text. A missing hex key is fine, as value() supplies a default.
        if (value["text"].is_string()) {
            const std::string text = value["text"].get<std::string>();
            // An empty text falls back to the bytes rather than show a bare pair of quotes.
            return text.empty() ? hexFolded(hex) : "\"" + htmlEscape(text) + "\"";
        }
        return hexFolded(hex);
    }
    return htmlEscape(value.dump());
}
