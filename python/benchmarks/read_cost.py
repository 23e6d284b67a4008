#!/usr/bin/env python3
"""What a record read costs from Python, beside one `orvane show --json`
process per FRU, on a sample chassis the tool makes in a scratch folder.

    PYTHONPATH=build/default/python \\
        python3 python/benchmarks/read_cost.py build/default/bin/orvane

The same reads from C++ are bench/file_store_bench's file/getManRec and
file/getPowerEventRecS (the file store, a cached list).
"""

import os
import subprocess
import sys
import tempfile
import time
import timeit

import orvane


def per_call_us(call, number):
    best = min(timeit.repeat(call, number=number, repeat=5))
    return best / number * 1e6


def read_all(fru):
    """Every record of a FRU, as `orvane show` reads them."""
    values = []
    for read in (fru.man.read, fru.installations.read, fru.power_events.read, fru.soft_errors.read,
                 fru.power_summary.read, fru.eco.read):
        try:
            values.append(read())
        except orvane.NotFound:
            values.append(None)
    for instance in fru.temperatures.instances:
        try:
            values.append(fru.temperatures[instance])
        except KeyError:
            values.append(None)
    return values


def main(tool):
    scratch = tempfile.mkdtemp()
    store = os.path.join(scratch, "chassis")
    os.environ["ORVANE_STATE_DIR"] = os.path.join(scratch, "state")
    subprocess.run([tool, "init", "--store", store], check=True, capture_output=True)
    rows = []
    with orvane.Chassis(door=store) as chassis:
        board = chassis["8:1:0"]
        board.man.read()  # the list is cached from here on
        word = board.address.word
        rows.append(("getFRUPath (no daemon call): orvane.fru_path", per_call_us(
            lambda: orvane.fru_path(8, 1, 0), 100000), "us"))
        rows.append(("getManRec, cached: orvane._orvane.read_record", per_call_us(
            lambda: orvane._orvane.read_record(word, "ManR"), 20000), "us"))
        rows.append(("getManRec, cached: fru.man.read()", per_call_us(board.man.read, 20000), "us"))
        rows.append(("getPowerEventRecS, cached: fru.power_events.read()",
                     per_call_us(board.power_events.read, 20000), "us"))
        rows.append(("getPowerSummaryRec, cached: fru.power_summary.read()",
                     per_call_us(board.power_summary.read, 20000), "us"))
        present = chassis.present()
        start = time.perf_counter()
        for fru in present:
            fru.refresh()
            read_all(fru)
        rows.append(("whole chassis, %d FRUs, lists built anew" % len(present),
                     (time.perf_counter() - start) * 1e3, "ms"))
        rows.append(("whole chassis, %d FRUs, cached" % len(present), min(timeit.repeat(
            lambda: [read_all(fru) for fru in present], number=1, repeat=5)) * 1e3, "ms"))
        names = [fru.name for fru in present]
    start = time.perf_counter()
    for name in names:
        subprocess.run([tool, "show", name, "--store", store, "--json", "--read-only"], check=True,
                       capture_output=True)
    whole = time.perf_counter() - start
    rows.append(("orvane show --json, one process per FRU", whole / len(names) * 1e6, "us"))
    rows.append(("whole chassis, orvane show --json per FRU", whole * 1e3, "ms"))
    for what, value, unit in rows:
        print("%-60s %10.2f %s" % (what, value, unit))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "orvane")
