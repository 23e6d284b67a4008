/*
 * Renders power events and temperature histories as strings of inline SVG, each followed by an
 * HTML legend list, or as an empty string when there is nothing to show. Horizontal positions are
 * percentages and vertical ones pixels, so a chart stretches with the page while its height stays
 * fixed. For the timeline, axisRange picks the span of time, scaleX maps a word into it for both
 * the dots and the ticks, and timeAxis draws the scale. Elements are painted in the order they are
 * appended, later ones on top.
 */
#include "serve_charts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "record_fields.h"
#include "serve_html.h"

namespace {

/* Across in percent of the chart's width: the plot leaves room for the
 * lane and value labels on its left. */
constexpr double kPlotLeft = 15, kPlotRight = 97;
/* Down in pixels. */
constexpr double kTop = 22;

/* Distinct series colours (0 to 7), grey beyond; legible on the light and
 * the dark background alike. */
const char* colour(unsigned index) {
    static const char* const colours[] = {"#3b82c4", "#d0453b", "#d98200", "#2e9d5b",
                                          "#9b59b6", "#0f9fa8", "#a1887f", "#8a8a8a"};
    return index < 8 ? colours[index] : "#8a8a8a";
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string percent(double value) {
    return number(value) + "%";
}

std::string svgOpen(const char* kind, const std::string& title, double height) {
    // Leaves the svg element open; the chart functions append their shapes and close it
    // themselves. There is no viewBox, which would scale the pixel heights along with the width.
    return "<svg class=\"chart\" data-chart=\"" + std::string(kind) + "\" role=\"img\" aria-label=\"" +
           htmlEscape(title) + "\" width=\"100%\" height=\"" + number(height) +
           "\" xmlns=\"http://www.w3.org/2000/svg\"><title>" + htmlEscape(title) +
           "</title><rect class=\"chart-area\" width=\"100%\" height=\"" + number(height) + "\"/>";
}

/* x in percent, y in pixels. */
std::string text(double x, double y, const std::string& content, const char* anchor, const std::string& cls) {
    return "<text class=\"" + cls + "\" x=\"" + percent(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor +
           "\">" + htmlEscape(content) + "</text>";
}

std::string line(double x1, double y1, double x2, double y2, const char* cls) {
    return "<line class=\"" + std::string(cls) + "\" x1=\"" + percent(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" +
           percent(x2) + "\" y2=\"" + number(y2) + "\"/>";
}

/* x of value in [low, high] across the plot; the middle when low == high. */
double scaleX(double value, double low, double high) {
    const double span = kPlotRight - kPlotLeft;
    // With low 0 and high 100, the value 25 lands at 15 + 0.25 * 82 = 35.5 percent. The test for
    // equal ends also avoids a division by zero.
    return high > low ? kPlotLeft + (value - low) / (high - low) * span : kPlotLeft + span / 2;
}

/* The range of words the axis shows: within three interquartile ranges
 * (at least a day) of the middle half, so that one stray word does not
 * squash the rest into a dot; a zero word never counts. */
bool axisRange(const std::vector<FruPowerEventRec>& events, double& low, double& high) {
    // Held as double, so that q1 - reach can go below zero instead of wrapping around as uint32_t
    // would.
    std::vector<double> words;
    for (const FruPowerEventRec& event : events)
        if (event.eventWord != 0) words.push_back(event.eventWord);
    if (words.empty()) return false;
    std::sort(words.begin(), words.end());
    // For the words 1000000, 1000100, 1000200, 1000300 and 9000000, q1 is 1000100 and q3 is
    // 1000300. Their distance is under a day, so reach is 3 * 86400 = 259200 and words from 740900
    // to 1259500 are kept: the axis runs from 1000000 to 1000300 and 9000000 falls outside.
    const double q1 = words[words.size() / 4], q3 = words[(words.size() * 3) / 4];
    const double reach = 3 * std::max(q3 - q1, 86400.0);
    // -1 marks low as not yet set, which no word can equal. The words are sorted, so the first one
    // kept is the low end and the last one kept the high end; q1 itself is in reach, so both get
    // set.
    low = high = -1;
    for (double word : words) {
        if (word < q1 - reach || word > q3 + reach) continue;
        if (low < 0) low = word;
        high = word;
    }
    return true;
}

/* A tick's date over its time of day, so that a label is narrow. */
std::string tickLabel(double x, double y, uint32_t word, const char* anchor, const char* cls) {
    const std::string both = utcTime(word);
    // Relies on utcTime putting exactly one space between date and time.
    const size_t space = both.find(' ');
    return "<text class=\"" + std::string(cls) + "\" y=\"" + number(y) + "\" text-anchor=\"" + anchor + "\"><tspan x=\"" +
           percent(x) + "\">" + both.substr(0, space) + "</tspan><tspan x=\"" + percent(x) + "\" dy=\"14\">" +
           both.substr(space + 1) + "</tspan></text>";
}

std::string timeAxis(double low, double high, double axis) {
    std::string svg = line(kPlotLeft, axis, kPlotRight, axis, "axis");
    // Four steps give five ticks; when all words kept are equal, a single tick stands in the
    // middle.
    const int ticks = high > low ? 4 : 0;
    for (int i = 0; i <= ticks; ++i) {
        const double word = ticks ? low + (high - low) * i / ticks : low;
        const double x = scaleX(word, low, high);
        /* Ends and middle always; the two between only where there is room. */
        const char* cls = i % 2 ? "tick minor" : "tick";
        svg += "<line class=\"axis" + std::string(i % 2 ? " minor" : "") + "\" x1=\"" + percent(x) + "\" y1=\"" +
               number(axis) + "\" x2=\"" + percent(x) + "\" y2=\"" + number(axis + 4) + "\"/>";
        // The end labels are anchored inwards so that they do not stick out past the plot; the
        // lone tick of a single moment is centred.
        svg += tickLabel(x, axis + 16, uint32_t(word), i == 0 && ticks ? "start" : i == ticks && ticks ? "end" : "middle",
                         cls);
    }
    return svg + text((kPlotLeft + kPlotRight) / 2, axis + 48, "time of the event (eventWord, UTC)", "middle",
                      "axis-title");
}

std::string legendItem(unsigned colourIndex, const std::string& label) {
    return "<li><span class=\"swatch\" style=\"background:" + std::string(colour(colourIndex)) + "\"></span>" +
           htmlEscape(label) + "</li>";
}

} // namespace

std::string utcTime(uint32_t seconds) {
    // gmtime_r fills the caller's own struct, where gmtime would share one buffer between threads.
    std::time_t at = std::time_t(seconds);
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

std::string powerEventTimeline(const std::vector<FruPowerEventRec>& events) {
    double low = 0, high = 0;
    if (events.empty()) return std::string();
    // False when each event has word 0. The lanes and the legend are still drawn then, but no dots
    // and no axis.
    const bool timed = axisRange(events, low, high);
    std::map<unsigned, size_t> lanes; /* event byte -> lane */
    for (const FruPowerEventRec& event : events) lanes.emplace(event.eventByte, 0);
    size_t lane = 0;
    // The map is ordered by event byte, so lanes are numbered only once all bytes are in: events
    // with bytes 7, 2, 7 give byte 2 lane 0 and byte 7 lane 1.
    for (auto& entry : lanes) entry.second = lane++;
    // Three lanes put the axis at 22 + 60 + 4 = 86 pixels. The 58 added for the chart's height
    // make room for the two-line tick labels and the axis title below it.
    const double laneHeight = 20, axis = kTop + laneHeight * double(lanes.size()) + 4;
    std::string svg = svgOpen("power-events", std::to_string(events.size()) + " power events", axis + 58);
    for (const auto& entry : lanes)
        svg += text(kPlotLeft - 2, kTop + laneHeight * double(entry.second) + 13,
                    "byte " + std::to_string(entry.first), "end", "lane");
    size_t before = 0, after = 0, untimed = 0;
    for (const FruPowerEventRec& event : events) {
        // Zero words are sorted out first; the next test would otherwise count them as earlier
        // events.
        if (!timed || event.eventWord == 0) { ++untimed; continue; }
        if (event.eventWord < low) { ++before; continue; }
        if (event.eventWord > high) { ++after; continue; }
        const double x = scaleX(event.eventWord, low, high), y = kTop + laneHeight * double(lanes[event.eventByte]) + 9;
        svg += "<circle class=\"event\" cx=\"" + percent(x) + "\" cy=\"" + number(y) + "\" r=\"5\" fill=\"" +
               colour(unsigned(lanes[event.eventByte])) + "\"><title>" + htmlEscape(utcTime(event.eventWord)) +
               " UTC, event byte " + std::to_string(event.eventByte) + "</title></circle>";
    }
    if (timed) svg += timeAxis(low, high, axis);
    if (before) svg += text(kPlotLeft, 14, "\u2190 " + std::to_string(before) + " earlier", "start", "outside");
    if (after) svg += text(kPlotRight, 14, std::to_string(after) + " later \u2192", "end", "outside");
    std::string legend = "<ul class=\"legend\">";
    // The lane number doubles as the colour index, matching the dots; lanes past the eighth share
    // the grey.
    for (const auto& entry : lanes)
        legend += legendItem(unsigned(entry.second), "event byte " + std::to_string(entry.first));
    if (untimed) legend += "<li>" + std::to_string(untimed) + " with no time (eventWord 0), not drawn</li>";
    return svg + "</svg>" + legend + "</ul>";
}

bool holdsHistory(const FruTemperatureRec& history) {
    // A single non-zero byte anywhere in these members is enough. An instance with all of them
    // zero gets no place in the chart.
    if (history.historyWord || history.historyByte1 || history.historyByte2 || history.historyByte3) return true;
    for (unsigned char byte : history.historyBlock)
        if (byte) return true;
    return false;
}

std::string temperatureChart(const std::vector<TemperatureRead>& histories) {
    std::vector<const TemperatureRead*> shown;
    // Pointers into histories are kept, which is sound because the vector outlives this call and
    // is not changed here.
    for (const TemperatureRead& read : histories)
        if (read.read.result == FRU_SUCCESS && holdsHistory(read.read.value)) shown.push_back(&read);
    if (shown.empty()) return std::string();
    /* The byte members, named as the record names them. */
    std::vector<const RecordField*> bytes;
    // The bars follow the record's field table: each one-byte number except the instance, in table
    // order. That order also sets the colours, in bars and legend alike.
    for (const RecordField& field : recordFields(orvane::RECORD_TEMPERATURE))
        if (field.kind == FieldKind::Number && field.width == 1 && std::string(field.member) != "instance")
            bytes.push_back(&field);
    /* Room above the plot for the value axis's title. */
    const double top = kTop + 14, plotBottom = 180, height = plotBottom + 44;
    // Pixels grow downwards, so the value is subtracted: 0 sits at 180, 255 at 36, and 128 at
    // about 107.7.
    auto y = [&](double value) { return plotBottom - (plotBottom - top) * value / 255.0; };
    std::string svg = svgOpen("temperature", "historyByte1 to historyByte3 of each temperature history instance", height);
    svg += text(1, 14, "stored value (0 to 255)", "start", "axis-title");
    for (int value : {0, 64, 128, 192, 255}) {
        svg += line(kPlotLeft, y(value), kPlotRight, y(value), value ? "grid" : "axis");
        svg += text(kPlotLeft - 1, y(value) + 4, std::to_string(value), "end", "tick");
    }
    // Each instance gets an equal share of the width and its bars fill the middle 80 percent of
    // it. With two instances and three members, group is 41, a bar's slot about 10.9, and the
    // first bars start at 19.1 and 60.1.
    const double group = (kPlotRight - kPlotLeft) / double(shown.size());
    const double bar = group * 0.8 / double(bytes.size());
    for (size_t s = 0; s < shown.size(); ++s) {
        const FruTemperatureRec& record = shown[s]->read.value;
        const double start = kPlotLeft + group * double(s) + group * 0.1;
        for (size_t b = 0; b < bytes.size(); ++b) {
            const unsigned value = unsigned(fieldNumber(&record, *bytes[b]));
            const double x = start + bar * double(b);
            svg += "<rect class=\"bar\" data-instance=\"" + std::to_string(shown[s]->instance) + "\" data-member=\"" +
                   bytes[b]->member + "\" x=\"" + percent(x) + "\" y=\"" + number(y(value)) + "\" width=\"" +
                   percent(bar * 0.9) + "\" height=\"" + number(plotBottom - y(value)) + "\" fill=\"" +
                   colour(unsigned(b)) + "\"><title>instance " + std::to_string(shown[s]->instance) + " " +
                   bytes[b]->member + " " + std::to_string(value) + "</title></rect>";
            // A bar is drawn over 0.9 of its slot, so 0.45 is its centre. A zero value has a bar
            // of no height, and this number is what shows it.
            svg += text(x + bar * 0.45, y(value) - 3, std::to_string(value), "middle", "bar-value minor");
        }
        // Half of the 0.8 the bars occupy, which centres the instance number under its group.
        svg += text(start + group * 0.4, plotBottom + 16, std::to_string(shown[s]->instance), "middle", "tick");
    }
    svg += text((kPlotLeft + kPlotRight) / 2, plotBottom + 34, "instance", "middle", "axis-title");
    std::string legend = "<ul class=\"legend\">";
    for (size_t b = 0; b < bytes.size(); ++b) legend += legendItem(unsigned(b), bytes[b]->member);
    return svg + "</svg>" + legend + "</ul>";
}
