/*
 * Draws two charts as HTML strings, each an inline SVG followed by its legend list.
 * powerEventTimeline() first settles the time range and the lanes, because the height and every
 * position depend on them, then places one circle per event in range. temperatureChart() first
 * picks the readable histories and their value range, then draws one line for each. Both map
 * horizontal positions through scaleX() and return an empty string when there is nothing to draw.
 */
#include "serve_charts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

#include "serve_html.h"

namespace {

// SVG units shared by both charts: the plot runs from x = 56 to 640 - 16 = 624, and the left
// margin holds the lane names or value labels.
constexpr double kWidth = 640, kLeft = 56, kRight = 16, kTop = 14;

/* Distinct colours for event bytes and series (0 to 7), grey beyond. */
const char* colour(unsigned index) {
    static const char* const colours[] = {"#555", "#2a7", "#c33", "#e90", "#36c", "#a3c", "#0aa", "#963"};
    return index < 8 ? colours[index] : "#999";
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

std::string svgOpen(const char* kind, const std::string& title, double height) {
    return "<svg class=\"chart\" data-chart=\"" + std::string(kind) + "\" role=\"img\" viewBox=\"0 0 " +
           number(kWidth) + " " + number(height) + "\" preserveAspectRatio=\"xMinYMin meet\" " +
           "xmlns=\"http://www.w3.org/2000/svg\"><title>" + htmlEscape(title) + "</title><rect width=\"" +
           number(kWidth) + "\" height=\"" + number(height) + "\" fill=\"#fafafa\" stroke=\"#ccc\"/>";
}

std::string text(double x, double y, const std::string& content, const char* anchor = "start",
                 const char* cls = "label") {
    return "<text class=\"" + std::string(cls) + "\" x=\"" + number(x) + "\" y=\"" + number(y) +
           "\" font-size=\"11\" text-anchor=\"" + anchor + "\">" + htmlEscape(content) + "</text>";
}

std::string line(double x1, double y1, double x2, double y2, const char* stroke = "#333") {
    return "<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) + "\" y2=\"" + number(y2) +
           "\" stroke=\"" + stroke + "\"/>";
}

/* x of value in [low, high] over the plot's width; the middle when low == high. */
double scaleX(double value, double low, double high) {
    // The span is 568, so a value halfway along lands at 56 + 284 = 340, the same x as when low ==
    // high, where the division would be by zero.
    const double span = kWidth - kLeft - kRight;
    return high > low ? kLeft + (value - low) / (high - low) * span : kLeft + span / 2;
}

/* The range of words the axis shows: within three interquartile ranges
 * (at least a day) of the middle half, so that one stray word does not
 * squash the rest into a dot; a zero word never counts. */
bool axisRange(const std::vector<FruPowerEventRec>& events, double& low, double& high) {
    std::vector<double> words;
    for (const FruPowerEventRec& event : events)
        if (event.eventWord != 0) words.push_back(event.eventWord);
    if (words.empty()) return false;
    std::sort(words.begin(), words.end());
    // Quartiles are taken by index. For the words 1000000, 1000100, 1000200, 1000300 and 9000000
    // they are entries 1 and 3, 200 seconds apart. The one-day minimum makes reach 3 * 86400 =
    // 259200, so 9000000 falls outside and the axis runs from 1000000 to 1000300.
    const double q1 = words[words.size() / 4], q3 = words[(words.size() * 3) / 4];
    const double reach = 3 * std::max(q3 - q1, 86400.0);
    // -1 marks low as unset, which no word can equal. The words are sorted, so the first one kept
    // is low and the last is high; q1 itself is within reach, so both get set.
    low = high = -1;
    for (double word : words) {
        if (word < q1 - reach || word > q3 + reach) continue;
        if (low < 0) low = word;
        high = word;
    }
    return true;
}

std::string timeAxis(double low, double high, double axis) {
    std::string svg = line(kLeft, axis, kWidth - kRight, axis);
    // A range gets five ticks, both ends included; a single moment gets one, in the middle.
    const int ticks = high > low ? 4 : 0;
    for (int i = 0; i <= ticks; ++i) {
        const double word = ticks ? low + (high - low) * i / ticks : low;
        const double x = scaleX(word, low, high);
        svg += line(x, axis, x, axis + 4);
        svg += text(x, axis + 16, utcTime(uint32_t(word)), i == 0 ? "start" : i == ticks ? "end" : "middle", "tick");
    }
    return svg + text(kWidth / 2, axis + 32, "time of the event (eventWord, UTC)", "middle", "axis-title");
}

} // namespace

std::string utcTime(uint32_t seconds) {
    std::time_t at = std::time_t(seconds);
    // gmtime_r fills this local struct, where gmtime would use a buffer shared between threads.
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

std::string powerEventTimeline(const std::vector<FruPowerEventRec>& events) {
    double low = 0, high = 0;
    if (events.empty()) return std::string();
    const bool timed = axisRange(events, low, high);
    std::map<unsigned, size_t> lanes; /* event byte -> lane */
    for (const FruPowerEventRec& event : events) lanes.emplace(event.eventByte, 0);
    size_t lane = 0;
    // The map is ordered by event byte, so lanes are numbered from the top in that order: events
    // with bytes 5, 2, 5 give byte 2 lane 0 and byte 5 lane 1.
    for (auto& entry : lanes) entry.second = lane++;
    // Two lanes put the axis at 14 + 36 + 6 = 56; the 62 units added below it leave room for the
    // tick labels and the axis title.
    const double laneHeight = 18, axis = kTop + laneHeight * double(lanes.size()) + 6;
    std::string svg = svgOpen("power-events", std::to_string(events.size()) + " power events", axis + 62);
    for (const auto& entry : lanes)
        svg += text(kLeft - 6, kTop + laneHeight * double(entry.second) + 12, "byte " + std::to_string(entry.first),
                    "end", "lane");
    size_t before = 0, after = 0, untimed = 0;
    for (const FruPowerEventRec& event : events) {
        // When axisRange() found no time at all, each event is counted here and low and high go
        // unused. Events outside the range are counted too, so that the notes and the legend
        // account for every event not drawn.
        if (!timed || event.eventWord == 0) { ++untimed; continue; }
        if (event.eventWord < low) { ++before; continue; }
        if (event.eventWord > high) { ++after; continue; }
        const double x = scaleX(event.eventWord, low, high), y = kTop + laneHeight * double(lanes[event.eventByte]) + 8;
        // The colour follows the lane, not the event byte, and the legend must look it up the same
        // way. Lanes from 8 on share one grey.
        svg += "<circle class=\"event\" cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"5\" fill=\"" +
               colour(unsigned(lanes[event.eventByte])) + "\"><title>" + htmlEscape(utcTime(event.eventWord)) +
               " event byte " + std::to_string(event.eventByte) + "</title></circle>";
    }
    if (timed) svg += timeAxis(low, high, axis);
    if (before) svg += text(kLeft, kTop - 2, "\u2190 " + std::to_string(before) + " earlier", "start", "outside");
    if (after) svg += text(kWidth - kRight, kTop - 2, std::to_string(after) + " later \u2192", "end", "outside");
    std::string legend = "<ul class=\"legend\">";
    for (const auto& entry : lanes)
        legend += "<li><span class=\"swatch\" style=\"background:" + std::string(colour(unsigned(entry.second))) +
                  "\"></span>event byte " + std::to_string(entry.first) + "</li>";
    if (untimed) legend += "<li>" + std::to_string(untimed) + " with no time (eventWord 0), not drawn</li>";
    return svg + "</svg>" + legend + "</ul>";
}

bool holdsHistory(const FruTemperatureRec& history) {
    // A record of zeros counts as no history; one nonzero field or block byte is enough to have it
    // drawn.
    if (history.historyWord || history.historyByte1 || history.historyByte2 || history.historyByte3) return true;
    for (unsigned char byte : history.historyBlock)
        if (byte) return true;
    return false;
}

std::string temperatureChart(const std::vector<TemperatureRead>& histories) {
    std::vector<const TemperatureRead*> shown;
    // The limits start crossed, so that the first byte read sets both. Skipped reads do not widen
    // the axis.
    unsigned top = 0, bottom = 255;
    for (const TemperatureRead& read : histories) {
        if (read.read.result != FRU_SUCCESS || !holdsHistory(read.read.value)) continue;
        shown.push_back(&read);
        for (unsigned char byte : read.read.value.historyBlock) {
            top = std::max<unsigned>(top, byte);
            bottom = std::min<unsigned>(bottom, byte);
        }
    }
    if (shown.empty()) return std::string();
    /* The value axis spans the data, on steps of ten. */
    const unsigned low = bottom / 10 * 10, high = std::max(low + 10, (top + 9) / 10 * 10);
    const double height = 200, plotBottom = height - 44;
    const size_t samples = sizeof shown.front()->read.value.historyBlock;
    // SVG y grows downwards, so the value is subtracted from the bottom: on an axis from 20 to 50,
    // 35 lands at 156 - 142 * 15 / 30 = 85.
    auto y = [&](double value) { return plotBottom - (plotBottom - kTop) * (value - low) / double(high - low); };
    std::string svg = svgOpen("temperature", "temperature history", height);
    for (int i = 0; i <= 2; ++i) {
        const double value = low + (high - low) * i / 2.0;
        svg += line(kLeft - 4, y(value), kWidth - kRight, y(value), i ? "#ddd" : "#333");
        // Both ends are multiples of ten, so the middle value is whole and the cast drops nothing.
        svg += text(kLeft - 6, y(value) + 4, std::to_string(long(value)), "end", "tick");
    }
    svg += "<text class=\"axis-title\" font-size=\"11\" transform=\"translate(12 " + number((plotBottom + kTop) / 2) +
           ") rotate(-90)\" text-anchor=\"middle\">stored value</text>";
    // Positions count from 0 and labels from 1. The block must hold at least four bytes, or the
    // step would be 0 and the loop would not end.
    for (size_t i = 0; i < samples; i += samples / 4) {
        const double x = scaleX(double(i), 0, double(samples - 1));
        svg += text(x, plotBottom + 16, std::to_string(i + 1), "middle", "tick");
    }
    svg += text(kWidth / 2, plotBottom + 32, "byte of the history block (1 to " + std::to_string(samples) + ")",
                "middle", "axis-title");
    std::string legend = "<ul class=\"legend\">";
    for (size_t s = 0; s < shown.size(); ++s) {
        std::string points;
        for (size_t i = 0; i < samples; ++i)
            points += number(scaleX(double(i), 0, double(samples - 1))) + "," +
                      number(y(shown[s]->read.value.historyBlock[i])) + " ";
        // Using s + 1 passes over the dark grey at index 0. The legend entry must use the same
        // index to match its line; from the eighth line on, all share the lighter grey.
        svg += "<polyline class=\"series\" data-instance=\"" + std::to_string(shown[s]->instance) +
               "\" fill=\"none\" stroke=\"" + colour(unsigned(s + 1)) + "\" stroke-width=\"2\" points=\"" + points +
               "\"><title>instance " + std::to_string(shown[s]->instance) + "</title></polyline>";
        legend += "<li><span class=\"swatch\" style=\"background:" + std::string(colour(unsigned(s + 1))) +
                  "\"></span>instance " + std::to_string(shown[s]->instance) + "</li>";
    }
    return svg + "</svg>" + legend + "</ul>";
}
