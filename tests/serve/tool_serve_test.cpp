// `orvane serve` over loopback: the API gives the tool's own documents and
// explains itself, the pages and /metrics show the sample chassis, bad
// requests get a 4xx without harming the server, and requests are answered
// from the snapshot, never waiting for one to be built.
#include "serve/serve_fixture.h"

#include <condition_variable>
#include <cstring>
#include <mutex>

#include "fru_name.h"
#include "serve_charts.h"
#include "serve_html.h"
#include "serve_metrics.h"
#include "serve_router.h"

using nlohmann::json;
using serve_test::ServeTest;
using tool_test::ToolRun;

namespace {

TEST_F(ServeTest, TheApiServesTheToolsOwnDocumentsAndLinksThem) {
    for (const char* fru : {"8:1:0", "8:0:0", "1:0:0", "13:0:1"}) {
        ToolRun show = tool({"show", fru, "--json", "--read-only"});
        ToolRun layout = tool({"layout", fru, "--json", "--read-only"});
        ASSERT_EQ(show.status, EXIT_DONE) << show.err;
        json shown = show.json();
        // The tool's document has this member and the served one does not; everything else must
        // agree.
        shown.erase("maintenance");
        auto served = get(std::string("/api/v1/frus/") + fru);
        ASSERT_TRUE(served);
        EXPECT_EQ(served->status, 200);
        EXPECT_EQ(served->get_header_value("Content-Type"), "application/json");
        // Both sides are compared as parsed JSON, so spacing and the order of members play no part
        // here.
        EXPECT_EQ(json::parse(served->body), shown) << fru;
        auto servedLayout = get(std::string("/api/v1/frus/") + fru + "/layout");
        ASSERT_TRUE(servedLayout);
        EXPECT_EQ(json::parse(servedLayout->body), layout.json()) << fru;
    }
    auto list = get("/api/v1/frus");
    ASSERT_TRUE(list);
    const json listed = json::parse(list->body);
    EXPECT_EQ(listed["schemaVersion"], 1);
    EXPECT_EQ(listed["snapshot"]["complete"], true);
    ASSERT_EQ(listed["frus"].size(), 46u);
    /* Each FRU is the tool's `ls --json` entry, member for member, with
     * the server's state and links beside it. */
    ToolRun ls = tool({"ls", "--json", "--read-only"});
    ASSERT_EQ(ls.status, EXIT_DONE) << ls.err;
    ASSERT_EQ(ls.json()["frus"].size(), 46u);
    for (size_t i = 0; i < 46; ++i) {
        json served = listed["frus"][i];
        // The server's two additions are taken off, and what is left must equal the tool's entry
        // at the same index, so the order of the list is checked as well.
        served.erase("state");
        served.erase("links");
        EXPECT_EQ(served, ls.json()["frus"][i]);
    }
    int notLaidOut = 0;
    for (const json& fru : listed["frus"]) {
        notLaidOut += fru["state"] == "not laid out";
        EXPECT_EQ(fru["present"], true);
        EXPECT_EQ(fru["health"], "healthy");
        // The links are followed just as the document gives them, so a wrongly built one fails
        // here even if the route itself works.
        auto self = get(fru["links"]["self"].get<std::string>());
        ASSERT_TRUE(self);
        EXPECT_EQ(self->status, 200) << fru["links"]["self"];
        auto page = get(fru["links"]["page"].get<std::string>());
        ASSERT_TRUE(page);
        EXPECT_EQ(page->status, 200) << fru["links"]["page"];
    }
    EXPECT_EQ(notLaidOut, 26) << "the FRUs with an empty writable section, left as they are";

    auto root = get("/api/v1");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->status, 200);
    const json resources = json::parse(root->body)["resources"];
    for (const json& resource : resources) {
        std::string path = resource["path"];
        // A resource that takes a FRU is listed as a template; 8:1:0 is put in place of the
        // braces, and a path without them passes through unchanged. Each path that the API
        // advertises must then answer.
        path = std::regex_replace(path, std::regex("\\{KIND:INDEX1:INDEX2\\}"), "8:1:0");
        auto reply = get(path);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200) << path;
    }
}

/* The ETag of a snapshot's document for path. */
std::string etagOf(const ServedChassis& chassis, const std::string& path, const std::string& ifNoneMatch = "",
                   int* status = nullptr) {
    // Calls route() directly, with no server between, so the snapshot can be chosen. Setting now
    // to the snapshot's own time keeps the clock of the test run out of the reply.
    RequestView request;
    request.path = path;
    request.ifNoneMatch = ifNoneMatch;
    request.now = chassis.takenAt;
    const Reply reply = route(request, &chassis);
    if (status) *status = reply.status;
    return reply.etag;
}

TEST_F(ServeTest, AnETagIsTheBodysDigestAndLastsWhileTheBodyStaysTheSame) {
    ServedChassis first, second, changed;
    CommandContext context;
    std::ostringstream err;
    ASSERT_TRUE(takeSnapshot(context, store(), first, err)) << err.str();
    first.number = 1;
    // Each later snapshot is given the one before, as a refresh would do. The numbers are set by
    // hand because takeSnapshot() is called here without the cache.
    ASSERT_TRUE(takeSnapshot(context, store(), second, err, ListedFrus(), &first)) << err.str();
    second.number = 2;
    // Changes the store between the second and the third snapshot, so b and c differ just where
    // the added event shows.
    ToolRun add = tool({"add", "8:1:0", "power-event", "--word", "0x65A1B2C4", "--byte", "1"});
    ASSERT_EQ(add.status, EXIT_DONE) << add.err;
    ASSERT_TRUE(takeSnapshot(context, store(), changed, err, ListedFrus(), &second)) << err.str();
    changed.number = 3;
    const struct {
        const char* path;
        bool sameOverSnapshots; /* first and second: nothing changed but the snapshot */
        bool sameAfterTheAdd;   /* second and changed: a power event added to 8:1:0 */
    } table[] = {{"/api/v1/frus/8:1:0", true, false},
                 {"/api/v1/frus/8:1:0/layout", true, true}, /* the event fits the packet: same layout */
                 {"/api/v1/frus/8:0:0", true, true},
                 {"/api/v1/frus", false, false}, /* it names its snapshot */
                 {"/api/v1", false, false}};
    for (const auto& entry : table) {
        const std::string a = etagOf(first, entry.path), b = etagOf(second, entry.path), c = etagOf(changed, entry.path);
        ASSERT_FALSE(a.empty()) << entry.path;
        EXPECT_EQ(a == b, entry.sameOverSnapshots) << entry.path;
        EXPECT_EQ(b == c, entry.sameAfterTheAdd) << entry.path;
        int status = 0;
        // Asks the second snapshot with the first one's tag. For 8:1:0 the tags agree and the
        // answer is 304; for the list they differ, though no FRU has changed, and the whole
        // document is sent with 200.
        etagOf(second, entry.path, a, &status);
        EXPECT_EQ(status, entry.sameOverSnapshots ? 304 : 200) << entry.path << ": If-None-Match of the first";
    }

    // The same over HTTP, which also shows the headers that route() alone does not: the tag goes
    // out as a header, comes back as If-None-Match, and the 304 must carry no body.
    auto first_ = get("/api/v1/frus/8:1:0");
    ASSERT_TRUE(first_);
    const std::string etag = first_->get_header_value("ETag");
    ASSERT_FALSE(etag.empty());
    EXPECT_FALSE(first_->get_header_value("Last-Modified").empty());
    EXPECT_FALSE(first_->get_header_value("Age").empty());
    auto again = get("/api/v1/frus/8:1:0", {{"If-None-Match", etag}});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 304);
    EXPECT_TRUE(again->body.empty());
}

TEST_F(ServeTest, ApiDocumentsNameNoServerPath) {
    // Only the folder's last name is looked for: a full path would contain it, and so would a
    // relative one.
    const std::string dir = std::filesystem::path(store()).filename().string();
    // The last entry is a FRU the store lacks, so the text of an error is searched too.
    for (const char* path : {"/api/v1", "/api/v1/frus", "/api/v1/frus/8:1:0", "/api/v1/frus/8:1:0/layout", "/",
                             "/fru/8:1:0", "/metrics", "/api/v1/frus/8:9:0"}) {
        auto reply = get(path);
        ASSERT_TRUE(reply) << path;
        EXPECT_EQ(reply->body.find(dir), std::string::npos) << path << " names the store's folder";
    }
}

TEST_F(ServeTest, PagesShowTheChassisAndAFrusHistory) {
    auto chassis = get("/");
    ASSERT_TRUE(chassis);
    EXPECT_EQ(chassis->status, 200);
    const std::string& page = chassis->body;
    EXPECT_EQ(serve_test::countOf(page, "<tr class=\"fru\""), 46u);
    for (const char* group : {"Centre plane", "Board ex0", "Board ex3", "Fans", "Power"})
        EXPECT_NE(page.find(std::string("<h2>") + group + " ("), std::string::npos) << group;
    EXPECT_NE(page.find("<meta name=\"viewport\""), std::string::npos);
    EXPECT_NE(page.find("data-count=\"all\"><b>46</b>"), std::string::npos);
    EXPECT_NE(page.find("data-count=\"not-laid-out\"><b>26</b>"), std::string::npos);
    EXPECT_NE(page.find("as of <time"), std::string::npos);
    // The first "http" in the page has to be the start of an XML namespace name, which a browser
    // does not fetch. If the page has neither, both searches give npos and still agree.
    EXPECT_EQ(page.find("http"), page.find("http://www.w3.org")) << "an external resource";

    auto fru = get("/fru/8:1:0");
    ASSERT_TRUE(fru);
    EXPECT_EQ(fru->status, 200);
    EXPECT_NE(fru->body.find("data-chart=\"power-events\""), std::string::npos);
    EXPECT_NE(fru->body.find("6 of 50 entries used"), std::string::npos);
    // One marker for each of the 6 used entries that the text above reports, so the chart and the
    // count are drawn from the same records.
    EXPECT_EQ(serve_test::countOf(fru->body, "<circle class=\"event\""), 6u) << "one marker per power event";
    EXPECT_EQ(serve_test::countOf(fru->body, "data-chart=\"temperature\""), 1u) << "one chart for every instance";
    /* Members in the tool's order, and a ring's word, a time, as a UTC date beside its number. */
    const size_t manWord = fru->body.find(">manWord<"), manBlock1 = fru->body.find(">man<wbr>Block1<");
    ASSERT_NE(manWord, std::string::npos);
    EXPECT_LT(manWord, manBlock1) << "manWord comes first, as `show` prints it";
    // 1689897600 is 19559 days of 86400 seconds after the start of 1970, with nothing left over,
    // hence midnight.
    EXPECT_NE(fru->body.find("1689897600 <code>(0x64B9CA80)</code> <time datetime=\"2023-07-21T00:00:00Z\">"
                             "2023-07-21 00:00:00 UTC</time>"),
              std::string::npos);
    EXPECT_EQ(fru->body.find("class=\"scroll\""), std::string::npos) << "a table in a sideways scroll";
    auto centre = get("/fru/0:0:0");
    ASSERT_TRUE(centre);
    EXPECT_NE(centre->body.find("empty: never written"), std::string::npos) << "a record never written, not a chart";
}

TEST(ServeChartsTest, TheTimelineIsNotStretchedByAStrayWordAndHasALegend) {
    std::vector<FruPowerEventRec> events;
    // Six events a day apart, their bytes taking turns as 1, 2, 1, 2, 1, 2.
    for (uint32_t day = 0; day < 6; ++day) events.push_back({1690000000u + day * 86400u, uint8_t(day % 2 + 1)});
    events.push_back({0, 1});            /* never timed */
    events.push_back({4000000000u, 3}); /* far beyond the rest */
    const std::string svg = powerEventTimeline(events);
    // Eight events went in and six are drawn; the two strays are told in words instead, so neither
    // 0 nor 4000000000 sets the range of the axis.
    EXPECT_EQ(serve_test::countOf(svg, "<circle class=\"event\""), 6u);
    EXPECT_NE(svg.find("1 later"), std::string::npos);
    EXPECT_NE(svg.find("1 with no time"), std::string::npos);
    EXPECT_NE(svg.find(utcTime(1690000000u)), std::string::npos) << "the axis starts at the first real event";
    EXPECT_GE(serve_test::countOf(svg, "class=\"tick\""), 3u) << "a labelled time axis";
    // Byte 3 occurs only in the event far beyond the rest, so a lane is made even for a byte whose
    // only event is not drawn.
    for (const char* lane : {"event byte 1", "event byte 2", "event byte 3"})
        EXPECT_NE(svg.find(lane), std::string::npos) << lane;
    EXPECT_TRUE(powerEventTimeline({}).empty());

    EXPECT_EQ(svg.find("viewBox"), std::string::npos) << "scaled rather than laid out again";

    // Three instances, each read with success and with nothing in its members, so the first chart
    // has data to look at but no value to show.
    std::vector<TemperatureRead> histories(3);
    for (int i = 0; i < 3; ++i) {
        histories[size_t(i)].instance = i;
        histories[size_t(i)].read.result = FRU_SUCCESS;
    }
    EXPECT_TRUE(temperatureChart(histories).empty()) << "all-zero histories are empty, not a flat line";
    histories[1].read.value.historyByte2 = 255;
    histories[2].read.value.historyBlock[5] = 35;
    const std::string chart = temperatureChart(histories);
    /* What the record holds: its three byte members by instance, named,
     * on their own scale; the history block is no series. */
    EXPECT_EQ(serve_test::countOf(chart, "<rect class=\"bar\""), 6u);
    for (const char* member : {"historyByte1", "historyByte2", "historyByte3"})
        EXPECT_EQ(serve_test::countOf(chart, std::string("data-member=\"") + member + "\""), 2u) << member;
    EXPECT_EQ(chart.find("historyBlock"), std::string::npos);
    EXPECT_NE(chart.find(">255<"), std::string::npos) << "the value axis spans the members' range";
    // The y of 36.0 is the top edge of the plot: 255 is the largest value a byte can hold and must
    // use the full height.
    EXPECT_TRUE(tool_test::matches(chart, "data-instance=\"1\" data-member=\"historyByte2\" x=\"[0-9.]+%\" y=\"36.0\""))
        << "255 reaches the top of the plot: " << chart;
}

TEST(ServeHtmlTest, TextIsEscapedAndUtf8ComesThrough) {
    // Bytes that form no character are replaced one by one, not once for the sequence: C0 AF gives
    // two replacement characters, ED A0 80 three, and the cut E2 86 two. A bell is valid UTF-8 but
    // no character HTML allows, so it is replaced as well, while a tab stays.
    const struct {
        const char* text;
        const char* html;
    } table[] = {
        {"<a href='x'>&\"", "&lt;a href=&#39;x&#39;&gt;&amp;&quot;"},
        {"2 later \u2192", "2 later \u2192"},                        /* a 3-byte character */
        {"caf\u00e9 \U0001F600", "caf\u00e9 \U0001F600"},            /* 2 and 4 bytes */
        {"bad \xff end", "bad \uFFFD end"},                            /* no character starts so */
        {"over\xC0\xAFlong", "over\uFFFD\uFFFDlong"},                /* an overlong '/' */
        {"surrogate \xED\xA0\x80", "surrogate \uFFFD\uFFFD\uFFFD"}, /* U+D800 is no character */
        {"cut \xE2\x86", "cut \uFFFD\uFFFD"},                         /* the text ends inside one */
        {"bell\x07 tab\t", "bell\uFFFD tab\t"},
    };
    for (const auto& entry : table) EXPECT_EQ(htmlEscape(entry.text), entry.html) << entry.text;
}

TEST_F(ServeTest, MetricsFollowPrometheusRulesAndKeepTheServersPollingOutOfRates) {
    auto metrics = get("/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(metrics->status, 200);
    EXPECT_EQ(metrics->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::string& text = metrics->body;
    ToolRun show = tool({"show", "8:1:0", "--json", "--read-only"});
    // The expected count comes from the tool's own reading of the store, so the test does not
    // depend on how many events the sample holds.
    const size_t events = show.json()["records"]["Power_EventsR"]["entries"].size();
    const std::string labels = "kind=\"8\",index1=\"1\",index2=\"0\",path=\"/chassis/cp/ex1/sb1\"";
    EXPECT_NE(text.find("orvane_fru_ring_entries{" + labels + ",record=\"Power_EventsR\"} " + std::to_string(events) + "\n"),
              std::string::npos);
    EXPECT_NE(text.find("orvane_fru_ring_capacity_entries{" + labels + ",record=\"Power_EventsR\"} 50\n"), std::string::npos);
    EXPECT_NE(text.find("orvane_fru_healthy{" + labels + "} 1\n"), std::string::npos);
    // The leading newline ties the match to the start of a line, and the brace straight after the
    // labels shows that no further label follows them.
    EXPECT_NE(text.find("\norvane_fru_info{" + labels + "} 1\n"), std::string::npos) << "no site names: no member labels";
    // These values change from run to run, so they are matched as patterns; the braces are escaped
    // because a bare one would start a repeat count.
    for (const char* family : {"\norvane_build_info\\{version=\"[0-9.]+\"\\} 1\n", "\norvane_snapshot_timestamp_seconds [0-9.]+\n",
                               "\norvane_snapshot_duration_seconds [0-9.]+\n", "\norvane_snapshot_enumerations [1-9][0-9]*\n",
                               "\norvane_snapshot_daemon_errors\\{code=\"FRU_BAD_DATA\"\\} 0\n"})
        EXPECT_TRUE(tool_test::matches(text, family)) << family;
    EXPECT_EQ(text.find("FRU_RESULT_"), std::string::npos) << "a series for a code that cannot occur";
    EXPECT_EQ(text.find("orvane_enumerations_total"), std::string::npos) << "a rate of the server's own polling";

    /* Requests never use the library: its counters stand still. */
    const OrvaneStatistics before = libraryCounters();
    for (const char* path : {"/", "/metrics", "/fru/8:1:0", "/api/v1/frus", "/api/v1/frus/8:0:0/layout"})
        ASSERT_TRUE(get(path)) << path;
    EXPECT_EQ(libraryCounters().enumerations, before.enumerations);
    // A refresh would enumerate as well; a count still at 1 shows that the cache has built just
    // the one snapshot.
    EXPECT_EQ(cache_->refreshes(), 1u);
}

TEST_F(ServeTest, MetricsAreRenderedOnceASnapshotAndAScrapeCopiesThem) {
    const OrvaneStatistics before = libraryCounters();
    auto first = get("/metrics");
    auto second = get("/metrics");
    ASSERT_TRUE(first && second);
    const OrvaneStatistics after = libraryCounters();
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "a scrape used the library";
    ASSERT_EQ(cache_->refreshes(), 1u) << "both scrapes must be of one snapshot";
    /* The age alone grows between them. */
    const std::regex age("\norvane_snapshot_age_seconds [0-9]+[.][0-9]{3}\n");
    EXPECT_TRUE(std::regex_search(first->body, age)) << first->body;
    EXPECT_EQ(std::regex_replace(first->body, age, "\n"), std::regex_replace(second->body, age, "\n"));

    /* What is served is the text stored with the snapshot, not one rendered
     * for the request. */
    ServedChassis held = *cache_->current();
    ASSERT_FALSE(held.metrics.empty());
    // The stored text must be the very beginning of the reply; what is worked out for each
    // request, such as the age, can only follow it.
    EXPECT_EQ(first->body.compare(0, held.metrics.size(), held.metrics), 0);
    held.metrics = "# stored with the snapshot\n";
    RequestView scrape;
    scrape.path = "/metrics";
    scrape.now = held.takenAt;
    // With the stored text swapped for a marker, a reply rendered from the FRUs would still
    // contain their series. The marker must come first, followed at once by the families written
    // for each request.
    const Reply reply = route(scrape, &held);
    EXPECT_TRUE(tool_test::matches(reply.body, "^# stored with the snapshot\n# HELP orvane_snapshots_total ")) << reply.body;
    EXPECT_EQ(reply.body.find("orvane_fru_"), std::string::npos) << "rendered again for the request";
}

TEST_F(ServeTest, InfoLabelValuesAreEscapedAsPrometheusRequires) {
    // Found by its built-in name, with no site names given; the snapshot below is then told to
    // call that member "serial", which makes it a label.
    const RecordField* serial = manMemberNamed("manBlock5", SiteNames());
    ASSERT_TRUE(serial);
    ServedChassis chassis;
    CommandContext context;
    std::ostringstream err;
    ASSERT_TRUE(takeSnapshot(context, store(), chassis, err, ListedFrus(), nullptr, SiteNames{{serial, "serial"}})) << err.str();
    // Points into chassis.frus, so nothing may add to or remove from that vector while board is in
    // use.
    ServedFru* board = nullptr;
    for (ServedFru& fru : chassis.frus)
        if (fru.ci.kind == 8 && fru.ci.index1 == 1 && fru.ci.index2 == 0) board = &fru;
    ASSERT_TRUE(board);
    const struct {
        std::string stored;
        std::string label; /* as the exposition format writes it */
        bool hex;          /* the label is the block in hex, the rest of it zeros */
    } table[] = {
        {"OS\"23\\25", "OS\\\"23\\\\25", false}, /* a quote and a backslash, escaped */
        {"\x01\xFF", "hex:01FF", true},          /* not text: the writers' hex, printable */
        {"", "", false},                        /* an empty block: empty text */
    };
    for (const auto& entry : table) {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(&board->records.man.value) + serial->offset;
        // The block is zeroed first because the rows differ in length: without it the 8 bytes of
        // the first text would show behind the 2 bytes of the second.
        std::fill(bytes, bytes + serial->width, 0);
        std::copy(entry.stored.begin(), entry.stored.end(), bytes);
        // Rendered again for each row, since the bytes were changed after the snapshot was taken.
        const std::string text = snapshotMetricsText(chassis);
        // In hex the whole block is shown, so the zeros behind the stored bytes have to be added:
        // in a block of 8 bytes with 2 stored, 2 x (8 - 2) = 12 digits. As text the label ends
        // where the zeros begin.
        const std::string series =
            "\norvane_fru_info{kind=\"8\",index1=\"1\",index2=\"0\",path=\"/chassis/cp/ex1/sb1\",serial=\"" + entry.label +
            (entry.hex ? std::string(2 * (serial->width - entry.stored.size()), '0') : std::string()) + "\"} 1\n";
        EXPECT_NE(text.find(series), std::string::npos) << entry.label;
    }
}

struct BadRequest {
    const char* method;
    std::string path;
    int status;
    const char* code; /* the API's error code; null for a page */
};

TEST_F(ServeTest, BadRequestsGetA4xxAndTheServerCarriesOn) {
    // The API tells a malformed address, 400, from a well-formed one that the store lacks, 404.
    // Methods that would change something get 405 on paths that do exist.
    const BadRequest table[] = {
        {"GET", "/api/v1/frus/8:9:0", 404, "FRU_INVALID_ARG"},        /* a FRU the store lacks */
        {"GET", "/api/v1/frus/99:0:0", 400, "usage"},                 /* kind out of range */
        {"GET", "/api/v1/frus/8:0", 400, "usage"},
        {"GET", "/api/v1/frus/8:0:0:0", 400, "usage"},
        {"GET", "/api/v1/frus/8:-1:0", 400, "usage"},
        {"GET", "/api/v1/frus/%2e%2e%2f", 404, "usage"},
        {"GET", "/api/v1/frus/8:0:256", 400, "usage"},
        {"GET", "/api/v1/frus/0008:0:0", 400, "usage"},
        {"GET", "/api/v1/frus/8:0:0/records", 404, "usage"},
        {"GET", "/api/v1/frus/chassis/cp/ex9/sb9", 404, "FRU_INVALID_ARG"}, /* a path the store lacks */
        {"GET", "/fru/chassis/cp/ex9/sb9", 404, nullptr},
        {"GET", "/api/v2/frus", 404, "usage"},
        {"GET", "/fru/8:9:0", 404, nullptr},
        {"GET", "/fru/junk", 400, nullptr},
        {"GET", "/../../etc/passwd", 404, nullptr},
        {"GET", "/chassis", 404, nullptr},
        {"POST", "/api/v1/frus", 405, "usage"},
        {"PUT", "/api/v1/frus/8:0:0", 405, "usage"},
        {"DELETE", "/fru/8:0:0", 405, nullptr},
    };
    for (const BadRequest& bad : table) {
        // Built by hand, as the method differs from row to row and the fixture's get() sends only
        // one.
        httplib::Request request;
        request.method = bad.method;
        request.path = bad.path;
        auto reply = client_->send(request);
        ASSERT_TRUE(reply) << bad.method << " " << bad.path;
        EXPECT_EQ(reply->status, bad.status) << bad.method << " " << bad.path;
        if (bad.code) {
            const json error = json::parse(reply->body)["error"];
            EXPECT_EQ(error["code"], bad.code) << bad.path;
            // The numeric result belongs to the library's codes alone: a FRU_ code must have it
            // and "usage" must not, which makes four members or three.
            EXPECT_EQ(error.contains("result"), error["code"].get<std::string>().compare(0, 4, "FRU_") == 0)
                << error.dump();
            EXPECT_EQ(error.size(), error.contains("result") ? 4u : 3u) << "code, meaning, message: " << error.dump();
        }
    }
    // The requests from here on are written to a socket as raw text, since an HTTP client would
    // refuse to send some of them or would put them right.
    const int port = server_->port();
    using serve_test::rawExchange;
    /* Over the 8 KiB line limit httplib closes the connection unanswered. */
    const std::string huge(70000, 'x');
    EXPECT_TRUE(tool_test::matches(rawExchange(port, "GET /" + huge + " HTTP/1.1\r\nHost: a\r\n\r\n"),
                                   "^(HTTP/1.1 4[0-9][0-9]|$)"))
        << "a request line over the limit";
    EXPECT_TRUE(tool_test::matches(rawExchange(port, "GET / HTTP/1.1\r\nHost: a\r\nX-Big: " + huge + "\r\n\r\n"),
                                   "^(HTTP/1.1 4[0-9][0-9]|$)"))
        << "a header over the limit";
    // 100000 bytes are announced and 70000 sent. Unlike the cases around it, this one must be
    // answered: an empty reply does not match the pattern.
    EXPECT_TRUE(tool_test::matches(
        rawExchange(port, "POST /api/v1/frus HTTP/1.1\r\nHost: a\r\nContent-Length: 100000\r\n\r\n" + huge),
        "^HTTP/1.1 4[0-9][0-9]"))
        << "a body over the limit";
    EXPECT_TRUE(tool_test::matches(rawExchange(port, "BREW / HTCPCP/1.0\r\n\r\n"), "^(HTTP/1.1 4[0-9][0-9]|$)"));
    EXPECT_TRUE(tool_test::matches(rawExchange(port, "\x16\x03\x01\x02\x00garbage\r\n\r\n"), "^(HTTP/1.1 4[0-9][0-9]|$)"));
    // Each header is only 8 bytes, far below the line limit, but 20000 of them make 160000 bytes,
    // so it is their number that is tried here.
    std::string manyHeaders = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 20000; ++i) manyHeaders += "X-A: b\r\n";
    EXPECT_TRUE(tool_test::matches(rawExchange(port, manyHeaders + "\r\n"), "^(HTTP/1.1 4[0-9][0-9]|$)"));
    // An ordinary request at the end shows that none of the above has stopped the server or
    // blocked it.
    auto after = get("/api/v1/frus/8:0:0");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->status, 200);
}

TEST_F(ServeTest, LocationPathsRedirectToTheAddressForm) {
    const std::pair<const char*, const char*> table[] = {
        {"/fru/chassis/cp/ex1/sb1", "/fru/8:1:0"},
        {"/fru//chassis/cp/ex1/sb1", "/fru/8:1:0"},
        {"/api/v1/frus/chassis/cp/ex1/sb1", "/api/v1/frus/8:1:0"},
        {"/api/v1/frus/chassis/cp/ex1/sb1/layout", "/api/v1/frus/8:1:0/layout"},
    };
    for (const auto& entry : table) {
        auto reply = get(entry.first);
        ASSERT_TRUE(reply) << entry.first;
        // 308 is a permanent redirect that keeps the method. The client must not follow it, or the
        // status and the Location would not be seen here.
        EXPECT_EQ(reply->status, 308) << entry.first;
        EXPECT_EQ(reply->get_header_value("Location"), entry.second) << entry.first;
    }
}

TEST(ServeAddressTest, ListenAddressesAndFruAddressesParseStrictly) {
    std::string host;
    int port = 0;
    EXPECT_TRUE(parseListenAddress("127.0.0.1:8080", host, port));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 8080);
    // Port 0 is valid and lets the system choose a free port. An IPv6 host needs its brackets,
    // since in "::1:80" nothing tells the port from the address; 65536 is one more than a port can
    // be.
    EXPECT_TRUE(parseListenAddress("[::1]:0", host, port));
    EXPECT_EQ(host, "::1");
    for (const char* bad : {"127.0.0.1", ":8080", "127.0.0.1:", "127.0.0.1:65536", "::1:80", "[::1:80", "a:8x"})
        EXPECT_FALSE(parseListenAddress(bad, host, port)) << bad;
    ContainerInfo_t ci{};
    // 23 is the highest kind and 255 the highest index accepted; the list below has 24 for the
    // kind and 1000 for an index.
    EXPECT_TRUE(parseFruAddress("23:255:255", ci));
    EXPECT_EQ(ci.kind, 23);
    for (const char* bad : {"", "24:0:0", "8:0", "8::0", "+8:0:0", "8:0:0 ", "8:1000:0", "0x8:0:0", "0008:0:0"})
        EXPECT_FALSE(parseFruAddress(bad, ci)) << bad;
    /* The server's URLs and the tool's FRU names take the same spellings. */
    for (const char* name : {"8:1:0", "08:001:0", "23:255:255", "24:0:0", "0x8:1:0", "8:0x1:0", "0008:1:0", "8:1:0:0"})
        EXPECT_EQ(parseFruAddress(name, ci), fruNameProblem(name).empty()) << name;
}

/* A reader held at a gate: a snapshot that takes as long as the test wants. */
struct Gate {
    // Guards the members below, which the test's thread and the cache's reader both use.
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    int reads = 0;
    bool readable = true;
    void release() {
        std::lock_guard<std::mutex> lock(mutex);
        // The gate is never shut again, so after one release each later read passes straight
        // through.
        open = true;
        opened.notify_all();
    }
    bool read(ServedChassis& chassis, const ListedFrus& listed) {
        ServedChassis skeleton;
        ServedFru fru;
        fru.ci.kind = 8;
        fru.path = "/chassis/cp/ex0/sb0";
        fru.pending = true;
        skeleton.frus.push_back(fru);
        // Hands out the listing, with its one FRU still pending, before waiting at the gate; this
        // is what the cache can serve meanwhile. It is called before the mutex is taken, so the
        // callback does not run under the lock.
        listed(skeleton);
        std::unique_lock<std::mutex> lock(mutex);
        ++reads;
        // The condition is tested before waiting and after each wake-up, so a release() that came
        // before the read is not missed.
        opened.wait(lock, [this] { return open; });
        fru.pending = false;
        fru.probe = FRU_SUCCESS;
        fru.state = FruState::Present;
        chassis.frus.assign(1, fru);
        chassis.complete = true;
        chassis.takenAt = std::chrono::system_clock::now();
        // With readable false the snapshot has been filled in all the same, and the result alone
        // tells the cache to discard it.
        return readable;
    }
};

TEST(ChassisCacheTest, RequestsAreAnsweredAtOnceWhileASnapshotIsBuilt) {
    // Declared before the cache and so destroyed after it, because the cache's reader holds a
    // reference to it.
    Gate gate;
    ChassisCache cache([&gate](ServedChassis& chassis, const ServedChassis*, const ListedFrus& listed,
                           std::ostream&) { return gate.read(chassis, listed); },
                       std::chrono::milliseconds(100));
    cache.start();
    std::shared_ptr<const ServedChassis> held;
    // Waits up to 200 times 5 ms, one second, for the reader to hand over its listing.
    for (int i = 0; i < 200 && !held; ++i) {
        held = cache.current();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(held) << "the listing is served while the first snapshot is read";
    ASSERT_FALSE(held->complete);
    ChassisServer server(cache);
    Failure notServing;
    // Port 0 takes a free port, which server.port() then gives, so tests running side by side do
    // not clash.
    ASSERT_TRUE(server.start("127.0.0.1", 0, notServing)) << notServing.message;
    httplib::Client client("127.0.0.1", server.port());
    /* The first request also starts the connection and a worker, which is
     * slow under the sanitizers; the table times answers alone. The build
     * stays held until the gate opens, so an answer that waited for it
     * would never come within the bound. */
    ASSERT_TRUE(client.Get("/api/v1"));
    // What covers the whole chassis is answered with 200 and marks the FRU as pending; what is
    // about that one FRU has nothing to show yet and gives 503.
    const struct {
        const char* path;
        int status;
        const char* shows;
    } table[] = {{"/metrics", 200, "orvane_snapshot_complete 0\n"},
                 {"/", 200, "not read yet"},
                 {"/api/v1/frus", 200, "\"pending\""},
                 {"/api/v1/frus/8:0:0", 503, "\"pending\""},
                 {"/fru/8:0:0", 503, "not read yet"}};
    for (const auto& entry : table) {
        const auto start = serve_test::Clock::now();
        auto reply = client.Get(entry.path);
        ASSERT_TRUE(reply) << entry.path;
        EXPECT_LT(serve_test::secondsSince(start), 1.0) << entry.path;
        EXPECT_EQ(reply->status, entry.status) << entry.path;
        EXPECT_NE(reply->body.find(entry.shows), std::string::npos) << entry.path << ": " << reply->body.substr(0, 300);
    }
    // Only now can the read end; the same server must then report a complete snapshot without
    // being started again.
    gate.release();
    ASSERT_TRUE(cache.waitForComplete(std::chrono::seconds(5)));
    auto done = client.Get("/metrics");
    ASSERT_TRUE(done);
    EXPECT_NE(done->body.find("orvane_snapshot_complete 1\n"), std::string::npos);
    server.stop();
}

TEST(ChassisCacheTest, AFailedRefreshKeepsTheSnapshotBefore) {
    Gate gate;
    // Opened before the cache starts, so reads do not wait in this test and only their result is
    // varied.
    gate.release();
    ChassisCache cache([&gate](ServedChassis& chassis, const ServedChassis*, const ListedFrus& listed,
                           std::ostream&) { return gate.read(chassis, listed); },
                       std::chrono::milliseconds(50));
    cache.start();
    ASSERT_TRUE(cache.waitForComplete(std::chrono::seconds(5)));
    const auto first = cache.current();
    {
        // The cache may be reading at this moment, so the flag is changed under the mutex that
        // read() holds when it looks at it.
        std::lock_guard<std::mutex> lock(gate.mutex);
        gate.readable = false;
    }
    // Waits up to 2 seconds for two failures; the second shows that the cache goes on trying after
    // the first.
    for (int i = 0; i < 100 && cache.failures() < 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_GE(cache.failures(), 2u);
    // Compares the pointers, so it must be the same snapshot object that is still served and not
    // an equal one built later.
    EXPECT_EQ(cache.current(), first);
    EXPECT_EQ(cache.current()->number, 1u);

    // This reader fails without ever calling the listing back, so there is not even a pending
    // snapshot: waiting ends in a timeout and current() stays null, which users of the cache have
    // to expect.
    ChassisCache never([](ServedChassis&, const ServedChassis*, const ListedFrus&, std::ostream&) { return false; },
                       std::chrono::milliseconds(0));
    never.start();
    EXPECT_FALSE(never.waitForComplete(std::chrono::milliseconds(200)));
    EXPECT_FALSE(never.current());
}

} // namespace
