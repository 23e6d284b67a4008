"""Writes: rings appended and their newest entry rewritten, whole records
set, each seen by the tool in another process; values a record cannot hold
refused with nothing written; every writer refused on a read-only chassis,
which never changes an EEPROM, not even to lay it out."""

import pytest

import orvane
from conftest import images, run_tool


def tool_records(store, name):
    return run_tool("show", name, "--store", str(store), "--json")["records"]


def test_ring_appends_and_replaces(writable, store):
    fru = writable["/chassis/cp/ex1/sb1"]
    events = fru.power_events
    before = events.read()
    written = events.append(word=0x65A1B2C3, byte=2)
    assert written == orvane.PowerEvent(eventWord=0x65A1B2C3, eventByte=2)
    assert events.read() == before + (written,) and events[-1] == written and len(events) == len(before) + 1
    replaced = events.replace_last(byte=7)  # unnamed members keep the newest entry's values
    assert replaced == orvane.PowerEvent(0x65A1B2C3, 7) and len(events) == len(before) + 1
    shown = tool_records(store, "8:1:0")["Power_EventsR"]["entries"]
    assert shown[-1] == {"eventWord": 0x65A1B2C3, "eventWordUtc": "2024-01-12T21:44:35Z", "eventByte": 7}
    assert len(shown) == len(before) + 1


def test_a_full_ring_drops_its_oldest(writable):
    errors = writable["8:1:0"].soft_errors
    for i in range(errors.capacity + 3):
        errors.append(softErrWord=i, byte1=i % 256, block=b"se%d" % i)
    entries = errors.read()
    assert len(entries) == errors.used == errors.capacity == 20
    assert [e.softErrWord for e in entries] == list(range(3, 23))  # oldest first
    assert entries[-1].softErrBlock == b"se22".ljust(10, b"\0") and errors[0] == entries[0]
    assert errors[-2] == entries[-2] and errors[5:7] == entries[5:7]


def test_whole_records_set(writable, store):
    fru = writable["8:1:0"]
    summary = fru.power_summary.read()
    written = fru.power_summary.set(word1=summary.summaryWord1 + 1, summaryWord4=0xFFFFFFFF)
    assert written == fru.power_summary.read()
    assert (written.summaryWord1, written.summaryWord2, written.summaryWord4) == (
        summary.summaryWord1 + 1, summary.summaryWord2, 0xFFFFFFFF)
    temperature = fru.temperatures.set(2, word=77, block="hot")
    assert fru.temperatures[2] == temperature and temperature.historyBlock == b"hot".ljust(20, b"\0")
    assert fru.temperatures[1].historyWord != 77
    shown = tool_records(store, "8:1:0")
    assert shown["Power_SummaryR"]["record"]["summaryWord1"] == summary.summaryWord1 + 1
    assert shown["Temperature_HistoryR"]["instances"][2]["record"]["historyWord"] == 77


@pytest.mark.parametrize("members,error", [
    ({"word": 1 << 32}, orvane.InvalidArgument),
    ({"byte": 256}, orvane.InvalidArgument),
    ({"byte": -1}, orvane.InvalidArgument),
    ({"word": "1"}, orvane.InvalidArgument),
    ({"word": True}, orvane.InvalidArgument),
    ({"volts": 1}, TypeError),
])
def test_values_a_record_cannot_hold(writable, members, error):
    events = writable["8:1:0"].power_events
    before = events.read()
    with pytest.raises(error):
        events.append(**members)
    assert events.read() == before


def test_block_too_long_or_not_ascii(writable):
    errors = writable["8:1:0"].soft_errors
    before = errors.read()
    for block in (b"x" * 11, "caf\u00e9"):
        with pytest.raises(orvane.InvalidArgument):
            errors.append(block=block)
    assert errors.read() == before


def test_read_only_refuses_every_writer_and_writes_nothing(chassis, store):
    before = images(store)
    for fru in chassis:  # absent FRUs too: nothing may be laid out on the way
        if not fru.present:
            continue
        for read in (fru.installations.read, fru.power_summary.read, lambda: fru.temperatures[0]):
            try:
                read()
            except orvane.NotFound:
                pass  # a FRU not laid out lacks it, and stays so
        writers = [
            lambda: fru.power_events.append(word=1),
            lambda: fru.power_events.replace_last(word=1),
            lambda: fru.installations.append(word1=1),
            lambda: fru.soft_errors.append(word=1),
            lambda: fru.power_summary.set(word1=1),
            lambda: fru.temperatures.set(0, word=1),
            lambda: fru.update_lock().__enter__(),
        ]
        for write in writers:
            with pytest.raises(orvane.ReadOnly):
                write()
    assert images(store) == before
