"""The library's packet lists over many calls: every refresh drops a list
and the next read builds one, and the process does not grow by them."""

import pytest

import orvane
from conftest import SANITIZED

CYCLES = 2500


def resident_kib():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4


@pytest.mark.skipif(SANITIZED, reason="a sanitizer's allocator keeps freed memory aside")
def test_lists_rebuilt_many_times_are_freed(chassis):
    frus = [chassis["8:1:0"], chassis["0:1:0"], chassis["9:0:0"]]

    def cycle():
        for fru in frus:
            fru.refresh()
            fru.man.read()
            fru.power_events.read()
            fru.temperatures.instances

    # The process grows over the first two thousand cycles or so (the
    # allocator's arenas, the library's own bounded caches), then not at all.
    for _ in range(CYCLES):
        cycle()
    built = orvane.statistics()["enumerations"]
    before = resident_kib()
    for _ in range(CYCLES):
        cycle()
    grown = resident_kib() - before
    assert orvane.statistics()["enumerations"] - built == CYCLES * len(frus)
    # A list is some 20 nodes of 40 bytes: 7500 lost would be 6 MB, and
    # 70 bytes lost per list would show.
    assert grown < 512, "grew by %d KiB over %d list builds" % (grown, CYCLES * len(frus))
