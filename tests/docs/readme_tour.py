#!/usr/bin/env python3
"""The README's tour of orvane, run for real.

Between the markers <!-- tour begin --> and <!-- tour end --> the README
holds indented shell lines ("    $ orvane ls 2>&1 | head -4"), each followed by
what it prints (standard output and error, as a terminal shows them). This
script runs every line in order with bash, in a fresh folder whose path is
shown as /tmp/tour, with the built tool as `orvane`, and either checks that
the README shows exactly that (--check, the test) or writes it in (--write):

    python3 tests/docs/readme_tour.py --write README.md --orvane build/default/bin/orvane
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile

BEGIN, END = "<!-- tour begin -->", "<!-- tour end -->"
PROMPT = "    $ "
SHOWN_FOLDER = "/tmp/tour"


def split(readme):
    start, end = readme.index(BEGIN) + len(BEGIN), readme.index(END)
    return readme[:start], readme[start:end], readme[end:]


def commands(tour):
    return [line[len(PROMPT):] for line in tour.splitlines() if line.startswith(PROMPT)]


def run(lines, orvane):
    folder = tempfile.mkdtemp(prefix="orvane-tour-")
    try:
        bin_dir = os.path.join(folder, ".bin")
        os.mkdir(bin_dir)
        os.symlink(os.path.abspath(orvane), os.path.join(bin_dir, "orvane"))
        env = {k: v for k, v in os.environ.items() if not k.startswith(("ORVANE_", "QELD_"))}
        env["PATH"] = bin_dir + os.pathsep + env.get("PATH", "/usr/bin:/bin")
        blocks = []
        for line in lines:
            done = subprocess.run(["bash", "-c", "{ " + line + "; } 2>&1"], cwd=folder, env=env, capture_output=True,
                                  text=True)
            shown = done.stdout.replace(os.path.realpath(folder), SHOWN_FOLDER).replace(folder, SHOWN_FOLDER)
            blocks.append(PROMPT + line + "\n" + "".join("    " + out + "\n" for out in shown.splitlines()))
        return "\n" + "\n".join(blocks) + "\n"
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser()
    mode = parser.add_mutually_exclusive_group(required=True)
    mode.add_argument("--check", metavar="README")
    mode.add_argument("--write", metavar="README")
    parser.add_argument("--orvane", required=True)
    args = parser.parse_args()
    path = args.check or args.write
    with open(path) as f:
        readme = f.read()
    head, tour, tail = split(readme)
    printed = run(commands(tour), args.orvane)
    if args.write:
        with open(path, "w") as f:
            f.write(head + printed + tail)
        return 0
    if printed == tour:
        return 0
    import difflib
    sys.stdout.writelines(difflib.unified_diff(tour.splitlines(True), printed.splitlines(True), "README", "orvane"))
    print("the README's tour differs from what orvane prints; regenerate it with:\n  python3 " + sys.argv[0] +
          " --write " + path + " --orvane " + args.orvane)
    return 1


if __name__ == "__main__":
    sys.exit(main())
