"""The package's type hints: stubtest finds the stubs true to the package,
mypy --strict accepts the docs' examples, and it catches what a typo in a
script would get wrong (the records are typed through rings and
accessors, not Any)."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

import orvane

PACKAGE_DIR = pathlib.Path(orvane.__file__).parent
DOCS = pathlib.Path(__file__).resolve().parents[2] / "docs" / "python.md"
ALLOWLIST = pathlib.Path(__file__).with_name("stubtest_allowlist.txt")

pytest.importorskip("mypy", reason="Debian's python3-mypy (.ci/install-deps.sh --test)")


def mypy(*args, cwd):
    env = dict(os.environ, MYPYPATH=str(PACKAGE_DIR.parent))
    return subprocess.run([sys.executable, "-m", *args], capture_output=True, text=True, timeout=300, cwd=cwd,
                          env=env)


def test_the_stubs_match_the_package(tmp_path):
    done = mypy("mypy.stubtest", "orvane", "--allowlist", str(ALLOWLIST), cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


def docs_examples():
    return re.findall(r"```python\n(.*?)```", DOCS.read_text(), re.S)


def test_the_docs_examples_pass_mypy_strict(tmp_path):
    examples = docs_examples()
    assert len(examples) >= 3
    for n, example in enumerate(examples):
        (tmp_path / ("example%d.py" % n)).write_text(example)
    done = mypy("mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), *sorted(
        p.name for p in tmp_path.glob("example*.py")), cwd=tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr


MISTAKES = '''
import pathlib
import orvane

with orvane.Chassis(pathlib.Path("chassis")) as chassis:    # a PathLike door: fine
    fru = chassis["8:1:0"]
    fru.man.read().manWrod                                   # error: manWrod
    fru.power_events[0].eventWrod                            # error: eventWrod
    fru.power_events.read()[0].manWord                       # error: a PowerEvent has no manWord
    appended = fru.power_events.append(word=1, byte=2)
    appended.dropped.eventByte                               # error: dropped may be None
    fru.power_summary.set(word1=1).eventWord                 # error: a PowerSummary has no eventWord
    fru.temperatures[1].historyWrod                          # error: historyWrod
    for other in chassis.unhealthy():
        other.probe().problem.code                           # error: problem may be None
    chassis.get("8:0:0").path                                # error: get may give None
    orvane.Chassis(door=5)                                   # error: not a door
'''


def test_mypy_catches_a_scripts_mistakes(tmp_path):
    (tmp_path / "mistakes.py").write_text(MISTAKES)
    done = mypy("mypy", "--strict", "--cache-dir", str(tmp_path / "cache"), "mistakes.py", cwd=tmp_path)
    flagged = {int(line.split(":")[1]) for line in done.stdout.splitlines() if ": error:" in line}
    expected = {n for n, line in enumerate(MISTAKES.splitlines(), 1) if "# error:" in line}
    assert flagged == expected, done.stdout
