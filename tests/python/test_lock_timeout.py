"""Waits with a timeout: a writer beside a process that holds the FRU's
update lock waits at most its timeout, then raises LockTimeout (a
TimeoutError) with nothing written; a holder that lets go in time lets the
write through; Ctrl-C ends the wait with KeyboardInterrupt at once, and
nothing is written then either."""

import os
import signal
import subprocess
import sys
import time

import pytest

import orvane
from conftest import images

HOLDER = """
import sys, time, orvane
with orvane.Chassis(door=sys.argv[1], read_only=False) as chassis:
    with chassis["8:1:0"].update_lock():
        print("held", flush=True)
        time.sleep(float(sys.argv[2]))
"""

WAITER = """
import sys, time, orvane
with orvane.Chassis(door=sys.argv[1], read_only=False) as chassis:
    ring = chassis["8:1:0"].power_events
    print("waiting", flush=True)
    try:
        ring.append(word=7, byte=7, timeout=30)
    except KeyboardInterrupt:
        print("interrupted %.3f" % time.monotonic(), flush=True)
"""


@pytest.fixture
def held(store):
    """8:1:0's update lock held by another process for 20 s."""
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(store), "20"], stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        yield holder
    finally:
        holder.kill()
        holder.wait()
        holder.stdout.close()


WRITES = [
    ("append", lambda fru, t: fru.power_events.append(word=1, byte=1, timeout=t)),
    ("replace_last", lambda fru, t: fru.power_events.replace_last(byte=9, timeout=t)),
    ("set", lambda fru, t: fru.power_summary.set(word1=1, timeout=t)),
    ("temperatures.set", lambda fru, t: fru.temperatures.set(1, word=1, timeout=t)),
    ("update_lock", lambda fru, t: fru.update_lock(timeout=t).__enter__()),
]


@pytest.mark.parametrize("write", [w for _, w in WRITES], ids=[n for n, _ in WRITES])
@pytest.mark.parametrize("timeout", [0, 0.3])
def test_a_writer_beside_a_held_lock_times_out_and_writes_nothing(held, store, write, timeout):
    before = images(store)
    with orvane.Chassis(door=str(store), read_only=False) as chassis:
        start = time.monotonic()
        with pytest.raises(orvane.LockTimeout) as waited:
            write(chassis["8:1:0"], timeout)
        elapsed = time.monotonic() - start
    assert timeout <= elapsed < timeout + 2, elapsed
    assert isinstance(waited.value, TimeoutError) and waited.value.code == -17
    assert "nothing was written" in str(waited.value) and str(waited.value).startswith("writing") or \
        str(waited.value).startswith("taking the update lock")
    assert images(store) == before


def test_a_holder_that_lets_go_in_time_lets_the_write_through(store):
    holder = subprocess.Popen([sys.executable, "-c", HOLDER, str(store), "0.5"], stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        with orvane.Chassis(door=str(store), read_only=False) as chassis:
            start = time.monotonic()
            written, _ = chassis["8:1:0"].power_events.append(word=0x77, byte=7, timeout=10)
            assert time.monotonic() - start > 0.2 and chassis["8:1:0"].power_events[-1] == written
    finally:
        holder.wait(timeout=30)
        holder.stdout.close()


TRIALS = 5


def test_ctrl_c_ends_the_wait_at_once_with_nothing_written(held, store):
    before = images(store)
    latencies = sorted(interrupt_a_waiter(store) for _ in range(TRIALS))
    # Within 100 ms as a rule; a loaded machine may hold one trial back.
    assert latencies[TRIALS // 2] < 0.1 and latencies[-1] < 1, "seconds from SIGINT to KeyboardInterrupt: %s" % (
        latencies,)
    assert images(store) == before


def interrupt_a_waiter(store):
    """Seconds from SIGINT to the KeyboardInterrupt of a writer waiting."""
    waiter = subprocess.Popen([sys.executable, "-c", WAITER, str(store)], stdout=subprocess.PIPE, text=True)
    try:
        assert waiter.stdout.readline() == "waiting\n"
        time.sleep(0.3)  # well into the wait
        sent = time.monotonic()
        waiter.send_signal(signal.SIGINT)
        line = waiter.stdout.readline()
        assert waiter.wait(timeout=30) == 0
    finally:
        waiter.kill()
        waiter.stdout.close()
    assert line.startswith("interrupted"), line
    return float(line.split()[1]) - sent


@pytest.mark.parametrize("timeout,error", [(-1, OverflowError), (float("nan"), OverflowError),
                                           (1e12, OverflowError), ("1", TypeError), (True, TypeError)])
def test_timeouts_refused(writable, timeout, error):
    with pytest.raises(error):
        writable["8:1:0"].power_events.append(word=1, byte=1, timeout=timeout)
