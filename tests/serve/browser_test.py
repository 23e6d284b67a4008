"""Headless Chromium, driven by chromedriver, opens the chassis page of the
sample chassis, finds its 46 FRUs, filters them, follows the link to a FRU
with history and finds its charts. Screenshots of both pages go to
SCREENSHOT_DIR when given.

usage: browser_test.py ORVANE_TOOL [SCREENSHOT_DIR]"""
import os
import shutil
import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from served_chassis import ServedChassis


def browser(profile):
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for flag in ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                 "--window-size=1100,900"]:
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")  # chromium's sandbox refuses root
    driver = webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)
    driver.set_page_load_timeout(20)
    return driver


def screenshot(driver, folder, name):
    if not folder:
        return
    height = driver.execute_script("return document.documentElement.scrollHeight")
    driver.set_window_size(1100, min(max(height, 600), 4000))
    driver.save_screenshot(os.path.join(folder, name))
    driver.set_window_size(1100, 900)


def visible_rows(driver):
    return [row for row in driver.find_elements(By.CSS_SELECTOR, "tr.fru") if row.is_displayed()]


def main():
    tool = sys.argv[1]
    shots = sys.argv[2] if len(sys.argv) > 2 else None
    profile = tempfile.mkdtemp(prefix="orvane-chromium-")
    try:
        with ServedChassis(tool) as chassis:
            driver = browser(profile)
            try:
                driver.get(chassis.url + "/")
                rows = driver.find_elements(By.CSS_SELECTOR, "tr.fru")
                assert len(rows) == 46, len(rows)
                groups = [h.text for h in driver.find_elements(By.CSS_SELECTOR, "section.group h2")]
                assert groups[0] == "Centre plane" and "Fans" in groups and "Power" in groups, groups
                screenshot(driver, shots, "serve-chassis.png")

                driver.find_element(By.ID, "filter").send_keys("/chassis/ps")
                assert len(visible_rows(driver)) == 4, len(visible_rows(driver))
                driver.find_element(By.ID, "filter").clear()
                driver.execute_script("document.getElementById('filter').dispatchEvent(new Event('input'))")
                assert len(visible_rows(driver)) == 46

                driver.find_element(By.LINK_TEXT, "/chassis/cp/ex1/sb1").click()
                assert driver.current_url.endswith("/fru/8:1:0"), driver.current_url
                timeline = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='power-events']")
                assert len(timeline) == 1 and timeline[0].size["width"] > 100, timeline
                events = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='power-events'] circle.event")
                assert len(events) == 6, len(events)
                lines = driver.find_elements(By.CSS_SELECTOR, "svg[data-chart='temperature'] polyline")
                assert len(lines) >= 1, "no temperature chart"
                assert "6 of 50 entries used" in driver.page_source
                screenshot(driver, shots, "serve-fru.png")
            finally:
                driver.quit()
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    print("the browser found 46 FRUs and the charts of /chassis/cp/ex1/sb1")


if __name__ == "__main__":
    main()
