"""Headless Chromium, driven by chromedriver, reads the pages of the sample
chassis with one FRU damaged: the summary counts, the filter updates the
counts, hides empty groups and lives in the URL, a column sorts, a FRU's
charts have labelled axes and legends, the damaged FRU's page says what is
wrong and what to do, and at 420 px no page scrolls sideways. Screenshots go
to SCREENSHOT_DIR when given.

usage: browser_test.py ORVANE_TOOL [MONITORING_DIR] [SCREENSHOT_DIR]"""
import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from served_chassis import ServedChassis, damage_one_fru


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1100,900", "--hide-scrollbars"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses root
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.set_page_load_timeout(20)
    return driver


def screenshot(driver, folder, name, width=1100):
    if not folder:
        return
    driver.set_window_size(width, 900)
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(width, min(max(height, 600), 4000))
    driver.save_screenshot(os.path.join(folder, name))
    driver.set_window_size(1100, 900)


def visible_rows(driver):
    return [row for row in driver.find_elements(By.CSS_SELECTOR, "tr.fru") if row.is_displayed()]


def summary(driver):
    return {item.get_attribute("data-count"): int(item.find_element(By.TAG_NAME, "b").text)
            for item in driver.find_elements(By.CSS_SELECTOR, "#summary li")}


def scrolls_sideways(driver, url):
    driver.set_window_size(420, 900)
    driver.get(url)
    wide = driver.execute_script("return document.documentElement.scrollWidth - document.documentElement.clientWidth")
    driver.set_window_size(1100, 900)
    return wide > 0


def check_chassis(driver, url, shots):
    driver.get(url + "/")
    assert len(driver.find_elements(By.CSS_SELECTOR, "tr.fru")) == 46
    counts = summary(driver)
    assert counts == {"all": 46, "present": 46, "absent": 0, "unreadable": 1, "not-laid-out": 26, "pending": 0}, counts
    assert "as of" in driver.find_element(By.ID, "as-of").text
    groups = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "section.group h2")]
    assert groups[0].startswith("Centre plane") and any(g.startswith("Power") for g in groups), groups
    screenshot(driver, shots, "serve-chassis.png")
    screenshot(driver, shots, "serve-chassis-narrow.png", 420)

    driver.find_element(By.ID, "filter").send_keys("/chassis/ps")
    assert len(visible_rows(driver)) == 4, len(visible_rows(driver))
    assert summary(driver)["all"] == 4, summary(driver)
    shown = [s for s in driver.find_elements(By.CSS_SELECTOR, "section.group") if s.is_displayed()]
    assert len(shown) == 1 and shown[0].find_element(By.TAG_NAME, "h2").text == "Power (4)", [s.text for s in shown]
    assert "q=%2Fchassis%2Fps" in driver.current_url, driver.current_url
    driver.get(driver.current_url)  # the filter lives in the URL
    assert len(visible_rows(driver)) == 4 and driver.find_element(By.ID, "filter").get_attribute("value") == "/chassis/ps"

    driver.get(url + "/")
    header = driver.find_element(By.XPATH, "//section[h2[starts-with(., 'Fans')]]//th[text()='path']")
    header.click()
    header.click()
    paths = [row.find_element(By.TAG_NAME, "a").text
             for row in driver.find_elements(By.XPATH, "//section[h2[starts-with(., 'Fans')]]//tr[@class='fru']")]
    assert paths == sorted(paths, reverse=True), paths


def check_fru(driver, url, shots):
    driver.get(url + "/")
    driver.find_element(By.LINK_TEXT, "/chassis/cp/ex1/sb1").click()
    assert driver.current_url.endswith("/fru/8:1:0"), driver.current_url
    timeline = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='power-events']")
    assert len(timeline) == 1 and timeline[0].size["width"] > 100, timeline
    assert len(driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='power-events'] circle.event")) == 6
    ticks = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='power-events'] text.tick")
    assert len(ticks) >= 3 and all(tick.text[:2] == "20" for tick in ticks), [tick.text for tick in ticks]
    assert "time of the event" in timeline[0].text
    legends = driver.find_elements(By.CSS_SELECTOR, "ul.legend")
    assert len(legends) >= 2 and "event byte" in legends[0].text, [legend.text for legend in legends]
    series = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='temperature'] polyline.series")
    assert len(driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='temperature']")) == 1
    assert len(series) >= 2, "one series per instance"
    assert "instance" in legends[-1].text and "stored value" in driver.page_source
    assert "6 of 50 entries used" in driver.page_source
    screenshot(driver, shots, "serve-fru.png")

    driver.get(url + "/fru/chassis/cp/ex2/sb2")  # a location path, redirected
    assert driver.current_url.endswith("/fru/8:2:0"), driver.current_url
    problem = driver.find_element(By.ID, "problem").text
    assert "FRU_BAD_DATA" in problem and "orvane import FILE FRU" in problem, problem
    screenshot(driver, shots, "serve-damaged-fru.png")


def main():
    tool = sys.argv[1]
    shots = sys.argv[3] if len(sys.argv) > 3 else None
    profile = tempfile.mkdtemp(prefix="orvane-chromium-")
    try:
        with ServedChassis(tool, damage=damage_one_fru) as chassis:
            driver = browser(profile)
            try:
                check_chassis(driver, chassis.url, shots)
                check_fru(driver, chassis.url, shots)
                for page in ["/", "/fru/8:1:0", "/fru/8:2:0", "/fru/0:0:0"]:
                    assert not scrolls_sideways(driver, chassis.url + page), page + " scrolls sideways at 420 px"
            finally:
                driver.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    print("the browser found 46 FRUs, 1 unreadable, the filter, sorting, the charts and no sideways scroll at 420 px")


if __name__ == "__main__":
    main()
