#!/usr/bin/env python3
"""docs/python.md's tour of `import orvane`, run for real.

Between the markers <!-- python tour begin --> and <!-- python tour end -->
the doc holds scripts (a ```python block, named by the last `NAME.py` the
text before it mentions) and indented shell lines ("    $ python3 sweep.py
| head -4"), each followed by what it prints (standard output and error).
This runs them in order in a fresh folder shown as /tmp/tour: each script is
written there when the tour reaches it, each line is run with bash, with
the built tool as `orvane`, the Python the package is built for as
`python3`, the package on PYTHONPATH, and QELD_DOOR and ORVANE_STATE_DIR
naming the tour's chassis and state folder (as its export line says). It
either checks that the doc shows exactly that (--check, the test) or
writes it in (--write):

    python3 tests/docs/python_tour.py --write docs/python.md \\
        --orvane build/default/bin/orvane --package build/default/python
"""
import argparse
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

BEGIN, END = "<!-- python tour begin -->", "<!-- python tour end -->"
PROMPT = "    $ "
SHOWN_FOLDER = "/tmp/tour"


def tour_environment(folder, orvane, package):
    bin_dir = os.path.join(folder, ".bin")
    os.mkdir(bin_dir)
    os.symlink(os.path.abspath(orvane), os.path.join(bin_dir, "orvane"))
    env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVANE_", "QELD_", "PYTHON"))}
    # A sanitizer build preloads its runtime into the interpreter, which
    # loads the sanitized module; the tour's other programs (dd) go without.
    preload = env.pop("LD_PRELOAD", None)
    python3 = os.path.join(bin_dir, "python3")
    if preload:
        with open(python3, "w") as wrapper:
            wrapper.write('#!/bin/sh\nLD_PRELOAD="%s" exec "%s" "$@"\n' % (preload, sys.executable))
        os.chmod(python3, 0o755)
    else:
        os.symlink(sys.executable, python3)
    env.update(PATH=bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin"), PYTHONPATH=os.path.abspath(package),
               PYTHONDONTWRITEBYTECODE="1", QELD_DOOR=os.path.join(folder, "chassis"),
               ORVANE_STATE_DIR=os.path.join(folder, "state"))
    return env


def replay(tour, folder, env):
    """The tour with every shell line's output as it is printed now."""
    lines, out, said, i = tour.split("\n"), [], "", 0
    while i < len(lines):
        line = lines[i]
        if line.startswith("```python"):
            end = lines.index("```", i + 1)
            name = re.findall(r"`([\w-]+\.py)`", said)[-1]
            with open(os.path.join(folder, name), "w") as script:
                script.write("\n".join(lines[i + 1:end]) + "\n")
            out.extend(lines[i:end + 1])
            i, said = end + 1, ""
            continue
        if line.startswith(PROMPT):
            done = subprocess.run(["bash", "-c", "{ " + line[len(PROMPT):] + "; } 2>&1"], cwd=folder, env=env,
                                  capture_output=True, text=True, timeout=300)
            shown = done.stdout.replace(os.path.realpath(folder), SHOWN_FOLDER).replace(folder, SHOWN_FOLDER)
            out.append(line)
            out.extend("    " + printed if printed else "" for printed in shown.splitlines())
            i += 1
            while i < len(lines) and lines[i].startswith("    ") and not lines[i].startswith(PROMPT):
                i += 1  # what the doc showed before
            continue
        said += line + "\n"
        out.append(line)
        i += 1
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser()
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", metavar="DOC")
    mode.add_argument("--write", metavar="DOC")
    parser.add_argument("--orvane", required=True)
    parser.add_argument("--package", required=True, help="the folder holding the built package orvane")
    args = parser.parse_args()
    path = args.check or args.write
    with open(path) as f:
        doc = f.read()
    start, end = doc.index(BEGIN) + len(BEGIN), doc.index(END)
    tour = doc[start:end]
    folder = tempfile.mkdtemp(prefix="orvane-python-tour-")
    try:
        printed = replay(tour, folder, tour_environment(folder, args.orvane, args.package))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    if args.write:
        with open(path, "w") as f:
            f.write(doc[:start] + printed + doc[end:])
        return 0
    if printed == tour:
        return 0
    sys.stdout.writelines(difflib.unified_diff(tour.splitlines(True), printed.splitlines(True), "docs", "run"))
    print("the Python tour differs from what the scripts print; regenerate it with:\n  python3 " + sys.argv[0] +
          " --write " + path + " --orvane " + args.orvane + " --package " + args.package)
    return 1


if __name__ == "__main__":
    sys.exit(main())
