/*
 * Builds the text of /metrics from one const chassis snapshot, by joining strings. Each metric is
 * described once, by a Family constant or the arguments of single(), and its HELP and TYPE lines
 * come directly before its samples. Metrics per FRU go through family(), which walks the FRUs and
 * has a lambda turn each into its lines, an empty string meaning that the FRU has no value to
 * show. snapshotMetricsText() joins the sections that stay fixed for a snapshot, and metricsText()
 * appends the lines that depend on the moment of the request. The functions share nothing but
 * constants, so no order of calls between them matters.
 */
#include "serve_metrics.h"

#include <cstdio>
#include <map>
#include <vector>

#include "record_format.h"
#include "fru_results.h" /* the library's */
#include "result_codes.h"
#include "serve_fru_health.h"
#include "shown_records.h"

namespace {

// What the HELP and TYPE lines of one metric need, and the name its samples repeat. The members
// are bare pointers, so they must point to text that outlives the Family, as the string literals
// below do.
struct Family {
    const char* name;
    const char* type;
    const char* help;
};

// These constants have static storage, so the lambdas below name them without capturing them.
const Family kPresent{"orvane_fru_present", "gauge", "1 when the store holds the FRU's container, else 0"};
const Family kHealthy{"orvane_fru_healthy", "gauge",
                      "1 when every record of a present FRU can be read, 0 when it is unreadable"};
const Family kContainerReadable{"orvane_fru_container_readable", "gauge",
                                "1 when the daemon reads a present FRU's container, 0 when it cannot (nothing can be "
                                "read or written)"};
const Family kLayoutPending{"orvane_fru_layout_pending", "gauge",
                            "1 when the FRU's writable section is not laid out yet (maintenance is off)"};
// A gauge and not a counter: the number is taken afresh from each snapshot and falls again once a
// record can be read.
const Family kReadFailures{"orvane_fru_record_read_failures", "gauge",
                           "records of the FRU (or its whole container) that cannot be read, by the library's code"};
const Family kRingEntries{"orvane_fru_ring_entries", "gauge", "entries a ring record of the FRU holds"};
const Family kRingCapacity{"orvane_fru_ring_capacity_entries", "gauge", "entries a ring record of the FRU can hold"};
const Family kNewestWord{"orvane_fru_power_event_newest_word", "gauge", "eventWord of the newest power event"};
const Family kNewestByte{"orvane_fru_power_event_newest_byte", "gauge", "eventByte of the newest power event"};
const Family kSummary{"orvane_fru_power_record_word", "gauge", "the words of the power summary (Power_SummaryR), by word number"};
const Family kHistoryWord{"orvane_fru_temperature_history_word", "gauge", "historyWord of a temperature history instance"};
const Family kHistoryByte{"orvane_fru_temperature_history_byte", "gauge",
                          "historyByte1 to historyByte3 of a temperature history instance, by byte number"};

/* The results a daemon failure can give, as the library lists them: no
 * series stands for a code that cannot occur. */
std::vector<int> daemonCodes() {
    // Called without a buffer, the library's function serves here to give the number of codes; the
    // second call then fills a vector of just that size.
    std::vector<int> codes(size_t(orvaneResultCodes(nullptr, 0)));
    orvaneResultCodes(codes.data(), int(codes.size()));
    std::vector<int> fromDaemon;
    for (int code : codes)
        if (orvaneResultFromDaemon(code)) fromDaemon.push_back(code);
    return fromDaemon;
}

// The help text goes out as it stands, so a newline in it would end the HELP line early and leave
// the rest as a broken line.
std::string header(const Family& family) {
    return std::string("# HELP ") + family.name + " " + family.help + "\n# TYPE " + family.name + " " + family.type +
           "\n";
}

// The labels come without their braces, so that a caller can append more, such as ,code="..." or
// ,instance="...", before sample() closes the set. Only the path needs escaping, since the other
// values are printed numbers.
std::string fruLabels(const ServedFru& fru) {
    return "kind=\"" + std::to_string(fru.ci.kind) + "\",index1=\"" + std::to_string(fru.ci.index1) +
           "\",index2=\"" + std::to_string(fru.ci.index2) + "\",path=\"" + labelValue(fru.path) + "\"";
}

// The value is an unsigned integer: a bool passed here is printed as 1 or 0, and a negative number
// would wrap to a huge one. Values with a fraction go through decimal() and single() instead.
std::string sample(const Family& family, const std::string& labels, unsigned long long value) {
    return std::string(family.name) + "{" + labels + "} " + std::to_string(value) + "\n";
}

// Three decimals, so 12.3456 becomes 12.346. A Unix time such as 1700000000.5 becomes
// 1700000000.500, 14 characters, well within the buffer; snprintf would cut a longer text short
// and not overrun it.
std::string decimal(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

/* The failed reads of a FRU, counted by code; an unreadable container
 * counts once with its own code. */
std::map<int, int> failuresOf(const ServedFru& fru) {
    // Keyed by code, so two records that fail with the same code become one entry of 2, and a code
    // never gives two series with equal labels. The map's order also keeps the lines in the same
    // order from one snapshot to the next.
    std::map<int, int> failures;
    const FruRecords& records = fru.records;
    auto count = [&](int result) {
        if (isRecordFailure(result)) ++failures[result];
    };
    for (int result : {records.man.result, records.installs.result, records.powerEvents.result,
                       records.softErrors.result, records.powerSummary.result, records.eco.result})
        count(result);
    for (const TemperatureRead& temperature : records.temperatures) count(temperature.read.result);
    const ServedFruHealth health = serveFruHealth(fru);
    // The FRU's own code is added only when no record has failed: otherwise one cause could be
    // counted both for the records and for the FRU. An absent FRU gets no entry here, since
    // absence is shown by the presence metric.
    if (failures.empty() && health.present && !health.healthy) failures[health.code] = 1;
    return failures;
}

// The text format wants all samples of a metric together under one header, so the walk over the
// FRUs is done once per metric and not once per FRU. The header is written even when no FRU yields
// a line. A pending FRU is left out of each metric made here, so no value is claimed for it.
template <class Each>
std::string family(const Family& family, const ServedChassis& chassis, Each each) {
    std::string text = header(family);
    for (const ServedFru& fru : chassis.frus)
        if (!fru.pending) text += each(fru, fruLabels(fru));
    return text;
}

/* The use (or, capacity set, the size) of one ring record, when it can be read. */
template <class Ring>
std::string ringSample(const Family& family, const std::string& labels, orvane::RecordName record, const Ring& ring,
                       bool capacity) {
    // An unreadable ring gives no line, not 0: a value of 0 entries means a ring that was read and
    // is empty. The capacity is left out as well, although it comes from the catalogue and not
    // from the ring, so the two metrics cover the same rings.
    if (ring.result != FRU_SUCCESS) return std::string();
    const CatalogueEntry& entry = catalogueEntry(record);
    const unsigned long long value =
        capacity ? (unsigned long long)entry.capacity : (unsigned long long)ring.entries.size();
    return sample(family, labels + ",record=\"" + entry.name + "\"", value);
}

std::string ringMetrics(const ServedChassis& chassis) {
    std::string text;
    // The metric is the outer loop and the records are inside: all lines for entries are finished
    // before the first line for capacity, which keeps each metric in one block.
    for (const bool capacity : {false, true}) {
        const Family& which = capacity ? kRingCapacity : kRingEntries;
        // Capturing which by reference is sound because family() calls the lambda only before it
        // returns and does not store it.
        text += family(which, chassis, [&which, capacity](const ServedFru& fru, const std::string& labels) {
            return ringSample(which, labels, orvane::RECORD_INSTALLATION, fru.records.installs, capacity) +
                   ringSample(which, labels, orvane::RECORD_POWER_EVENTS, fru.records.powerEvents, capacity) +
                   ringSample(which, labels, orvane::RECORD_SOFT_ERRORS, fru.records.softErrors, capacity);
        });
    }
    return text;
}

std::string healthMetrics(const ServedChassis& chassis) {
    // Presence is the one metric here that gives a line for every FRU that is not pending.
    std::string text = family(kPresent, chassis, [](const ServedFru& fru, const std::string& labels) {
        return sample(kPresent, labels, serveFruHealth(fru).present);
    });
    // An absent FRU gives no line here, so a 0 can only mean a FRU that is present and not
    // healthy. An alert on 0 therefore does not fire for an empty slot.
    text += family(kHealthy, chassis, [](const ServedFru& fru, const std::string& labels) {
        const ServedFruHealth health = serveFruHealth(fru);
        return health.present ? sample(kHealthy, labels, health.healthy) : std::string();
    });
    text += family(kContainerReadable, chassis, [](const ServedFru& fru, const std::string& labels) {
        const ServedFruHealth health = serveFruHealth(fru);
        return health.present ? sample(kContainerReadable, labels, health.containerReadable) : std::string();
    });
    // This one goes by the FRU's state and not by its health: no line when Absent, 1 when
    // NotLaidOut, 0 in any other state.
    text += family(kLayoutPending, chassis, [](const ServedFru& fru, const std::string& labels) {
        return fru.state == FruState::Absent ? std::string()
                                             : sample(kLayoutPending, labels, fru.state == FruState::NotLaidOut);
    });
    // Only codes that occurred give a line, so a FRU without failures has no series here at all,
    // not one with 0.
    text += family(kReadFailures, chassis, [](const ServedFru& fru, const std::string& labels) {
        std::string lines;
        for (const auto& failure : failuresOf(fru))
            lines += sample(kReadFailures, labels + ",code=\"" + resultName(failure.first) + "\"", failure.second);
        return lines;
    });
    return text;
}

// The newest event is taken from the back of the ring, which relies on the entries being held
// oldest first. The check for an empty ring must come before back(), which is undefined on an
// empty container; a ring that was read but holds no event gives no line.
std::string powerMetrics(const ServedChassis& chassis) {
    std::string text = family(kNewestWord, chassis, [](const ServedFru& fru, const std::string& labels) {
        const auto& ring = fru.records.powerEvents;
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
        const uint32_t words[] = {summary.value.summaryWord1, summary.value.summaryWord2, summary.value.summaryWord3,
                                  summary.value.summaryWord4};
        std::string lines;
        // Word numbers start at 1 to match the field names: words[0], from summaryWord1, goes out
        // as word="1".
        for (int i = 0; i < 4; ++i)
            lines += sample(kSummary, labels + ",word=\"" + std::to_string(i + 1) + "\"", words[i]);
        return lines;
    });
    return text;
}

// Each instance is judged by its own read result, so one that failed loses its lines while the
// others of the same FRU keep theirs. The instance label is what keeps their series apart.
std::string temperatureMetrics(const ServedChassis& chassis) {
    std::string text = family(kHistoryWord, chassis, [](const ServedFru& fru, const std::string& labels) {
        std::string lines;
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
            const uint8_t bytes[] = {read.read.value.historyByte1, read.read.value.historyByte2,
                                     read.read.value.historyByte3};
            // One readable instance gives three lines, byte="1" to byte="3", the label being one
            // more than the array index.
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

// For a metric with a single sample and no labels: header and sample in one piece. It must be
// called once per name in a document, or the header would be repeated.
std::string single(const char* name, const char* type, const char* help, const std::string& value) {
    return std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " + value +
           "\n";
}

// Takes the whole numbers, and also bool, which is printed as 1 or 0.
std::string single(const char* name, const char* type, const char* help, uint64_t value) {
    return single(name, type, help, std::to_string(value));
}

std::string libraryMetrics(const ServedChassis& chassis) {
    const OrvaneStatistics& pass = chassis.duringBuild;
    std::string text = single("orvane_snapshot_enumerations", "gauge",
                              "packet lists the library built for the last snapshot", pass.enumerations);
    text += single("orvane_snapshot_enumeration_failures", "gauge",
                   "packet list builds of the last snapshot that gave no list", pass.enumerationFailures);
    // Written by hand because single() has no labels: here one header is followed by a line per
    // code.
    text += "# HELP orvane_snapshot_daemon_errors container daemon failures met by the last snapshot, by the "
            "library's code\n# TYPE orvane_snapshot_daemon_errors gauge\n";
    // A code that did not occur is written too, with 0, so the set of series does not change when
    // a first failure comes. The counts are indexed by the negated code, -3 reading
    // daemonErrors[3], so each code listed must be zero or negative and its magnitude must lie
    // inside the array.
    for (int code : daemonCodes())
        text += "orvane_snapshot_daemon_errors{code=\"" + resultName(code) + "\"} " +
                std::to_string(pass.daemonErrors[-code]) + "\n";
    const OrvaneStatistics& totals = chassis.libraryTotals;
    text += single("orvane_migrations_total", "counter", "outdated FD segments the library migrated", totals.migrations);
    text += single("orvane_rollbacks_total", "counter", "migrations put back, the old FD restored", totals.rollbacks);
    text += single("orvane_journal_recoveries_total", "counter", "migrations finished from a journal",
                   totals.journalRecoveries);
    text += single("orvane_journals_set_aside_total", "counter", "journals of another board, or damaged",
                   totals.journalsSetAside);
    return text;
}

/* What a snapshot says of itself; the server's count of snapshots and the
 * age are the request's (requestMetrics). */
std::string snapshotSelfMetrics(const ServedChassis& chassis) {
    // The version is joined in as a string literal when compiling and does not pass through
    // labelValue(), so it must hold no quote, backslash or newline.
    std::string text = "# HELP orvane_build_info the build of the server\n# TYPE orvane_build_info gauge\n"
                       "orvane_build_info{version=\"" ORVANE_TOOL_VERSION "\"} 1\n";
    text += single("orvane_snapshot_complete", "gauge", "1 once a snapshot of every FRU is held", chassis.complete);
    text += single("orvane_snapshot_frus", "gauge", "FRUs in the snapshot", chassis.frus.size());
    // Time and duration belong to a finished snapshot. Until there is one, a scraper sees the 0 of
    // orvane_snapshot_complete and the number of FRUs, and no made-up time.
    if (!chassis.complete) return text;
    const double taken = std::chrono::duration<double>(chassis.takenAt.time_since_epoch()).count();
    text += single("orvane_snapshot_timestamp_seconds", "gauge", "when the snapshot served was finished (Unix time)",
                   decimal(taken));
    text += single("orvane_snapshot_duration_seconds", "gauge", "how long the snapshot served took to read",
                   decimal(chassis.buildSeconds));
    return text;
}

/* The lines that change without a new snapshot: its number is given once
 * it is taken, its age grows. */
std::string requestMetrics(const ServedChassis& chassis, WallTime now) {
    // The count is given even before the first complete snapshot, while the age needs a takenAt
    // that means something and so waits for one.
    std::string text = single("orvane_snapshots_total", "counter", "complete snapshots the server has taken", chassis.number);
    if (!chassis.complete) return text;
    return text + single("orvane_snapshot_age_seconds", "gauge", "age of the snapshot served when this was answered",
                         decimal(secondsSince(chassis.takenAt, now)));
}

} // namespace

// One pass over the input, so the backslashes it adds are not escaped again: the three characters
// a"b become the four a\"b. Other bytes are copied, and UTF-8 stays whole because no byte of a
// multibyte character equals one of these three ASCII characters.
std::string labelValue(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        if (c == '\\') escaped += "\\\\";
        else if (c == '"') escaped += "\\\"";
        else if (c == '\n') escaped += "\\n";
        else escaped += c;
    }
    return escaped;
}

// Before the snapshot is complete, the result ends after its own metrics: FRU and library metrics
// are missing altogether, headers included, so partly read data is not taken for the state of the
// chassis.
std::string snapshotMetricsText(const ServedChassis& chassis) {
    std::string text = snapshotSelfMetrics(chassis);
    if (!chassis.complete) return text;
    return text + healthMetrics(chassis) + ringMetrics(chassis) + powerMetrics(chassis) + temperatureMetrics(chassis) +
           libraryMetrics(chassis);
}

std::string metricsText(const ServedChassis& chassis, WallTime now) {
    // An empty stored text means that none was rendered. The text is copied before the request's
    // lines are added, so the snapshot stays unchanged for other requests, and the number and age
    // do not pile up in it from scrape to scrape.
    std::string text = chassis.metrics.empty() ? snapshotMetricsText(chassis) : chassis.metrics;
    text += requestMetrics(chassis, now);
    return text;
}
