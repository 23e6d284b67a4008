#!/usr/bin/env python3
"""Instructions per cached record call, counted by callgrind.

Runs record_ops_callgrind under valgrind --tool=callgrind with collection
switched on only around each operation's loop (one dump per operation), and
sums each dump's self costs by the object that executed them: libOrvane's
own code (with its PLT stubs and inlined helpers), the stand-in (libqeld),
and everything else (libc, libstdc++, the dynamic linker). The driver's own
loop is left out. Prints one line per operation and, with --check, exits 1
when libOrvane misses a target.

usage: callgrind_instructions.py [--driver PATH] [--iterations N] [--json FILE]
                                 [--functions] [--check]
--functions also lists, per operation, libOrvane's functions by their own
instructions per call (inlined code counts in the function it is inlined into).
"""
import argparse
import glob
import json
import os
import subprocess
import sys
import tempfile


def object_group(path):
    name = os.path.basename(path)
    if name.startswith("libOrvane"):
        return "orvane"
    if name.startswith("libqeld"):
        return "qeld"
    if name.startswith("record_ops_callgrind"):
        return "driver"
    return "other"


def costs_by_object(dump_path):
    """The dump's trigger name, its self Ir summed per object group, and
    libOrvane's self Ir per function."""
    totals = {"orvane": 0, "qeld": 0, "driver": 0, "other": 0}
    functions = {}
    trigger = None
    group = "other"
    function = "?"
    skip_next_cost = False
    with open(dump_path) as dump:
        for line in dump:
            if line.startswith("desc: Trigger: Client Request: "):
                trigger = line.split("Client Request: ", 1)[1].strip()
            elif line.startswith("ob="):
                group = object_group(line[3:].strip())
            elif line.startswith("fn="):
                function = line[3:].strip()
            elif line.startswith("calls="):
                skip_next_cost = True  # the next cost line is the callee's inclusive cost
            elif line[:1].isdigit() or line[:1] in "+-*":
                if skip_next_cost:
                    skip_next_cost = False
                    continue
                fields = line.split()
                if len(fields) >= 2:
                    totals[group] += int(fields[1])
                    if group == "orvane":
                        functions[function] = functions.get(function, 0) + int(fields[1])
    return trigger, totals, functions


def run(driver, iterations):
    with tempfile.TemporaryDirectory(prefix="orvane-callgrind-") as work:
        out = os.path.join(work, "callgrind.out")
        command = ["valgrind", "--tool=callgrind", "--collect-atstart=no", "--compress-strings=no",
                   "--compress-pos=no", "--callgrind-out-file=" + out, driver, str(iterations)]
        result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.stderr.write(result.stderr)
            raise SystemExit("the callgrind driver failed")
        targets = {}
        order = []
        for line in result.stdout.splitlines():
            name, _, target = line.split()
            targets[name] = int(target)
            order.append(name)
        measured = {}
        for path in glob.glob(out + ".*"):
            trigger, totals, functions = costs_by_object(path)
            if trigger in targets:
                measured[trigger] = (totals, functions)
    rows = []
    for name in order:
        if name not in measured:
            raise SystemExit("no dump for " + name)
        totals, functions = measured[name]
        rows.append({
            "operation": name,
            "orvane": totals["orvane"] / iterations,
            "qeld": totals["qeld"] / iterations,
            "other": totals["other"] / iterations,
            "target": targets[name],
            "functions": sorted(((f, c / iterations) for f, c in functions.items()), key=lambda fc: -fc[1]),
        })
    return rows


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--driver", default=os.path.join(here, "..", "build-bench", "bench", "record_ops_callgrind"))
    parser.add_argument("--iterations", type=int, default=1000)
    parser.add_argument("--json", help="also write the rows to this file")
    parser.add_argument("--functions", action="store_true", help="list libOrvane's functions per operation")
    parser.add_argument("--check", action="store_true", help="exit 1 when a target is missed")
    args = parser.parse_args()

    rows = run(args.driver, args.iterations)
    print("%-24s %10s %8s %6s %12s %12s" % ("operation", "libOrvane", "target", "", "stand-in", "libc/other"))
    missed = 0
    for row in rows:
        ok = row["orvane"] <= row["target"]
        missed += not ok
        print("%-24s %10.1f %8d %6s %12.1f %12.1f" % (row["operation"], row["orvane"], row["target"],
                                                     "ok" if ok else "MISSED", row["qeld"], row["other"]))
        if args.functions:
            for function, cost in row["functions"]:
                if cost >= 1:
                    print("    %8.1f  %s" % (cost, function[:110]))
    print("instructions per call; %d iterations each; %d target(s) missed" % (args.iterations, missed))
    if args.json:
        with open(args.json, "w") as out:
            json.dump(rows, out, indent=1)
    return 1 if args.check and missed else 0


if __name__ == "__main__":
    sys.exit(main())
