"""A real Prometheus scrapes `orvane serve` with the fleet's alert rules
loaded, and a second target of the job that does not answer. Over the
sample chassis as it comes, no rule matches anything of it; then one FRU is
damaged and one taken away after the server saw it. Every rule matches
exactly the FRUs (or targets) it should, and every query
of the dashboard gives the number the chassis says it should; every metric
the rules and the dashboard name is one the server exports, and promtool
accepts the exposition.

usage: prometheus_test.py ORVANE_TOOL MONITORING_DIR"""
import calendar
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.parse

from served_chassis import ServedChassis, damage_one_fru, fetch, free_port, take_one_fru_away

DAMAGED, GONE, POWERED = ("8", "2", "0"), ("9", "1", "0"), ("8", "1", "0")


def query(prometheus, expression):
    url = prometheus + "/api/v1/query?" + urllib.parse.urlencode({"query": expression})
    reply = json.loads(fetch(url))
    assert reply["status"] == "success", (expression, reply)
    return reply["data"]["result"]


def fru_of(sample):
    labels = sample["metric"]
    return labels["kind"], labels["index1"], labels["index2"]


def named_metrics(text):
    return set(re.findall(r"\b(orvane_[a-z_]+)", text))


def dashboard_panels(monitoring):
    dashboard = json.load(open(os.path.join(monitoring, "orvane-dashboard.json")))
    return [(panel["title"], [target["expr"].replace("$chassis", ".*") for target in panel["targets"]])
            for panel in dashboard["panels"]]


def wait_for(probe, log, server, timeout=60, last=lambda: ""):
    deadline = time.time() + timeout
    while time.time() < deadline:
        time.sleep(0.5)
        try:
            found = probe()
            if found:
                return found
        except (OSError, AssertionError):
            if server.poll() is not None:
                break
    raise AssertionError("Prometheus gave nothing%s: %s" % (last(), open(log).read()[-2000:]))


def metric_values(metrics, name):
    """The samples of one family in the server's own exposition: labels text -> value."""
    return {m.group(1) or "": float(m.group(2))
            for m in re.finditer(r"^%s(?:\{(.*)\})? (\S+)$" % re.escape(name), metrics, re.M)}


class Chassis:
    """What the chassis says of itself, through its API: the numbers the
    dashboard must show."""

    def __init__(self, served):
        self.frus = served.api("/api/v1/frus")["frus"]
        self.rings = {}
        for fru in self.frus:
            if fru.get("health") != "healthy":
                continue
            records = served.api(fru["links"]["self"])["records"]
            for name in ("InstallationR", "Power_EventsR", "Soft_ErrorsR"):
                if records[name]["status"] == "ok":
                    key = (str(fru["kind"]), str(fru["index1"]), str(fru["index2"]), name)
                    self.rings[key] = (len(records[name]["entries"]), records[name]["capacity"])
        self.metrics = fetch(served.url + "/metrics")

    def count(self, **members):
        return sum(all(fru.get(k) == v for k, v in members.items()) for fru in self.frus)


def one_value(result):
    assert len(result) == 1, result
    return float(result[0]["value"][1])


def panel_expectations(chassis, instance, version):
    """Panel title -> a check of each of its queries' results."""
    top = sorted((used / capacity for used, capacity in chassis.rings.values()), reverse=True)[:20]
    failures = {code: value for code, value in
                ((re.search(r'code="([A-Z_]+)"', labels).group(1), value)
                 for labels, value in metric_values(chassis.metrics, "orvane_snapshot_daemon_errors").items())
                if value > 0}

    def equals(expected):
        return lambda result: abs(one_value(result) - expected) < 1e-9 or (one_value(result), expected)

    def by_fru(expected):
        return lambda result: {fru_of(s) + (s["metric"].get("code"),): float(s["value"][1]) for s in result} == expected

    return {
        "Unreadable FRUs": [equals(1)],
        "FRUs present": [equals(chassis.count(present=True))],
        "FRUs absent": [equals(chassis.count(present=False))],
        "Layout pending": [equals(chassis.count(state="not laid out"))],
        "Snapshot age": [lambda result: 0 <= one_value(result) < 30],
        "Unreadable FRUs by code": [by_fru({DAMAGED + ("FRU_BAD_DATA",): 1.0})],
        "Ring use (fullest first)": [lambda result: sorted((float(s["value"][1]) for s in result), reverse=True) == top],
        "Power events recorded": [equals(sum(used for (k, i1, i2, name), (used, _) in chassis.rings.items()
                                             if name == "Power_EventsR"))],
        "FRUs that lost power in the last day": [by_fru({POWERED + (None,): 1.0})],
        "Snapshot duration": [lambda result: 0 < one_value(result) < 30],
        "Daemon errors met by the last snapshot": [
            lambda result: {s["metric"]["code"]: float(s["value"][1]) for s in result} == failures,
            equals(list(metric_values(chassis.metrics, "orvane_snapshot_enumeration_failures").values())[0])],
        "Server builds": [lambda result: [(s["metric"]["instance"], s["metric"]["version"]) for s in result]
                          == [(instance, version)]],
    }


# (alert, fault) -> the FRUs, or the targets, it must match.
def rule_expectations(dead, damaged):
    return {("OrvaneFruUnreadable", "record"): set(), ("OrvaneFruUnreadable", "container"): {DAMAGED} & damaged,
            ("OrvaneFruGone", "absent"): {GONE} & damaged, ("OrvaneFruGone", "unlisted"): set(),
            ("OrvaneServerDown", None): {dead}, ("OrvaneSnapshotTooOld", None): set(),
            ("OrvaneSnapshotMissing", None): set()}


def rfc3339(text):
    """Prometheus's "2027-01-02T19:03:18.123456789Z" as seconds since 1970."""
    whole, _, fraction = text.rstrip("Z").partition(".")
    return calendar.timegm(time.strptime(whole, "%Y-%m-%dT%H:%M:%S")) + float("0." + (fraction or "0"))


def matched(rule):
    return {fru_of({"metric": alert["labels"]}) if "kind" in alert["labels"] else alert["labels"]["instance"]
            for alert in rule.get("alerts", [])}


def check_rules(prometheus, dead, log, server, damaged):
    expected = rule_expectations(dead, damaged)
    since = time.time()
    seen = {}

    def settled():
        groups = json.loads(fetch(prometheus + "/api/v1/rules"))["data"]["groups"]
        # Two evaluations at least after the chassis's series changed.
        if not groups or any(rfc3339(g["lastEvaluation"]) < since + 2 for g in groups):
            return None
        rules = {(rule["name"], rule["labels"].get("fault")): rule for group in groups for rule in group["rules"]}
        seen.update({key: matched(rule) for key, rule in rules.items()})
        return rules if all(matched(rules[key]) == want for key, want in expected.items() if key in rules) else None
    rules = wait_for(settled, log, server,
                     last=lambda: " like %s: the rules matched %s" % (sorted(expected.items()), sorted(seen.items())))
    assert set(rules) == set(expected), sorted(rules)
    for key, rule in rules.items():
        assert rule["health"] == "ok", rule
        assert rule["state"] == ("pending" if expected[key] else "inactive"), (key, rule["state"])
    return len(rules)


def main():
    tool, monitoring = sys.argv[1], sys.argv[2]
    rules = os.path.abspath(os.path.join(monitoring, "orvane-alerts.yml"))
    with ServedChassis(tool, args=["--refresh", "1"]) as served:
        metrics = fetch(served.url + "/metrics")
        check = subprocess.run(["promtool", "check", "metrics"], input=metrics, capture_output=True, text=True)
        assert check.returncode == 0 and not check.stdout.strip(), "promtool: " + check.stdout + check.stderr
        exported = set(re.findall(r"^# TYPE (\S+)", metrics, re.M))
        panels = dashboard_panels(monitoring)
        for name in named_metrics(open(rules).read()) | named_metrics(json.dumps(panels)):
            assert name in exported, "%s is named by the rules or the dashboard but not exported" % name
        instance = served.url[len("http://"):]
        dead = "127.0.0.1:%d" % free_port()
        version = re.search(r'orvane_build_info\{version="([^"]+)"\}', metrics).group(1)

        work = tempfile.mkdtemp(prefix="orvane-prometheus-")
        log = os.path.join(work, "log")
        try:
            config = os.path.join(work, "prometheus.yml")
            with open(config, "w") as out:
                out.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\nrule_files:\n  - '%s'\n"
                          "scrape_configs:\n  - job_name: orvane\n    static_configs:\n      - targets: ['%s', '%s']\n"
                          % (rules, instance, dead))
            port = free_port()
            prometheus = "http://127.0.0.1:%d" % port
            server = subprocess.Popen(["prometheus", "--config.file=" + config, "--storage.tsdb.path=" + work + "/data",
                                       "--web.listen-address=127.0.0.1:%d" % port],
                                      stdout=subprocess.DEVNULL, stderr=open(log, "w"))
            try:
                # The chassis as it comes: full rings, FRUs not laid out, and no alert.
                wait_for(lambda: query(prometheus, "orvane_fru_present"), log, server)
                quiet = check_rules(prometheus, dead, log, server, damaged=set())
                damage_one_fru(served.store)
                take_one_fru_away(served)
                wait_for(lambda: query(prometheus, 'orvane_fru_present{kind="9",index1="1",index2="0"} == 0'), log,
                         server)
                # A power event while Prometheus watches: the newest word changes.
                add = subprocess.run([tool, "add", ":".join(POWERED), "power-event", "--now", "--byte", "1",
                                      "--store", served.store], capture_output=True, text=True, timeout=60)
                assert add.returncode == 0, add.stderr
                served.next_snapshot()
                wait_for(lambda: query(prometheus, "changes(orvane_fru_power_event_newest_word[1d]) > 0"), log, server)
                chassis = Chassis(served)
                assert chassis.count(present=False) == 1 and chassis.count(health="unreadable") == 1, chassis.frus

                evaluated = check_rules(prometheus, dead, log, server, damaged={DAMAGED, GONE})
                assert evaluated == quiet
                expectations = panel_expectations(chassis, instance, version)
                assert [title for title, _ in panels] == list(expectations), "a panel with no expected number"
                checked = 0
                for title, expressions in panels:
                    for expression, expect in zip(expressions, expectations[title]):
                        result = query(prometheus, expression)
                        verdict = expect(result)
                        assert verdict is True, (title, expression, result, verdict)
                        checked += 1
                    assert len(expressions) == len(expectations[title]), title
                chassis_values = json.loads(fetch(prometheus + "/api/v1/label/instance/values?" +
                                                  urllib.parse.urlencode({"match[]": "orvane_build_info"})))["data"]
                assert chassis_values == [instance], chassis_values
            finally:
                server.terminate()
                server.wait(timeout=20)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    print("Prometheus matched none of %d rules to the sample chassis as it comes, then each to a damaged FRU, a FRU "
          "gone and a target down as it should, and %d dashboard queries gave the chassis's numbers"
          % (evaluated, checked))


if __name__ == "__main__":
    main()
