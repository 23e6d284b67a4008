"""A FRU's migration journals as the library keeps them (a planted journal
that fails its checks is listed pending, then set aside as damaged by the
next listing with maintenance), and the mark of a read-only listing that
found another process's maintenance in progress."""

import os
import subprocess
import sys

import orvane
from conftest import daemon_folder_name

HOLDER = """
import fcntl, os, sys, time
fd = os.open(sys.argv[1], os.O_RDWR)
fcntl.lockf(fd, fcntl.LOCK_EX, 1, int(sys.argv[2]))
print("held", flush=True)
time.sleep(60)
"""


def daemon_folder(state_folder, store):
    return state_folder / daemon_folder_name(store)


def test_a_damaged_journal_is_listed_pending_then_set_aside(maintained, store, state_folder):
    fru = maintained["8:1:0"]
    fru.power_events.append(word=1, byte=1)  # the FRU's folder is made with its first lock
    assert fru.journals == ()
    planted = daemon_folder(state_folder, store) / ("%08X.journal" % fru.address.word)
    planted.write_bytes(b"not a journal" * 8)
    assert fru.journals == (orvane.Journal(str(planted), "pending"),)
    fru.refresh()
    fru.man.read()
    (journal,) = fru.journals
    assert journal.state == "damaged" and journal.path.startswith(str(planted) + ".damaged")
    assert maintained["8:0:0"].journals == ()


def test_a_read_only_listing_beside_a_held_maintenance_lock_is_marked(chassis, store, state_folder):
    fru = chassis["8:0:0"]
    fru.man.read()  # makes the lock file
    assert not fru.maintenance_in_progress
    locks = daemon_folder(state_folder, store) / "locks"
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(locks), str(2 * fru.address.word + 1)],
                              stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        fru.refresh()
        assert fru.man.read() == chassis["8:0:0"].man.read()  # listed as it stands
        assert fru.maintenance_in_progress and not chassis["8:1:0"].maintenance_in_progress
    finally:
        holder.kill()
        holder.wait()
        holder.stdout.close()
    fru.refresh()
    fru.man.read()
    assert not fru.maintenance_in_progress


def test_a_write_refused_beside_a_pending_journal_is_journal_pending():
    refused = orvane.error_for(-18, "power events of 8:1:0")
    assert isinstance(refused, orvane.JournalPending) and refused.code == -18
    assert refused.name == "FRU_JOURNAL_PENDING" and refused.filename is None
