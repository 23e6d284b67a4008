#!/usr/bin/env python3
"""Prints the benchmark figures of one run as one table, ratios first.

usage: summarize_results.py RESULTS_DIR

RESULTS_DIR holds the Google Benchmark JSON files that run_all.sh writes
(record_ops.json, scaling.json, file_store.json, update_lock.json, enumeration.json,
memory.json) and callgrind.json from callgrind_instructions.py. Times are
medians over the repetitions when there are several. Exits 1 when a
benchmark stopped with an error or a result file is missing.
"""
import json
import os
import sys


ERRORS = []


def load_runs(path):
    """name -> benchmark entry (the median when repetitions were made).
    Benchmarks that stopped with an error are noted in ERRORS."""
    if not os.path.exists(path):
        ERRORS.append("%s: missing" % os.path.basename(path))
        return {}
    with open(path) as f:
        data = json.load(f)
    plain, medians = {}, {}
    for b in data.get("benchmarks", []):
        if b.get("error_occurred"):
            ERRORS.append("%s: %s" % (b["name"], b.get("error_message", "error")))
            continue
        name = b.get("run_name", b["name"]).split("/iterations:")[0]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                medians[name] = b
        else:
            plain.setdefault(name, b)
    plain.update(medians)
    return plain


def ns(entry, key="real_time"):
    scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}[entry.get("time_unit", "ns")]
    return entry[key] * scale


def fmt_time(value_ns):
    if value_ns >= 1e6:
        return "%.2f ms" % (value_ns / 1e6)
    if value_ns >= 1e3:
        return "%.2f us" % (value_ns / 1e3)
    return "%.0f ns" % value_ns


def fmt_rate(per_second):
    return "%.2fM ops/s" % (per_second / 1e6)


class Table:
    def __init__(self):
        self.rows = []

    def add(self, figure, ratio, value, note=""):
        self.rows.append((figure, ratio, value, note))

    def show(self):
        widths = [max(len(r[i]) for r in self.rows + [self.header()]) for i in range(4)]
        line = "  ".join("%%-%ds" % w for w in widths)
        print(line % self.header())
        print("  ".join("-" * w for w in widths))
        for row in self.rows:
            print((line % row).rstrip())

    @staticmethod
    def header():
        return ("figure", "ratio", "value", "target / meaning")


def overhead_rows(table, runs, operations):
    for op in operations:
        lib, bare = runs.get("lib/" + op), runs.get("bare/" + op)
        if lib and bare:
            table.add("time library/bare " + op, "%.2f" % (ns(lib) / ns(bare)),
                      "%s vs %s" % (fmt_time(ns(lib)), fmt_time(ns(bare))), "bare: proxy + getPayload/updatePayload")


def scaling_target(mode, op, threads):
    """The least ratio to linear a run must reach, or None (reported only):
    at 8 threads, 0.9 on distinct containers and for the bare daemon call,
    0.8 for the cached readers on one container."""
    if threads != 8:
        return None
    if mode in ("distinct", "bare"):
        return 0.9
    if mode == "one" and op.startswith("get"):
        return 0.8
    return None


def scaling_rows(table, runs):
    groups = {}
    for name, entry in runs.items():
        parts = name.split("/")
        if len(parts) < 3 or not parts[-1].startswith("threads:"):
            continue
        key = (parts[0], parts[1])
        groups.setdefault(key, {})[int(parts[-1].split(":")[1])] = entry["items_per_second"]
    for (mode, op), by_threads in sorted(groups.items(), key=lambda kv: (kv[0][0] != "distinct", kv[0][1])):
        single = by_threads.get(1)
        if not single:
            continue
        for n in sorted(by_threads):
            if n == 1:
                continue
            ratio = by_threads[n] / (n * single)
            target = scaling_target(mode, op, n)
            if target is None:
                note = "reported"
            else:
                note = "at least %.1f" % target + ("" if ratio >= target else " MISSED")
            table.add("scaling %s %s N=%d" % (mode, op, n), "%.2f" % ratio,
                      "%s (1 thread %s)" % (fmt_rate(by_threads[n]), fmt_rate(single)), note)


def file_store_rows(table, runs):
    for name in sorted(runs):
        if not name.startswith("file/"):
            continue
        op = name.split("/", 1)[1]
        memory = runs.get("memory/" + op)
        if not memory:
            continue
        f = runs[name]
        note = "image loads/call %.0f, writes/call %.0f" % (f.get("image_loads_per_call", 0),
                                                           f.get("image_writes_per_call", 0))
        table.add("time file/memory store " + op, "%.1f" % (ns(f) / ns(memory)),
                  "%s vs %s" % (fmt_time(ns(f)), fmt_time(ns(memory))), note)


def update_lock_rows(table, runs):
    for name in sorted(runs):
        parts = name.split("/")
        if len(parts) != 2 or parts[1] == "hold":
            continue
        held = runs.get(name + "/held")
        if not held:
            continue
        plain = runs[name]
        table.add("time update lock %s %s" % (parts[0], parts[1]), "%.2f" % (ns(plain) / ns(held)),
                  "%s vs %s held" % (fmt_time(ns(plain)), fmt_time(ns(held))),
                  "the lock adds %s" % fmt_time(ns(plain) - ns(held)))
    for name in sorted(runs):
        if name.endswith("/hold"):
            table.add("time update lock hold " + name.split("/")[0], "-", fmt_time(ns(runs[name])),
                      "lockContainerUpdates + unlockContainerUpdates")


def instruction_rows(table, rows):
    for row in rows:
        ok = row["orvane"] <= row["target"]
        table.add("instructions/call " + row["operation"], "%.2f" % (row["orvane"] / row["target"]),
                  "%.0f of %d" % (row["orvane"], row["target"]),
                  ("ok" if ok else "MISSED") + "; stand-in %.0f, libc %.0f" % (row["qeld"], row["other"]))


def enumeration_rows(table, runs):
    base = runs.get("enumerate/laid_out")
    for name in sorted(runs, key=lambda n: (not n.startswith("enumerate/"), n)):
        entry = runs[name]
        if name.startswith("enumerate/") and base:
            table.add("first lookup " + name.split("/", 1)[1], "%.2f" % (ns(entry) / ns(base)),
                      "%s, %d packets" % (fmt_time(ns(entry)), entry.get("packets", 0)),
                      "ratio to the laid-out container's enumeration")
    for name in sorted(runs):
        entry = runs[name]
        if name.startswith("lookup_miss/"):
            table.add("lookup walk " + name.split("/", 1)[1], "-",
                      "%s per lookup, %.1f ns per node" % (fmt_time(ns(entry)), entry.get("ns_per_node", 0) * 1e9),
                      "%d nodes walked, no match" % entry.get("packets", 0))
        elif name.startswith("cold_start/"):
            table.add("cold start sample chassis", "-",
                      "%s, %s per FRU" % (fmt_time(ns(entry)), fmt_time(entry.get("per_fru", 0) * 1e9)),
                      "%d FRUs, first lookup of each" % entry.get("frus", 0))


def memory_rows(table, runs):
    for name in sorted(runs, key=lambda n: (n == "memory/cached_record_ops", n)):
        e = runs[name]
        what = name.split("/", 1)[1]
        if what == "cached_record_ops":
            table.add("heap allocations per cached record call", "-", "%.2f" % e.get("lib_allocs_per_call", 0),
                      "library's own allocations")
            continue
        whole = " (every FRU summed)" if what == "sample_chassis" else ""
        table.add("heap held " + what, "-", "%.0f bytes, %.0f per packet" % (e.get("lib_bytes_held", 0),
                                                                             e.get("bytes_per_packet", 0)),
                  "cached list, %.0f packets%s" % (e.get("packets", 0), whole))
        table.add("heap allocations per enumeration " + what, "-",
                  "%.0f library, %.0f in all" % (e.get("lib_allocs", 0), e.get("all_allocs", 0)),
                  "all: the stand-in's included" + whole)


def main():
    if len(sys.argv) != 2:
        raise SystemExit(__doc__)
    results = sys.argv[1]
    callgrind = []
    path = os.path.join(results, "callgrind.json")
    if os.path.exists(path):
        with open(path) as f:
            callgrind = json.load(f)
    else:
        ERRORS.append("callgrind.json: missing")
    operations = [row["operation"] for row in callgrind] or sorted(
        n.split("/", 1)[1] for n in load_runs(os.path.join(results, "record_ops.json")) if n.startswith("lib/"))

    table = Table()
    instruction_rows(table, callgrind)
    overhead_rows(table, load_runs(os.path.join(results, "record_ops.json")), operations)
    scaling_rows(table, load_runs(os.path.join(results, "scaling.json")))
    file_store_rows(table, load_runs(os.path.join(results, "file_store.json")))
    update_lock_rows(table, load_runs(os.path.join(results, "update_lock.json")))
    enumeration_rows(table, load_runs(os.path.join(results, "enumeration.json")))
    memory_rows(table, load_runs(os.path.join(results, "memory.json")))
    table.show()
    for error in ERRORS:
        print("FAILED " + error)
    return 1 if ERRORS else 0


if __name__ == "__main__":
    sys.exit(main())
