/*
 * Builds the page that lists the whole chassis: a table of FRUs for each group, under a summary of
 * counts. Rows and counts come from separate walks over the same snapshot, but both judge a FRU by
 * serveFruHealth, so they agree. In the browser the script hides rows that do not match the filter
 * and counts again from each row's data-count words. Those words must therefore equal the keys of
 * the summary's items, and each cell must carry the data-key that sorting compares.
 */
#include <algorithm>
#include <map>

#include "fru_address.h"
#include "serve_fru_health.h"
#include "serve_html.h"
#include "serve_page_parts.h"
#include "serve_pages.h"

namespace {

/* The filter (?q=), sorting by a column, the counts of what is shown, the
 * optional auto-refresh (?refresh=SECONDS): the page works without them. */
const char* const kScript = R"JS(
(function(){
var params=new URLSearchParams(location.search),box=document.getElementById('filter');
function apply(){
  var q=box.value.toLowerCase(),counts={},shown=0;
  document.querySelectorAll('section.group').forEach(function(g){
    var visible=0;
    g.querySelectorAll('tr.fru').forEach(function(r){
      var hit=r.textContent.toLowerCase().indexOf(q)>=0;r.hidden=!hit;
      if(hit){visible++;shown++;r.getAttribute('data-count').split(' ').forEach(function(c){counts[c]=(counts[c]||0)+1;});}
    });
    g.hidden=visible==0;g.querySelector('.group-count').textContent=visible;
  });
  document.querySelectorAll('#summary [data-count]').forEach(function(e){
    e.querySelector('b').textContent=e.getAttribute('data-count')=='all'?shown:(counts[e.getAttribute('data-count')]||0);});
  if(q)params.set('q',box.value);else params.delete('q');
  var s=params.toString();history.replaceState(null,'',location.pathname+(s?'?'+s:''));
}
box.value=params.get('q')||'';box.addEventListener('input',apply);apply();
document.querySelectorAll('button.sort').forEach(function(button){button.addEventListener('click',function(){
  var th=button.parentNode,table=th.closest('table'),body=table.tBodies[0],i=Array.prototype.indexOf.call(th.parentNode.children,th);
  var up=th.getAttribute('aria-sort')!='ascending',rows=Array.prototype.slice.call(body.rows);
  rows.sort(function(a,b){var x=a.cells[i].getAttribute('data-key'),y=b.cells[i].getAttribute('data-key');return (up?1:-1)*x.localeCompare(y,undefined,{numeric:true});});
  rows.forEach(function(r){body.appendChild(r);});
  table.querySelectorAll('th[aria-sort]').forEach(function(h){h.setAttribute('aria-sort','none');});th.setAttribute('aria-sort',up?'ascending':'descending');
});});
var auto=document.getElementById('auto-refresh'),every=parseInt(params.get('refresh')||'0',10);
auto.checked=every>0;
auto.addEventListener('change',function(){if(auto.checked)params.set('refresh','10');else params.delete('refresh');
  var s=params.toString();location.search=s?'?'+s:'';});
if(every>0)setTimeout(function(){location.reload();},Math.max(every,2)*1000);
})();
)JS";

// all is the sum of present, absent and pending; unreadable and notLaidOut count FRUs that are
// already in present.
struct Counts {
    size_t all = 0, present = 0, absent = 0, unreadable = 0, notLaidOut = 0, pending = 0;
};

/* The words a row counts under in the summary. */
std::string countWords(const ServedFru& fru, const ServedFruHealth& health) {
    // The words are separated by blanks and the script raises one count for each: a row with
    // "present unreadable" adds to two of them. The word "all" is not among them, since the script
    // takes that number from the rows it shows. The conditions must stay those of countsOf, or the
    // numbers would change as soon as the script runs.
    if (!health.known) return "pending";
    std::string words = health.present ? "present" : "absent";
    if (health.present && !health.healthy) words += " unreadable";
    // The hyphens keep this one word; with blanks the script would split it into three.
    if (fru.state == FruState::NotLaidOut) words += " not-laid-out";
    return words;
}

// Turns a shown word into a single class name: a blank would split it into several classes, and a
// slash would need escaping in a style rule. "n/a" becomes "n-a".
std::string stateClass(const char* state) {
    std::string name = state;
    std::replace(name.begin(), name.end(), ' ', '-');
    std::replace(name.begin(), name.end(), '/', '-');
    return name;
}

/* A cell with its label (shown beside it on a narrow screen) and the key
 * its column sorts by. */
std::string cell(const char* label, const std::string& key, const std::string& content, const std::string& cls) {
    // Only the key is escaped here. The content goes in as it is, so that it may hold markup, and
    // the caller must escape any text in it.
    return "<td data-label=\"" + std::string(label) + "\" data-key=\"" + htmlEscape(key) + "\"" +
           (cls.empty() ? std::string() : " class=\"" + cls + "\"") + ">" + content + "</td>";
}

// The path cell is written out rather than made by cell() because it holds a link and has no
// label. It still needs its data-key, which the script reads in whichever column is sorted.
std::string chassisRow(const ServedFru& fru) {
    const ServedFruHealth health = serveFruHealth(fru);
    const char* state = fru.pending ? "pending" : stateName(fru.state);
    const bool unreadable = health.known && health.present && !health.healthy;
    std::string healthCell = healthWord(health);
    // The code name becomes part of the cell's sort key and of its text, so sorting by health
    // brings equal faults together and the filter finds a FRU by its code name.
    if (unreadable) healthCell += " (" + health.codeName + ")";
    return "<tr class=\"fru" + std::string(unreadable ? " is-unreadable" : "") + "\" data-count=\"" +
           countWords(fru, health) + "\"><td data-key=\"" + htmlEscape(fru.path) + "\"><a href=\"" +
           fruPageLink(fru.ci) + "\">" + htmlEscape(fru.path) + "</a></td>" +
           cell("address", addressName(fru.ci), addressName(fru.ci), "inline") +
           cell("presence", presenceWord(health), presenceWord(health), std::string("inline ") + presenceWord(health)) +
           cell("health", healthCell, htmlEscape(healthCell), "inline " + stateClass(healthWord(health))) +
           cell("state", state, state, "inline " + stateClass(state)) + "</tr>";
}

/* A column heading that sorts the table: a button, so that the keyboard
 * reaches it; the rows come sorted by address. */
std::string sortHeading(const char* name) {
    // Address is marked as ascending from the start, so the first click on it sorts descending,
    // while a first click on another column sorts ascending. The name is made a std::string to
    // compare the text, not the pointers.
    return std::string("<th scope=\"col\" aria-sort=\"") + (std::string(name) == "address" ? "ascending" : "none") +
           "\"><button type=\"button\" class=\"sort\">" + name + "</button></th>";
}

Counts countsOf(const ServedChassis& chassis) {
    Counts counts;
    for (const ServedFru& fru : chassis.frus) {
        const ServedFruHealth health = serveFruHealth(fru);
        ++counts.all;
        // A pending FRU's health still has present at false, so without the continue it would be
        // counted as absent too.
        if (!health.known) { ++counts.pending; continue; }
        // The conditional yields the member itself, not a copy, so the increment lands in counts.
        ++(health.present ? counts.present : counts.absent);
        if (health.present && !health.healthy) ++counts.unreadable;
        if (fru.state == FruState::NotLaidOut) ++counts.notLaidOut;
    }
    return counts;
}

// The script finds the item by its data-count and overwrites the number in its b element; the
// label is only for the reader and may differ from the key, as "not laid out" does from
// "not-laid-out".
std::string summaryItem(const char* key, const char* label, size_t value) {
    return "<li data-count=\"" + std::string(key) + "\"><b>" + std::to_string(value) + "</b> " + label + "</li>";
}

std::string summary(const ServedChassis& chassis) {
    const Counts counts = countsOf(chassis);
    return "<ul id=\"summary\" aria-label=\"summary\">" + summaryItem("all", "FRUs", counts.all) +
           summaryItem("present", "present", counts.present) + summaryItem("absent", "absent", counts.absent) +
           summaryItem("unreadable", "unreadable", counts.unreadable) +
           summaryItem("not-laid-out", "not laid out", counts.notLaidOut) +
           summaryItem("pending", "pending", counts.pending) + "</ul>";
}

/* Groups in the order the chassis is built: centre plane, boards, fans,
 * power, the rest. */
std::string groupOrder(const std::string& group) {
    if (group == "Centre plane") return "0";
    // Names shorter than eight characters are padded in front, so that one-digit boards sort
    // before two-digit ones: "Board 2" gives "1 Board 2" and "Board 10" gives "1Board 10", and a
    // blank sorts before "B". The min keeps the unsigned subtraction from wrapping round for
    // longer names.
    if (group.rfind("Board ", 0) == 0) return "1" + std::string(8 - std::min<size_t>(8, group.size()), ' ') + group;
    if (group == "Fans") return "2";
    if (group == "Power") return "3";
    return "4";
}

} // namespace

// Gathers the rows by group first and writes the markup afterwards, since a group's FRUs need not
// follow one another in the snapshot. Within a group the rows keep the snapshot's order.
std::string chassisPage(const ServedChassis& chassis, WallTime now) {
    struct Group {
        std::string name, rows;
        size_t count = 0;
    };
    std::map<std::string, Group> groups; /* by order key */
    for (const ServedFru& fru : chassis.frus) {
        const std::string name = chassisGroupOf(fru.path);
        // The name is appended because groupOrder gives "4" for every group it does not know;
        // without it those groups would merge into one. With it they follow one another by name.
        Group& group = groups[groupOrder(name) + name];
        group.name = name;
        group.rows += chassisRow(fru);
        ++group.count;
    }
    std::string html = pageOpen("Chassis", "<a href=\"/api/v1/frus\">JSON</a><a href=\"/metrics\">metrics</a>"
                                           "<a href=\"/api/v1\">API</a>");
    // Ticking the box reloads the page with refresh=10. A value typed into the address may differ,
    // but the script waits at least 2 s: refresh=1 reloads after 2 s.
    html += "<h1>Chassis</h1>" + asOfLine(chassis, now) +
            "<p><label><input type=\"checkbox\" id=\"auto-refresh\"> refresh every 10 s</label></p>";
    html += summary(chassis);
    html += "<p><label for=\"filter\">filter</label> <input id=\"filter\" type=\"search\" "
            "placeholder=\"path, address or state\"></p>";
    std::string headings;
    // The columns must stand in the order of chassisRow's cells, because the script sorts by the
    // position of the heading clicked.
    for (const char* name : {"path", "address", "presence", "health", "state"}) headings += sortHeading(name);
    // The map yields the groups in key order, and a group exists only once a FRU has been put in
    // it, so no table is empty.
    for (const auto& group : groups)
        html += "<section class=\"group\" aria-label=\"" + htmlEscape(group.second.name) + "\"><h2>" +
                htmlEscape(group.second.name) + " (<span class=\"group-count\">" + std::to_string(group.second.count) +
                "</span>)</h2><table class=\"stack frus\"><thead><tr>" + headings + "</tr></thead><tbody>" +
                group.second.rows + "</tbody></table></section>";
    // The script looks up the filter and the rows as soon as it runs, so it has to come after
    // them.
    return html + pageClose(kScript);
}
