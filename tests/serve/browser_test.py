"""Headless Chromium, driven by chromedriver, reads the pages of the sample
chassis with one FRU damaged, one taken away after the server saw it, and a
stray power event far in the future:

- the summary counts; the filter updates them, hides empty groups and lives
  in the URL; a column sorts, from the keyboard too (Tab to its button);
- a FRU's members in the tool's order, its ring words with their UTC time,
  its charts with labelled axes and legends, the temperature chart naming
  the members it draws; UTF-8 text as it is;
- the damaged FRU's page says what is wrong and what to do, the gone one's
  that it is absent;
- at 1400 and 420 px: no page scrolls sideways and no table hides in a
  scroll of its own; at 420 px every FRU's presence and health are on
  screen; chart text is at least 11 px and no two labels overlap;
- axe-core finds no serious or critical violation on any page, in the light
  and the dark scheme (its report is printed);
- screenshots of each page at both widths go to SCREENSHOT_DIR.

usage: browser_test.py ORVANE_TOOL --axe AXE_MIN_JS [--screenshots DIR]"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys

from served_chassis import ServedChassis, damage_one_fru, take_one_fru_away

WIDE, NARROW = 1400, 420
PAGES = ["/", "/fru/8:1:0", "/fru/8:2:0", "/fru/9:1:0", "/fru/0:0:0", "/fru/8:9:0"]  # the last: no such FRU
# The screenshots docs/serve.md shows; the others are named for page and width.
DOCS_SHOTS = {("/", WIDE): "serve-chassis.png", ("/", NARROW): "serve-chassis-narrow.png",
              ("/fru/8:1:0", WIDE): "serve-fru.png", ("/fru/8:2:0", WIDE): "serve-damaged-fru.png"}


def shot_name(page, width):
    return DOCS_SHOTS.get((page, width)) or "serve-%s-%d.png" % (
        page.strip("/").replace("/", "-").replace(":", "-") or "chassis", width)


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=%d,900" % WIDE, "--hide-scrollbars"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses root
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.set_page_load_timeout(20)
    return driver


def scheme(driver, dark):
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {
        "features": [{"name": "prefers-color-scheme", "value": "dark" if dark else "light"}]})


def screenshot(driver, folder, name, width):
    driver.set_window_size(width, 900)
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(width, min(max(height, 600), 6000))
    driver.save_screenshot(os.path.join(folder, name))
    driver.set_window_size(WIDE, 900)


def visible_rows(driver):
    return [row for row in driver.find_elements(By.CSS_SELECTOR, "tr.fru") if row.is_displayed()]


def summary(driver):
    return {item.get_attribute("data-count"): int(item.find_element(By.TAG_NAME, "b").text)
            for item in driver.find_elements(By.CSS_SELECTOR, "#summary li")}


# What a page shows that must fit its width: the document, every table, and
# no element that scrolls sideways by itself.
LAYOUT = """
var width = document.documentElement.clientWidth, problems = [];
if (document.documentElement.scrollWidth > width) problems.push('the page scrolls sideways');
document.querySelectorAll('table').forEach(function (t) {
  var r = t.getBoundingClientRect();
  if (r.width && (r.right > width + 1 || r.left < 0)) problems.push('a table reaches ' + Math.round(r.right) + ' px');
});
document.querySelectorAll('body *').forEach(function (e) {
  var o = getComputedStyle(e).overflowX;
  if ((o == 'auto' || o == 'scroll') && e.scrollWidth > e.clientWidth + 1) problems.push('a sideways scroll: ' + e.tagName);
});
return problems;
"""

# Every label of every chart: its size as drawn, and the labels that overlap.
CHART_TEXT = """
var problems = [];
document.querySelectorAll('svg.chart').forEach(function (svg) {
  var boxes = [];
  svg.querySelectorAll('text').forEach(function (t) {
    var r = t.getBoundingClientRect();
    if (!r.width || getComputedStyle(t).display == 'none') return;
    var size = parseFloat(getComputedStyle(t).fontSize) * t.getScreenCTM().a;
    if (size < 11) problems.push(t.textContent + ' is ' + size.toFixed(1) + ' px');
    boxes.forEach(function (b) {
      if (r.left < b.r.right && b.r.left < r.right && r.top < b.r.bottom && b.r.top < r.bottom)
        problems.push('"' + t.textContent + '" overlaps "' + b.text + '"');
    });
    boxes.push({r: r, text: t.textContent});
  });
});
return problems;
"""


def check_layout(driver, url, width):
    driver.set_window_size(width, 900)
    driver.get(url)
    problems = driver.execute_script(LAYOUT) + driver.execute_script(CHART_TEXT)
    assert not problems, "%s at %d px: %s" % (url, width, problems[:8])


def check_narrow_rows(driver, url):
    """At 420 px each FRU's presence and health are on screen, beside its path."""
    driver.set_window_size(NARROW, 900)
    driver.get(url + "/")
    width = driver.execute_script("return document.documentElement.clientWidth")
    for row in driver.find_elements(By.CSS_SELECTOR, "tr.fru"):
        cells = {cell.get_attribute("data-label"): cell for cell in row.find_elements(By.TAG_NAME, "td")}
        for label in ("presence", "health"):
            cell = cells[label]
            box = cell.rect
            assert cell.is_displayed() and box["x"] >= 0 and box["x"] + box["width"] <= width, (label, row.text)
    def shown(path, label):
        cell = driver.find_element(By.XPATH, "//tr[td/a[text()='%s']]/td[@data-label='%s']" % (path, label))
        before = driver.execute_script("return getComputedStyle(arguments[0], '::before').content", cell)
        return before.strip('"') + cell.text
    assert shown("/chassis/cp/ex2/sb2", "health") == "health: unreadable (FRU_BAD_DATA)"
    assert shown("/chassis/cp/ex1/io1", "presence") == "presence: absent"
    driver.set_window_size(WIDE, 900)


def check_chassis(driver, url):
    driver.get(url + "/")
    assert len(driver.find_elements(By.CSS_SELECTOR, "tr.fru")) == 46
    counts = summary(driver)
    assert counts == {"all": 46, "present": 45, "absent": 1, "unreadable": 1, "not-laid-out": 26, "pending": 0}, counts
    assert "as of" in driver.find_element(By.ID, "as-of").text
    groups = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "section.group h2")]
    assert groups[0].startswith("Centre plane") and any(g.startswith("Power") for g in groups), groups

    driver.find_element(By.ID, "filter").send_keys("/chassis/ps")
    assert len(visible_rows(driver)) == 4, len(visible_rows(driver))
    assert summary(driver)["all"] == 4, summary(driver)
    shown = [s for s in driver.find_elements(By.CSS_SELECTOR, "section.group") if s.is_displayed()]
    assert len(shown) == 1 and shown[0].find_element(By.TAG_NAME, "h2").text == "Power (4)", [s.text for s in shown]
    assert "q=%2Fchassis%2Fps" in driver.current_url, driver.current_url
    driver.get(driver.current_url)  # the filter lives in the URL
    assert len(visible_rows(driver)) == 4 and driver.find_element(By.ID, "filter").get_attribute("value") == "/chassis/ps"

    # Sorting from the keyboard: Tab reaches the first sort button (the
    # Centre plane's "path"), Enter sorts by it, again the other way.
    driver.get(url + "/")
    for _ in range(20):
        ActionChains(driver).send_keys(Keys.TAB).perform()
        active = driver.switch_to.active_element
        if "sort" in (active.get_attribute("class") or ""):
            break
    assert active.text.startswith("path"), "Tab reached no sort button: " + active.tag_name
    heading = active.find_element(By.XPATH, "..")
    active.send_keys(Keys.ENTER)
    assert heading.get_attribute("aria-sort") == "ascending", heading.get_attribute("aria-sort")
    active.send_keys(Keys.ENTER)
    assert heading.get_attribute("aria-sort") == "descending"
    header = driver.find_element(By.XPATH, "//section[h2[starts-with(., 'Fans')]]//th[button[starts-with(., 'path')]]")
    header.find_element(By.TAG_NAME, "button").click()
    header.find_element(By.TAG_NAME, "button").click()
    paths = [row.find_element(By.TAG_NAME, "a").text
             for row in driver.find_elements(By.XPATH, "//section[h2[starts-with(., 'Fans')]]//tr[contains(@class, 'fru')]")]
    assert paths == sorted(paths, reverse=True), paths


def shown_member_order(tool, store, fru):
    """The ManR members in the order `orvane show` prints them."""
    text = subprocess.run([tool, "show", fru, "--store", store], capture_output=True, text=True, timeout=60).stdout
    section = text.split("Manufacturing record (ManR)\n", 1)[1].split("\n\n", 1)[0]
    return [line.split()[0] for line in section.splitlines()]


def check_fru(driver, url, tool, store):
    driver.get(url + "/")
    driver.find_element(By.LINK_TEXT, "/chassis/cp/ex1/sb1").click()
    assert driver.current_url.endswith("/fru/8:1:0"), driver.current_url
    members = [th.text for th in driver.find_elements(By.XPATH, "//section[@aria-labelledby='ManR']//tbody/tr/th")]
    assert members == shown_member_order(tool, store, "8:1:0"), members
    times = driver.find_elements(By.XPATH, "//section[@aria-labelledby='Power_EventsR']//td/time")
    assert len(times) == 7 and all(t.text.endswith(" UTC") for t in times), [t.text for t in times]
    timeline = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='power-events']")
    assert len(timeline) == 1 and timeline[0].size["width"] > 100, timeline
    assert len(driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='power-events'] circle.event")) == 6
    ticks = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='power-events'] text.tick")
    assert len(ticks) >= 3 and all(tick.text[:2] == "20" for tick in ticks), [tick.text for tick in ticks]
    assert "time of the event" in timeline[0].text
    assert "1 later \u2192" in timeline[0].text, "UTF-8 through the page: " + timeline[0].text
    legends = driver.find_elements(By.CSS_SELECTOR, "ul.legend")
    assert len(legends) >= 2 and "event byte" in legends[0].text, [legend.text for legend in legends]
    assert len(driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='temperature']")) == 1
    bars = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='temperature'] rect.bar")
    assert len(bars) == 15, "three members of five instances: %d" % len(bars)
    assert legends[-1].text.split() == ["historyByte1", "historyByte2", "historyByte3"], legends[-1].text
    assert "byte of the history block" not in driver.page_source
    assert "7 of 50 entries used" in driver.page_source

    driver.get(url + "/fru/chassis/cp/ex2/sb2")  # a location path, redirected
    assert driver.current_url.endswith("/fru/8:2:0"), driver.current_url
    problem = driver.find_element(By.ID, "problem").text
    assert "FRU_BAD_DATA" in problem and "repair or replace the EEPROM, then orvane import FILE FRU" in problem, problem
    driver.get(url + "/fru/9:1:0")
    assert driver.find_element(By.ID, "health").text == "absent; state absent", driver.find_element(By.ID, "health").text


def axe_report(driver, axe, url):
    """axe-core's violations of a page: (rule, impact, nodes)."""
    driver.get(url)
    driver.execute_script(axe)
    return driver.execute_async_script(
        "var done = arguments[arguments.length - 1];"
        "axe.run(document).then(function (r) { done(r.violations.map(function (v) {"
        "  return [v.id, v.impact, v.nodes.length, v.nodes[0].target.join(' ')]; })); },"
        "  function (e) { done([['axe failed', 'critical', 0, String(e)]]); });")


def check_accessibility(driver, axe, url):
    serious = []
    for dark in (False, True):
        scheme(driver, dark)
        for page in PAGES:
            found = axe_report(driver, axe, url + page)
            name = "%s (%s)" % (page, "dark" if dark else "light")
            print("axe-core %s: %s" % (name, json.dumps(found) if found else "no violation"))
            serious += [(name,) + tuple(v) for v in found if v[1] in ("serious", "critical")]
        if dark:
            background = driver.execute_script("return getComputedStyle(document.body).backgroundColor")
            assert background == "rgb(21, 23, 26)", "no dark scheme: " + background
    scheme(driver, False)
    assert not serious, serious


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("tool")
    parser.add_argument("--axe", required=True, help="axe-core's axe.min.js")
    parser.add_argument("--screenshots", help="a folder for the screenshots")
    options = parser.parse_args()
    axe = open(options.axe).read()
    if options.screenshots:
        os.makedirs(options.screenshots, exist_ok=True)

    def damage(store):
        damage_one_fru(store)
        stray = subprocess.run([options.tool, "add", "8:1:0", "power-event", "--word", "4000000000", "--byte", "1",
                                "--store", store], capture_output=True, text=True, timeout=60)
        assert stray.returncode == 0, stray.stderr

    profile = tempfile.mkdtemp(prefix="orvane-chromium-")
    try:
        with ServedChassis(options.tool, damage=damage, args=["--refresh", "1"]) as chassis:
            take_one_fru_away(chassis)
            driver = browser(profile)
            try:
                check_chassis(driver, chassis.url)
                check_narrow_rows(driver, chassis.url)
                check_fru(driver, chassis.url, options.tool, chassis.store)
                for page in PAGES:
                    for width in (WIDE, NARROW):
                        check_layout(driver, chassis.url + page, width)
                        if options.screenshots:
                            screenshot(driver, options.screenshots, shot_name(page, width), width)
                check_accessibility(driver, axe, chassis.url)
            finally:
                driver.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    print("the browser found 46 FRUs, 1 unreadable and 1 absent, the filter, sorting by keyboard, the charts, "
          "no sideways scroll at %d and %d px, and no serious axe-core violation on %d pages in either scheme"
          % (WIDE, NARROW, len(PAGES)))


if __name__ == "__main__":
    main()
