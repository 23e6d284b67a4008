"""A Chassis checks its door at open: nothing there is FileNotFoundError
(a typo, QELD_DOOR unset), a door kept as an absolute path reads the same
after os.chdir, any os.PathLike spelling opens it."""

import os
import pathlib
import subprocess
import sys

import pytest

import orvane


@pytest.mark.parametrize("door", ["/typo", "no-such-store", b"/typo/too"])
def test_a_missing_door(door):
    with pytest.raises(FileNotFoundError) as missing:
        orvane.Chassis(door=door)
    assert missing.value.filename == os.path.abspath(os.fsdecode(door))


def test_a_door_with_a_nul_character(store):
    with pytest.raises(ValueError):
        orvane.Chassis(door=str(store) + "\0")
    with pytest.raises(TypeError):
        orvane.Chassis(door=5)


def test_qeld_door_unset_names_the_client_librarys_own_door(store):
    env = {k: v for k, v in os.environ.items() if k != "QELD_DOOR"}
    script = "import orvane\ntry:\n    orvane.Chassis()\nexcept FileNotFoundError as e:\n    print(e.filename)\n"
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60, env=env)
    assert done.returncode == 0 and done.stdout.strip().startswith("/"), done.stderr
    done = subprocess.run([sys.executable, "-c", "import orvane; print(orvane.Chassis().door)"], capture_output=True,
                          text=True, timeout=60, env=dict(env, QELD_DOOR=str(store)))
    assert done.stdout.strip() == str(store), done.stderr


def test_a_relative_door_is_kept_absolute(store, monkeypatch):
    monkeypatch.chdir(store.parent)
    for door in ("chassis", pathlib.Path("chassis/"), "./chassis/../chassis"):
        with orvane.Chassis(door=door) as chassis:
            assert chassis.door == str(store)
            present = len(chassis.present())
            os.chdir("/")
            assert len(chassis.present()) == present == 46
            assert chassis["8:1:0"].man.read().manWord >= 0
            os.chdir(store.parent)
