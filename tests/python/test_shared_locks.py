"""Scripts and the tool writing one store at once, each spelling the store
its own way (through a symlink, a relative path with a trailing slash, the
tool's absolute path), all with the one state folder of the environment:
they share the library's update locks, so every append of every writer
lands, and the library keeps one folder for the store whatever the
spelling."""

import os
import subprocess
import sys

from conftest import TOOL, daemon_folder_name, run_tool

SCRIPT = """
import sys, orvane
with orvane.Chassis(door=sys.argv[1], read_only=False) as chassis:
    ring = chassis["8:1:0"].power_events
    for i in range(int(sys.argv[2])):
        ring.append(word=int(sys.argv[3], 0) + i, byte=9)
"""
APPENDS = 12  # per script; the ring holds 50, of which the sample uses a few


def power_event_words(store):
    return [e["eventWord"] for e in
            run_tool("show", "8:1:0", "--store", str(store), "--json")["records"]["Power_EventsR"]["entries"]]


def daemon_folders(state_folder):
    return {p.name for p in state_folder.iterdir() if p.name.startswith(("daemon-", "door-"))}


def test_scripts_by_other_spellings_and_the_tool_share_the_locks(store, state_folder):
    link = store.parent / "link"
    link.symlink_to(store)
    folders_before = daemon_folders(state_folder)
    before = power_event_words(store)
    scripts = [subprocess.Popen([sys.executable, "-c", SCRIPT, door, str(APPENDS), hex(base)], cwd=store.parent)
               for door, base in ((str(link), 0x50000000), ("chassis/", 0x51000000))]
    tools = [subprocess.Popen([TOOL, "add", "8:1:0", "power-event", "--word", str(0x60000000 + i), "--byte", "3",
                               "--store", str(store)], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
             for i in range(APPENDS)]
    assert all(s.wait(timeout=120) == 0 for s in scripts) and all(t.wait(timeout=120) == 0 for t in tools)
    written = sorted(power_event_words(store)[len(before):])
    expected = sorted([0x50000000 + i for i in range(APPENDS)] + [0x51000000 + i for i in range(APPENDS)] +
                      [0x60000000 + i for i in range(APPENDS)])
    assert written == expected, "%d of %d appends lost" % (len(set(expected) - set(written)), len(expected))
    assert daemon_folders(state_folder) - folders_before == {daemon_folder_name(store)}
    assert not (store / ".orvane-state").exists()
