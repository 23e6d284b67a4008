"""A real Prometheus scrapes `orvane serve` with the fleet's alert rules
loaded: its query API returns the sample chassis's power event counts, every
rule is loaded and evaluates without error, every query of the dashboard
runs, and every metric the rules and the dashboard name is one the server
exports. promtool accepts the exposition.

usage: prometheus_test.py ORVANE_TOOL MONITORING_DIR"""
import json
import os
import re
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
        ring = chassis.api(fru["links"]["self"])["records"]["Power_EventsR"]
        if ring["status"] == "ok":
            counts[(str(fru["kind"]), str(fru["index1"]), str(fru["index2"]))] = len(ring["entries"])
    return counts


def query(prometheus, expression):
    url = prometheus + "/api/v1/query?" + urllib.parse.urlencode({"query": expression})
    return json.loads(fetch(url))["data"]["result"]


def named_metrics(text):
    return set(re.findall(r"\b(orvane_[a-z_]+)", text))


def dashboard_queries(monitoring):
    dashboard = json.load(open(os.path.join(monitoring, "orvane-dashboard.json")))
    return [target["expr"].replace("$chassis", ".*") for panel in dashboard["panels"] for target in panel["targets"]]


def wait_for(probe, log, server):
    deadline = time.time() + 60
    while time.time() < deadline:
        time.sleep(0.5)
        try:
            found = probe()
            if found:
                return found
        except OSError:
            if server.poll() is not None:
                break
    raise AssertionError("Prometheus gave nothing: " + open(log).read()[-2000:])


def main():
    tool, monitoring = sys.argv[1], sys.argv[2]
    rules = os.path.abspath(os.path.join(monitoring, "orvane-alerts.yml"))
    with ServedChassis(tool) as chassis:
        metrics = fetch(chassis.url + "/metrics")
        check = subprocess.run(["promtool", "check", "metrics"], input=metrics, capture_output=True, text=True)
        assert check.returncode == 0 and not check.stdout.strip(), "promtool: " + check.stdout + check.stderr
        exported = set(re.findall(r"^# TYPE (\S+)", metrics, re.M))
        queries = dashboard_queries(monitoring)
        for name in named_metrics(open(rules).read()) | named_metrics(" ".join(queries)):
            assert name in exported, "%s is named by the rules or the dashboard but not exported" % name
        expected = power_event_counts(chassis)
        assert len(expected) > 10, expected

        work = tempfile.mkdtemp(prefix="orvane-prometheus-")
        log = os.path.join(work, "log")
        try:
            config = os.path.join(work, "prometheus.yml")
            with open(config, "w") as out:
                out.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\nrule_files:\n  - '%s'\n"
                          "scrape_configs:\n  - job_name: orvane\n    static_configs:\n      - targets: ['%s']\n"
                          "        labels: {chassis: sample}\n" % (rules, chassis.url[len("http://"):]))
            port = free_port()
            prometheus = "http://127.0.0.1:%d" % port
            server = subprocess.Popen(["prometheus", "--config.file=" + config, "--storage.tsdb.path=" + work + "/data",
                                       "--web.listen-address=127.0.0.1:%d" % port],
                                      stdout=subprocess.DEVNULL, stderr=open(log, "w"))
            try:
                found = wait_for(lambda: query(prometheus, 'orvane_fru_ring_entries{record="Power_EventsR"}'), log,
                                 server)
                got = {(s["metric"]["kind"], s["metric"]["index1"], s["metric"]["index2"]): int(s["value"][1])
                       for s in found}
                assert got == expected, (got, expected)
                up = query(prometheus, 'up{job="orvane"}')
                assert up and up[0]["value"][1] == "1", up

                # The sample chassis has full power event rings and FRUs not
                # laid out: those rules match once evaluated over a scrape
                # (pending their "for"), the others must not.
                matching = {"OrvaneRingNearlyFull", "OrvaneLayoutPending"}

                def evaluated():
                    groups = json.loads(fetch(prometheus + "/api/v1/rules"))["data"]["groups"]
                    loaded = [rule for group in groups for rule in group["rules"]]
                    done = loaded and all(rule["state"] == "pending" for rule in loaded if rule["name"] in matching)
                    return loaded if done else None
                loaded = wait_for(evaluated, log, server)
                assert len(loaded) == 5, [rule["name"] for rule in loaded]
                for rule in loaded:
                    assert rule["health"] == "ok", rule
                    wanted = "pending" if rule["name"] in matching else "inactive"
                    assert rule["state"] == wanted, (rule["name"], rule["state"], rule.get("alerts", [])[:2])
                for expression in queries:
                    reply = json.loads(fetch(prometheus + "/api/v1/query?" +
                                             urllib.parse.urlencode({"query": expression})))
                    assert reply["status"] == "success", (expression, reply)
            finally:
                server.terminate()
                server.wait(timeout=20)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("Prometheus read the power event counts of %d FRUs and evaluated %d rules and %d dashboard queries"
          % (len(expected), len(loaded), len(queries)))


if __name__ == "__main__":
    main()
