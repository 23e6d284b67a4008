"""A script and the tool writing one store at once, each spelling the
store its own way and neither naming a state folder: they share the
store's update locks, so every append of both lands."""

import os
import subprocess
import sys

from conftest import TOOL, run_tool

SCRIPT = """
import sys, orvane
with orvane.Chassis(door=sys.argv[1], read_only=False) as chassis:
    ring = chassis["8:1:0"].power_events
    with chassis["8:1:0"].update_lock():
        pass
    for i in range(int(sys.argv[2])):
        ring.append(word=0x50000000 + i, byte=9)
"""


def test_script_and_tool_append_at_once(store, monkeypatch):
    monkeypatch.delenv("ORVANE_STATE_DIR")
    before = len(run_tool("show", "8:1:0", "--store", str(store), "--json")["records"]["Power_EventsR"]["entries"])
    spelled = os.path.relpath(store, store.parent) + "/"  # "chassis/", from the store's parent
    subprocess.run([sys.executable, "-c", SCRIPT, spelled, "0"], cwd=store.parent, check=True)
    # The script's locks are the tool's: in the store, under the door as the tool spells it.
    door_folder = "door-" + str(store).replace("/", "%2F")
    assert [d.name for d in (store / ".orvane-state").iterdir()] == [door_folder]
    script = subprocess.Popen([sys.executable, "-c", SCRIPT, spelled, "24"], cwd=store.parent)
    tools = [subprocess.Popen([TOOL, "add", "8:1:0", "power-event", "--word", str(0x60000000 + i), "--byte", "3",
                               "--store", str(store)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for i in range(12)]
    assert script.wait(timeout=120) == 0 and all(t.wait(timeout=120) == 0 for t in tools)
    entries = run_tool("show", "8:1:0", "--store", str(store), "--json")["records"]["Power_EventsR"]["entries"]
    words = sorted(e["eventWord"] for e in entries[before:])
    assert words == sorted([0x50000000 + i for i in range(24)] + [0x60000000 + i for i in range(12)])
    assert not (store.parent / "state").exists()  # the store's own state folder served both
