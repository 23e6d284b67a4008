"""A writer that cannot take its FRU's update lock writes nothing and says
why: LockUnavailable (a PermissionError too) naming the lock file or
folder and the system's error. Each case runs in a process of its own,
since a process reads its state folder once."""

import errno
import json
import os
import subprocess
import sys

import pytest

from conftest import daemon_folder_name, images

SCRIPT = """
import json, sys, orvane
refusals = []
with orvane.Chassis(door=sys.argv[1], read_only=False) as chassis:
    fru = chassis["8:1:0"]
    before = fru.power_events.read()
    for write in (lambda: fru.power_events.append(word=1, byte=2), lambda: fru.power_summary.set(word1=5),
                  lambda: fru.update_lock().__enter__()):
        try:
            write()
            refusals.append(None)
        except orvane.LockUnavailable as e:
            refusals.append([isinstance(e, PermissionError), e.code, e.name, e.lock, e.filename, e.errno, str(e)])
    assert fru.power_events.read() == before
print(json.dumps(refusals))
"""


def plain_file(state):
    state.write_text("not a folder")
    return str(state), errno.ENOTDIR


def lock_file_a_folder(state, store):
    locks = state / daemon_folder_name(store) / "locks"
    locks.mkdir(parents=True)
    for folder in (state, locks.parent):
        folder.chmod(0o1777)
    return str(locks), None


@pytest.mark.parametrize("plant", [plain_file, lock_file_a_folder])
def test_a_write_without_its_lock_raises_naming_file_and_error(plant, store, tmp_path):
    state = tmp_path / "refused-state"
    failing, error = plant(state) if plant is plain_file else plant(state, store)
    stored = images(store)
    done = subprocess.run([sys.executable, "-c", SCRIPT, str(store)], capture_output=True, text=True, timeout=60,
                          env=dict(os.environ, ORVANE_STATE_DIR=str(state)))
    assert done.returncode == 0, done.stderr
    refusals = json.loads(done.stdout)
    assert len(refusals) == 3 and None not in refusals, refusals
    for is_permission, code, name, lock, filename, err, message in refusals:
        assert (is_permission, code, name, lock) == (True, -12, "FRU_BAD_PERMISSION", "update")
        assert filename.startswith(failing) and err != 0 and (error is None or err == error)
        assert filename in message and os.strerror(err) in message and "nothing was written" in message
    assert images(store) == stored
