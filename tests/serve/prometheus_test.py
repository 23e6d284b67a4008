"""A real Prometheus scrapes `orvane serve`; its query API returns the sample
chassis's power event counts, and promtool accepts the exposition.

usage: prometheus_test.py ORVANE_TOOL"""
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

from served_chassis import ServedChassis, fetch, free_port


def power_event_counts(chassis):
    counts = {}
    for fru in chassis.api("/api/v1/frus")["frus"]:
        shown = chassis.api("/api/v1/frus/" + fru["name"])
        ring = shown["records"]["Power_EventsR"]
        if ring["status"] == "ok":
            counts[(str(fru["kind"]), str(fru["index1"]), str(fru["index2"]))] = len(ring["entries"])
    return counts


def query(prometheus, expression):
    url = prometheus + "/api/v1/query?" + urllib.parse.urlencode({"query": expression})
    return json.loads(fetch(url))["data"]["result"]


def main():
    tool = sys.argv[1]
    with ServedChassis(tool) as chassis:
        metrics = fetch(chassis.url + "/metrics")
        check = subprocess.run(["promtool", "check", "metrics"], input=metrics, capture_output=True, text=True)
        assert check.returncode == 0, "promtool: " + check.stdout + check.stderr
        expected = power_event_counts(chassis)
        assert len(expected) > 10, expected

        work = tempfile.mkdtemp(prefix="orvane-prometheus-")
        try:
            config = os.path.join(work, "prometheus.yml")
            with open(config, "w") as out:
                out.write("global:\n  scrape_interval: 1s\nscrape_configs:\n  - job_name: orvane\n"
                          "    static_configs:\n      - targets: ['%s']\n" % chassis.url[len("http://"):])
            port = free_port()
            prometheus = "http://127.0.0.1:%d" % port
            server = subprocess.Popen(["prometheus", "--config.file=" + config, "--storage.tsdb.path=" + work + "/data",
                                       "--web.listen-address=127.0.0.1:%d" % port],
                                      stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "log"), "w"))
            try:
                found = []
                deadline = time.time() + 60
                while time.time() < deadline and not found:
                    time.sleep(0.5)
                    try:
                        found = query(prometheus, "orvane_fru_power_events")
                    except OSError:
                        if server.poll() is not None:
                            break
                assert found, "Prometheus scraped nothing: " + open(os.path.join(work, "log")).read()[-2000:]
                got = {(s["metric"]["kind"], s["metric"]["index1"], s["metric"]["index2"]): int(s["value"][1])
                       for s in found}
                assert got == expected, (got, expected)
                up = query(prometheus, 'up{job="orvane"}')
                assert up and up[0]["value"][1] == "1", up
            finally:
                server.terminate()
                server.wait(timeout=20)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("Prometheus read the power event counts of %d FRUs" % len(expected))


if __name__ == "__main__":
    main()
