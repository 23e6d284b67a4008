#!/usr/bin/env python3
"""What a record read costs from Python beside the same read from C++, on
one sample chassis the tool makes in a scratch folder, in one run; then
reads from several threads, and one `orvane show --json` process per FRU.

    PYTHONPATH=build/default/python python3 python/benchmarks/read_cost.py \\
        build/default/bin/orvane build/default/python/orvane_read_cost_cpp

The C++ side (read_cost_cpp.cpp) reads the same FRU of the same store;
each figure is the best of five repetitions, and the two sides are run
twice, alternately, so that a change of the machine's load reaches both.
"""

import concurrent.futures
import os
import subprocess
import sys
import tempfile
import time
import timeit

import orvane

BOARD = (8, 1, 0)
CALLS = 20000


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
    values.extend(fru.temperatures.values())
    return values


def python_reads(board):
    return {
        "getFRUPath": per_call_us(lambda: orvane.fru_path(*BOARD), CALLS),
        "getManRec": per_call_us(board.man.read, CALLS),
        "getPowerEventRecS": per_call_us(board.power_events.read, CALLS),
        "getPowerSummaryRec": per_call_us(board.power_summary.read, CALLS),
    }


def cpp_reads(program, store):
    done = subprocess.run([program, *map(str, BOARD), str(CALLS)], check=True, capture_output=True, text=True,
                          env=dict(os.environ, QELD_DOOR=store))
    return {name: float(us) for name, us in (line.split() for line in done.stdout.splitlines())}


def thread_throughput(frus, threads, seconds=1.0):
    """Reads per second of `threads` threads reading man records at once."""
    def reader(offset):
        count, deadline = 0, time.perf_counter() + seconds
        while time.perf_counter() < deadline:
            for fru in frus[offset:] + frus[:offset]:
                fru.man.read()
                count += 1
        return count
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        return sum(pool.map(reader, range(threads))) / seconds


def main(tool, cpp):
    scratch = tempfile.mkdtemp()
    store = os.path.join(scratch, "chassis")
    os.environ["ORVANE_STATE_DIR"] = os.path.join(scratch, "state")
    subprocess.run([tool, "init", "--store", store], check=True, capture_output=True)
    with orvane.Chassis(door=store) as chassis:
        board = chassis[BOARD]
        board.man.read()  # the list is cached from here on
        best_py, best_cpp = {}, {}
        for _ in range(2):
            for best, measured in ((best_py, python_reads(board)), (best_cpp, cpp_reads(cpp, store))):
                for name, us in measured.items():
                    best[name] = min(us, best.get(name, us))
        print("%-22s %10s %10s %10s" % ("read (cached)", "Python us", "C++ us", "ratio"))
        for name in best_py:
            print("%-22s %10.2f %10.2f %9.1fx" % (name, best_py[name], best_cpp[name], best_py[name] / best_cpp[name]))
        present = chassis.present()
        healthy = [fru for fru in present if fru.health == orvane.HEALTHY]
        one = thread_throughput(healthy, 1)
        for threads in (2, 4, 8):
            print("%d threads: %.2fx one thread's reads per second (%.0f)" % (
                threads, thread_throughput(healthy, threads) / one, one))
        start = time.perf_counter()
        for fru in present:
            fru.refresh()
            read_all(fru)
        print("whole chassis, %d FRUs, lists built anew: %.1f ms" % (len(present), (time.perf_counter() - start) * 1e3))
        print("whole chassis, %d FRUs, cached: %.1f ms" % (len(present), min(timeit.repeat(
            lambda: [read_all(fru) for fru in present], number=1, repeat=5)) * 1e3))
        names = [fru.name for fru in present]
    start = time.perf_counter()
    for name in names:
        subprocess.run([tool, "show", name, "--store", store, "--json", "--read-only"], check=True,
                       capture_output=True)
    whole = time.perf_counter() - start
    print("orvane show --json, one process per FRU: %.1f ms each, %.0f ms the chassis" % (
        whole / len(names) * 1e3, whole * 1e3))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "orvane", sys.argv[2] if len(sys.argv) > 2 else "orvane_read_cost_cpp")
