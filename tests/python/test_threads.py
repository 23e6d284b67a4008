"""Threads: readers at once see what one reader sees; appends and guarded
read-modify-writes from several threads all land. A reader that kept the
GIL through a library call, or a waiter for the update lock that kept it,
would stall the others: the runs below would then take the time limit."""

import concurrent.futures
import threading

import orvane

THREADS = 8


def everything(fru):
    """All records of a FRU as plain values; failures by their code."""
    def attempt(read):
        try:
            return read()
        except orvane.Error as e:
            return e.code
    return (attempt(fru.man.read), attempt(fru.installations.read), attempt(fru.power_events.read),
            attempt(fru.soft_errors.read), attempt(fru.power_summary.read),
            tuple(attempt(lambda i=i: fru.temperatures[i]) for i in fru.temperatures.layout_instances),
            attempt(fru.eco.read), fru.present)


def test_readers_at_once(damaged_store):
    with orvane.Chassis(door=str(damaged_store)) as chassis:
        readers_at_once(chassis)


def readers_at_once(chassis):
    frus = chassis.present()
    assert chassis["8:0:0"] in frus  # damaged: its failures must be the same from every thread
    alone = [everything(fru) for fru in frus]
    start = threading.Barrier(THREADS)

    def sweep(offset):
        start.wait()
        order = frus[offset:] + frus[:offset]  # each thread starts elsewhere
        return {fru.name: everything(fru) for fru in order for _ in range(3)}

    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        seen = list(pool.map(sweep, range(0, THREADS * 5, 5)))
    for result in seen:
        assert [result[fru.name] for fru in frus] == alone


def test_appends_from_threads_all_land(writable):
    fru = writable["8:1:0"]
    ring = fru.power_events
    start_count = len(ring)
    per_thread = (ring.capacity - start_count) // 4
    barrier = threading.Barrier(4)

    def append(t):
        barrier.wait()
        for i in range(per_thread):
            ring.append(word=t << 16 | i, byte=t)

    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        list(pool.map(append, range(4)))
    words = {e.eventWord for e in ring.read()[start_count:]}
    assert words == {t << 16 | i for t in range(4) for i in range(per_thread)}


def test_guarded_increments_from_threads(writable):
    fru = writable["8:1:0"]
    start = fru.power_summary.read().summaryWord1
    barrier = threading.Barrier(THREADS)

    def increment(_):
        barrier.wait()
        for _ in range(10):
            with fru.update_lock():  # read-modify-write, not split by another writer
                value = fru.power_summary.read().summaryWord1
                fru.power_summary.set(word1=value + 1)

    with concurrent.futures.ThreadPoolExecutor(THREADS) as pool:
        list(pool.map(increment, range(THREADS)))
    assert fru.power_summary.read().summaryWord1 == start + THREADS * 10
