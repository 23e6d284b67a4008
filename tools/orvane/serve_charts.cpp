/*
 * Draws two charts by appending SVG text to one string: a frame with its title, then an axis, the
 * data and the labels. Both share the same canvas, margins and horizontal scaling, so a change to
 * the constants moves both. The opening helper leaves the svg element open, and each chart closes
 * it on every return. Text content passes through htmlEscape, while attribute values come from
 * numbers and fixed strings.
 */
#include "serve_charts.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "serve_html.h"

namespace {

// The plot runs from x 40 to 600, 560 wide, and its axis lies at y 120; the labels go in the
// margin below.
constexpr int kWidth = 640, kHeight = 160, kMargin = 40;

/* Distinct colours for the event bytes seen most (0 to 7), grey beyond. */
const char* eventColour(uint8_t eventByte) {
    static const char* const colours[] = {"#555", "#2a7", "#c33", "#e90", "#36c", "#a3c", "#0aa", "#963"};
    return eventByte < 8 ? colours[eventByte] : "#999";
}

std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", value);
    return text;
}

// kind goes into the attribute unescaped, so it has to be a plain literal; title is escaped here.
std::string svgOpen(const char* kind, const std::string& title) {
    return "<svg class=\"chart\" data-chart=\"" + std::string(kind) + "\" role=\"img\" width=\"" +
           std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) + "\" viewBox=\"0 0 " +
           std::to_string(kWidth) + " " + std::to_string(kHeight) +
           "\" xmlns=\"http://www.w3.org/2000/svg\"><title>" + htmlEscape(title) + "</title>" +
           "<rect x=\"0\" y=\"0\" width=\"" + std::to_string(kWidth) + "\" height=\"" + std::to_string(kHeight) +
           "\" fill=\"#fafafa\" stroke=\"#ccc\"/>";
}

std::string text(double x, double y, const std::string& content, const char* anchor = "start") {
    return "<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" font-size=\"11\" text-anchor=\"" + anchor +
           "\">" + htmlEscape(content) + "</text>";
}

/* x of value in [low, high] over the plot's width; the middle when low == high. */
double scaleX(double value, double low, double high) {
    const double span = kWidth - 2 * kMargin;
    // With 15 in [10, 20] this gives 40 + 0.5 * 560 = 320. Equal bounds also give 320, without
    // dividing by zero.
    return high > low ? kMargin + (value - low) / (high - low) * span : kMargin + span / 2;
}

} // namespace

std::string utcTime(uint32_t seconds) {
    std::time_t at = std::time_t(seconds);
    std::tm parts{};
    gmtime_r(&at, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M", &parts);
    return text;
}

std::string powerEventTimeline(const std::vector<FruPowerEventRec>& events) {
    std::string svg = svgOpen("power-events", std::to_string(events.size()) + " power events");
    const double axis = kHeight - kMargin;
    svg += "<line x1=\"" + number(kMargin) + "\" y1=\"" + number(axis) + "\" x2=\"" + number(kWidth - kMargin) +
           "\" y2=\"" + number(axis) + "\" stroke=\"#333\"/>";
    // Leaves before front() is called, which is undefined on an empty vector.
    if (events.empty()) return svg + text(kWidth / 2.0, kHeight / 2.0, "no power events", "middle") + "</svg>";
    uint32_t low = events.front().eventWord, high = low;
    // The bounds come from a full scan, so the time scale does not depend on the order of the
    // events.
    for (const FruPowerEventRec& event : events) {
        low = std::min(low, event.eventWord);
        high = std::max(high, event.eventWord);
    }
    for (size_t i = 0; i < events.size(); ++i) {
        const FruPowerEventRec& event = events[i];
        const double x = scaleX(event.eventWord, low, high);
        // With the axis at 120, the heights run 100, 86, 72, 58, 44, and the sixth event starts
        // again at 100.
        const double y = axis - 20 - 14.0 * double(i % 5); /* staggered so that close events stay apart */
        // The stem is written before its circle because SVG paints in document order and the
        // marker has to lie on top.
        svg += "<line x1=\"" + number(x) + "\" y1=\"" + number(axis) + "\" x2=\"" + number(x) + "\" y2=\"" +
               number(y) + "\" stroke=\"#bbb\"/>";
        svg += "<circle class=\"event\" cx=\"" + number(x) + "\" cy=\"" + number(y) + "\" r=\"5\" fill=\"" +
               eventColour(event.eventByte) + "\"><title>" + htmlEscape(utcTime(event.eventWord)) + " event byte " +
               std::to_string(event.eventByte) + "</title></circle>";
    }
    svg += text(kMargin, kHeight - kMargin + 16, utcTime(low));
    // When all events share one time, a second label would only repeat the first.
    if (high != low) svg += text(kWidth - kMargin, kHeight - kMargin + 16, utcTime(high), "end");
    return svg + "</svg>";
}

std::string temperatureLineChart(const FruTemperatureRec& history) {
    // The size in bytes serves as the number of samples, which holds only while each element is
    // one byte.
    const size_t samples = sizeof history.historyBlock;
    std::string svg = svgOpen("temperature", "temperature history instance " + std::to_string(history.instance));
    const double top = 14, bottom = kHeight - kMargin;
    std::string points;
    for (size_t i = 0; i < samples; ++i) {
        const double x = scaleX(double(i), 0, double(samples - 1));
        // SVG's y grows downwards, so the value is subtracted from the bottom: 0 lands at 120, 255
        // at 14 and 128 at about 66.8.
        const double y = bottom - (bottom - top) * history.historyBlock[i] / 255.0;
        points += number(x) + "," + number(y) + " ";
    }
    svg += "<line x1=\"" + number(kMargin) + "\" y1=\"" + number(bottom) + "\" x2=\"" + number(kWidth - kMargin) +
           "\" y2=\"" + number(bottom) + "\" stroke=\"#333\"/>";
    svg += "<polyline class=\"samples\" fill=\"none\" stroke=\"#c33\" stroke-width=\"2\" points=\"" + points + "\"/>";
    svg += text(4, top + 4, "255") + text(4, bottom, "0");
    svg += text(kMargin, bottom + 16, "sample 0");
    svg += text(kWidth - kMargin, bottom + 16, "sample " + std::to_string(samples - 1), "end");
    return svg + "</svg>";
}
