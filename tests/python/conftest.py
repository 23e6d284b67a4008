"""Shared fixtures of the orvane package's tests.

Each test gets a sample chassis made by the tool (`orvane init`) in a
folder of its own; the library's state folder is one temporary folder for
the session, named in the environment before the library first reads it
(once per process), so that the tests' own process and every tool they run
share its locks. The tool is run on the same store for what the package's
reads must equal. The tool's path comes from $ORVANE_TOOL (CTest sets it).
"""

import json
import os
import pathlib
import shutil
import subprocess

import pytest

import orvane

TOOL = os.environ.get("ORVANE_TOOL", "orvane")
#: Set by CTest in the sanitizer builds, whose allocators make resident
#: memory no measure of a leak.
SANITIZED = os.environ.get("ORVANE_SANITIZER", "") != ""


def daemon_folder_name(door):
    """The name of a door's folder in the state folder: "door-key-" and a
    64-bit FNV-1a digest of the door's canonical path, hex."""
    digest = 14695981039346656037
    for byte in os.path.realpath(door).encode():
        digest = ((digest ^ byte) * 1099511628211) % (1 << 64)
    return "door-key-%016x" % digest


def run_tool(*args, check=True):
    """The tool's standard output, parsed when it is JSON."""
    done = subprocess.run([TOOL, *args], capture_output=True, text=True, timeout=60)
    if check and done.returncode != 0:
        raise AssertionError("orvane %s: exit %d: %s" % (" ".join(args), done.returncode, done.stderr))
    return json.loads(done.stdout) if "--json" in args else done.stdout


@pytest.fixture(scope="session")
def pristine_store(tmp_path_factory):
    """A sample chassis as `orvane init` makes it; never opened by a test."""
    store = tmp_path_factory.mktemp("pristine") / "chassis"
    run_tool("init", "--store", str(store))
    return store


@pytest.fixture(scope="session", autouse=True)
def state_folder(tmp_path_factory):
    """The state folder of the library and the tool for the whole session."""
    folder = tmp_path_factory.mktemp("state")
    os.environ["ORVANE_STATE_DIR"] = str(folder)
    return folder


@pytest.fixture
def store(pristine_store, tmp_path):
    """A copy of the sample chassis for one test."""
    copy = tmp_path / "chassis"
    shutil.copytree(pristine_store, copy, ignore=shutil.ignore_patterns("*.lock"))
    return copy


def images(store: pathlib.Path):
    """Every EEPROM image of a store, by file name."""
    return {p.name: p.read_bytes() for p in sorted(store.glob("*.eeprom"))}


@pytest.fixture
def chassis(store):
    """The copy opened read-only."""
    with orvane.Chassis(door=str(store)) as opened:
        yield opened


@pytest.fixture
def writable(store):
    """The copy opened for writes, nothing laid out but what is written."""
    with orvane.Chassis(door=str(store), read_only=False) as opened:
        yield opened


@pytest.fixture
def maintained(store):
    """The copy opened for writes, each FRU laid out on its first use."""
    with orvane.Chassis(door=str(store), read_only=False, maintain=True) as opened:
        yield opened


def damage(store, name="k08-00-00"):
    """Overwrites one byte of a FRU's image (8:0:0's by default) inside its
    first section: `orvane ls` then lists it present and unreadable."""
    image = next(store.glob(name + "_*.eeprom"))
    with open(image, "r+b") as damaged:  # printf '\377' | dd of=IMAGE bs=1 seek=200 conv=notrunc
        damaged.seek(200)
        damaged.write(b"\xff")


@pytest.fixture
def damaged_store(store):
    """The copy with 8:0:0's image damaged."""
    damage(store)
    return store
