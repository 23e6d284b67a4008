"""Presence and health apart, in the tool's words: a FRU whose image is
damaged is present and unreadable, as `orvane ls` lists it; present()
includes it, unhealthy() gives it, its reads raise its damage; an absent
FRU is told apart; a store this user may not read gives PermissionError."""

import json
import os
import pathlib
import shutil
import subprocess
import sys
import tempfile

import pytest

import orvane
from conftest import damage, run_tool


def test_a_damaged_fru_is_present_and_unreadable_as_the_tool_says(damaged_store):
    listed = {f["name"]: f for f in
              run_tool("ls", "--store", str(damaged_store), "--json", "--read-only", check=False)["frus"]}
    with orvane.Chassis(door=str(damaged_store)) as chassis:
        damaged = chassis["/chassis/cp/ex0/sb0"]
        presence = damaged.probe()
        assert presence.present and presence.health == orvane.UNREADABLE == listed["8:0:0"]["health"]
        assert isinstance(presence.problem, orvane.BadData)
        assert presence.problem.name == listed["8:0:0"]["error"] == "FRU_BAD_DATA"
        assert damaged in chassis.present() and chassis.unhealthy() == [damaged]
        assert [f.name for f in chassis.present()] == list(listed)
        for read in (damaged.man.read, damaged.power_events.read, lambda: damaged.temperatures[0],
                     lambda: damaged.temperatures.instances):
            with pytest.raises(orvane.BadData):
                read()
        # Its neighbours are as sound as before, and an absent FRU is told apart.
        sound = chassis["8:1:0"]
        assert sound.health == orvane.HEALTHY == listed["8:1:0"]["health"] and sound.present
        absent = chassis[4, 12, 0].probe()
        assert absent == orvane.Presence(False, orvane.ABSENT, None) and "4:12:0" not in listed


def test_several_damaged_frus_are_each_listed(store):
    for name in ("k08-00-00", "k01-01-00", "k00-00-00"):
        damage(store, name)
    with orvane.Chassis(door=str(store)) as chassis:
        assert [f.name for f in chassis.unhealthy()] == ["0:0:0", "1:1:0", "8:0:0"]
        assert len(chassis.present()) == 46


AS_NOBODY = """
import json, sys, orvane
seen = {}
try:
    orvane.Chassis(door=sys.argv[1])
except PermissionError as e:
    seen["open"] = [type(e).__name__, e.errno, e.filename]
with orvane.Chassis(door=sys.argv[2], read_only=False) as chassis:
    fru = chassis["8:1:0"]
    seen["probe"] = [fru.present, fru.health, type(fru.probe().problem).__name__]
    for what, call in (("read", fru.man.read), ("write", lambda: chassis["0:0:0"].power_events.append(word=1, byte=1))):
        try:
            call()
        except PermissionError as e:
            seen[what] = [type(e).__name__, e.errno, isinstance(e, orvane.DaemonError)]
print(json.dumps(seen))
"""


@pytest.mark.skipif(os.geteuid() != 0, reason="needs root to run a script as nobody")
def test_a_store_this_user_may_not_read_or_write(pristine_store):
    open_to_all = pathlib.Path(tempfile.mkdtemp(prefix="orvane-nobody-"))  # pytest's own folder is root's alone
    try:
        seen = as_nobody(open_to_all, pristine_store)
    finally:
        shutil.rmtree(open_to_all)
    assert seen["open"] == ["PermissionError", 13, str(open_to_all / "locked")]
    assert seen["probe"] == [True, "unreadable", "ReadDenied"]
    assert seen["read"] == ["ReadDenied", 13, True]
    assert seen["write"] == ["WriteDenied", 13, True]


def as_nobody(tmp_path, pristine_store):
    open_to_all = tmp_path
    open_to_all.chmod(0o755)
    store = open_to_all / "chassis"
    shutil.copytree(pristine_store, store, ignore=shutil.ignore_patterns("*.lock"))
    locked = open_to_all / "locked"
    locked.mkdir(mode=0o700)
    next(store.glob("k08-01-00_*.eeprom")).chmod(0o600)  # one image unreadable; the store not writable
    state = open_to_all / "nobody-state"
    state.mkdir()
    state.chmod(0o1777)  # as the host-wide one: sticky, writable by all
    done = subprocess.run(["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", sys.executable, "-c",
                           AS_NOBODY, str(locked), str(store)], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, ORVANE_STATE_DIR=str(state)))
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)
