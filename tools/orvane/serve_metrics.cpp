/*
 * Turns one snapshot of the chassis and the library's counters into a single Prometheus text.
 * metricsText joins the per-FRU gauges, the library counters and two figures about the server
 * itself. Each gauge goes through family(), which writes the heading once and then walks the FRUs,
 * while a lambda returns the sample lines of one FRU, or an empty string when it has no value. The
 * outer order is therefore by metric and the inner one by FRU, since the format wants all samples
 * of a metric in one group. The code keeps no state between calls.
 */
#include "serve_metrics.h"

#include <map>

#include "record_format.h"
#include "result_codes.h"

namespace {

// What header() and sample() need to know of a metric. The same constant must go to family() and
// to the sample() calls inside its lambda, or the samples would stand under the heading of another
// metric.
struct Family {
    const char* name;
    const char* type;
    const char* help;
};

const Family kPresent{"orvane_fru_present", "gauge", "1 when the FRU's container answers, else 0"};
const Family kReadFailures{"orvane_fru_record_read_failures", "gauge",
                           "records of the FRU that cannot be read, by result code"};
const Family kPowerEvents{"orvane_fru_power_events", "gauge", "entries of the power event ring"};
const Family kNewestWord{"orvane_fru_power_event_newest_word", "gauge", "eventWord of the newest power event"};
const Family kNewestByte{"orvane_fru_power_event_newest_byte", "gauge", "eventByte of the newest power event"};
const Family kSummary{"orvane_fru_power_record_word", "gauge", "the words of the power summary (Power_SummaryR), by word number"};
const Family kHistoryWord{"orvane_fru_temperature_history_word", "gauge", "historyWord of a temperature history instance"};
const Family kHistoryByte{"orvane_fru_temperature_history_byte", "gauge",
                          "historyByte1 to historyByte3 of a temperature history instance, by byte number"};

// Name and help are written as they are, so a help text must hold no newline or backslash.
std::string header(const Family& family) {
    return std::string("# HELP ") + family.name + " " + family.help + "\n# TYPE " + family.name + " " + family.type +
           "\n";
}

// Gives the labels without braces, so that a lambda can append more, such as code or instance,
// before sample() closes the set. Only the path needs labelValue; the other three are numbers.
std::string fruLabels(const ServedFru& fru) {
    return "kind=\"" + std::to_string(fru.ci.kind) + "\",index1=\"" + std::to_string(fru.ci.index1) +
           "\",index2=\"" + std::to_string(fru.ci.index2) + "\",path=\"" + labelValue(fru.path) + "\"";
}

// The value is widened to unsigned long long before it is printed, so a bool comes out as 0 or 1
// and a uint8_t as a number, not as a character.
std::string sample(const Family& family, const std::string& labels, unsigned long long value) {
    return std::string(family.name) + "{" + labels + "} " + std::to_string(value) + "\n";
}

/* The results of every record read of a FRU that failed, counted by code. */
std::map<int, int> failuresOf(const FruRecords& records) {
    std::map<int, int> failures;
    // A code seen for the first time starts at 0 in the map, so its first failure makes it 1.
    // Results that isRecordFailure refuses leave no entry.
    auto count = [&](int result) {
        if (isRecordFailure(result)) ++failures[result];
    };
    count(records.man.result);
    count(records.installs.result);
    count(records.powerEvents.result);
    count(records.softErrors.result);
    count(records.powerSummary.result);
    count(records.eco.result);
    // Each temperature instance counts by itself: if three instances and the eco record fail with
    // the same code, that code maps to 4.
    for (const TemperatureRead& temperature : records.temperatures) count(temperature.read.result);
    return failures;
}

// The callback gets a FRU and its labels and must return whole lines, newline included, since the
// result is appended as it is. If it gives nothing for any FRU, the heading still appears alone.
template <class Each>
std::string family(const Family& family, const ServedChassis& chassis, Each each) {
    std::string text = header(family);
    for (const ServedFru& fru : chassis.frus) text += each(fru, fruLabels(fru));
    return text;
}

std::string fruMetrics(const ServedChassis& chassis) {
    std::string text = family(kPresent, chassis, [](const ServedFru& fru, const std::string& labels) {
        // A FRU that does not answer still gets a line, with the value 0. The families below
        // instead leave out a FRU for which they have no value.
        return sample(kPresent, labels, fru.probe == FRU_SUCCESS);
    });
    text += family(kReadFailures, chassis, [](const ServedFru& fru, const std::string& labels) {
        std::string lines;
        // The map is sorted by code, which keeps the lines in a steady order. A FRU without
        // failures gives no line rather than a 0.
        for (const auto& failure : failuresOf(fru.records))
            lines += sample(kReadFailures, labels + ",code=\"" + resultName(failure.first) + "\"", failure.second);
        return lines;
    });
    text += family(kPowerEvents, chassis, [](const ServedFru& fru, const std::string& labels) {
        const auto& ring = fru.records.powerEvents;
        // An empty ring that was read gives 0, while a ring that could not be read gives no line,
        // so the two stay distinct.
        return ring.result == FRU_SUCCESS ? sample(kPowerEvents, labels, ring.entries.size()) : std::string();
    });
    text += family(kNewestWord, chassis, [](const ServedFru& fru, const std::string& labels) {
        const auto& ring = fru.records.powerEvents;
        // back() must not be called on an empty vector, hence the second test. The entries run
        // oldest first, so back() is the newest.
        return ring.result == FRU_SUCCESS && !ring.entries.empty()
                   ? sample(kNewestWord, labels, ring.entries.back().eventWord)
                   : std::string();
    });
    text += family(kNewestByte, chassis, [](const ServedFru& fru, const std::string& labels) {
        const auto& ring = fru.records.powerEvents;
        return ring.result == FRU_SUCCESS && !ring.entries.empty()
                   ? sample(kNewestByte, labels, ring.entries.back().eventByte)
                   : std::string();
    });
    text += family(kSummary, chassis, [](const ServedFru& fru, const std::string& labels) {
        const auto& summary = fru.records.powerSummary;
        if (summary.result != FRU_SUCCESS) return std::string();
        // The order matters: the label is the array index plus one, so word 1 is summaryWord1 at
        // index 0.
        const uint32_t words[] = {summary.value.summaryWord1, summary.value.summaryWord2, summary.value.summaryWord3,
                                  summary.value.summaryWord4};
        std::string lines;
        for (int i = 0; i < 4; ++i)
            lines += sample(kSummary, labels + ",word=\"" + std::to_string(i + 1) + "\"", words[i]);
        return lines;
    });
    text += family(kHistoryWord, chassis, [](const ServedFru& fru, const std::string& labels) {
        std::string lines;
        // One line for each instance that was read. The others give none here, as their value
        // holds nothing to report.
        for (const TemperatureRead& read : fru.records.temperatures)
            if (read.read.result == FRU_SUCCESS)
                lines += sample(kHistoryWord, labels + ",instance=\"" + std::to_string(read.instance) + "\"",
                                read.read.value.historyWord);
        return lines;
    });
    text += family(kHistoryByte, chassis, [](const ServedFru& fru, const std::string& labels) {
        std::string lines;
        for (const TemperatureRead& read : fru.records.temperatures) {
            if (read.read.result != FRU_SUCCESS) continue;
            // As with the summary words, the byte label is the index plus one. Two instances that
            // were read give six lines, told apart by instance and byte.
            const uint8_t bytes[] = {read.read.value.historyByte1, read.read.value.historyByte2,
                                     read.read.value.historyByte3};
            for (int i = 0; i < 3; ++i)
                lines += sample(kHistoryByte,
                                labels + ",instance=\"" + std::to_string(read.instance) + "\",byte=\"" +
                                    std::to_string(i + 1) + "\"",
                                bytes[i]);
        }
        return lines;
    });
    return text;
}

// Heading and sample in one go, for a counter that has no labels and so just one value.
std::string counter(const char* name, const char* help, uint64_t value) {
    return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " counter\n" + name + " " +
           std::to_string(value) + "\n";
}

std::string libraryMetrics(const OrvaneStatistics& counters) {
    std::string text = counter("orvane_enumerations_total", "packet lists the library built", counters.enumerations);
    text += counter("orvane_enumeration_failures_total", "packet list builds that gave no list",
                    counters.enumerationFailures);
    text += counter("orvane_migrations_total", "outdated FD segments migrated", counters.migrations);
    text += counter("orvane_rollbacks_total", "migrations put back, the old FD restored", counters.rollbacks);
    text += counter("orvane_journal_recoveries_total", "migrations finished from a journal", counters.journalRecoveries);
    text += counter("orvane_journals_set_aside_total", "journals of another board, or damaged", counters.journalsSetAside);
    // This metric has a sample for each code, which counter() cannot write, so its heading is
    // spelled out here.
    text += "# HELP orvane_daemon_errors_total container daemon failures, by result code\n"
            "# TYPE orvane_daemon_errors_total counter\n";
    // The array is indexed by the negated result code: daemonErrors[3] counts failures with code
    // -3 and is labelled resultName(-3). Index 0 is skipped. Counts of 0 are written too, and the
    // bound follows the size of the array.
    for (int code = 1; code < int(sizeof counters.daemonErrors / sizeof counters.daemonErrors[0]); ++code)
        text += "orvane_daemon_errors_total{code=\"" + resultName(-code) + "\"} " +
                std::to_string(counters.daemonErrors[code]) + "\n";
    return text;
}

} // namespace

std::string labelValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        // Works on one character at a time, so a backslash added for a quote is not escaped again
        // in a later pass.
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

std::string metricsText(const ServedChassis& chassis, const OrvaneStatistics& counters, unsigned long refreshes) {
    std::string text = fruMetrics(chassis) + libraryMetrics(counters);
    text += counter("orvane_serve_snapshots_total", "snapshots of the store the server has taken", refreshes);
    // Written by hand because counter() would declare the wrong type: the number of FRUs can also
    // fall.
    text += "# HELP orvane_serve_frus FRUs in the store\n# TYPE orvane_serve_frus gauge\norvane_serve_frus " +
            std::to_string(chassis.frus.size()) + "\n";
    return text;
}
