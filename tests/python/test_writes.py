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
    written, dropped = events.append(word=0x65A1B2C3, byte=2)
    assert written == orvane.PowerEvent(eventWord=0x65A1B2C3, eventByte=2) and dropped is None
    assert events.read() == before + (written,) and events[-1] == written and len(events) == len(before) + 1
    replaced = events.replace_last(byte=7)  # unnamed members keep the newest entry's values
    assert replaced == orvane.PowerEvent(0x65A1B2C3, 7) and len(events) == len(before) + 1
    shown = tool_records(store, "8:1:0")["Power_EventsR"]["entries"]
    assert shown[-1] == {"eventWord": 0x65A1B2C3, "eventWordUtc": "2024-01-12T21:44:35Z", "eventByte": 7}
    assert len(shown) == len(before) + 1


def test_a_full_ring_drops_its_oldest_and_says_which(writable):
    errors = writable["8:1:0"].soft_errors
    dropped = []
    for i in range(errors.capacity + 3):
        oldest = errors[0] if len(errors) == errors.capacity else None
        appended = errors.append(softErrWord=i, byte1=i % 256, byte2=0, block=b"se%d" % i)
        assert appended.dropped == oldest
        dropped.append(appended.dropped)
    assert [d.softErrWord for d in dropped if d is not None][-3:] == [0, 1, 2]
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


def test_a_writable_chassis_lays_nothing_out_unless_asked(store):
    before = images(store)
    with orvane.Chassis(door=str(store), read_only=False) as writable:
        swept = writable.present()
        assert len(swept) == 46 and writable.maintain is False
        for fru in swept:
            try:
                fru.power_events.read()
            except orvane.NotFound:
                pass  # not laid out, and left so
        assert images(store) == before
        laid_out = [fru for fru in swept if _holds_power_events(fru)]
        with pytest.raises(orvane.NotFound):  # a FRU not laid out is not laid out by a write either
            next(fru for fru in swept if fru not in laid_out).power_events.append(word=1, byte=1)
        laid_out[0].power_events.append(word=1, byte=1)
    changed = {name for name, content in images(store).items() if before[name] != content}
    assert len(changed) == 1
    with orvane.Chassis(door=str(store), read_only=False, maintain=True) as maintained:
        maintained.present()
    assert sum(before[name] != content for name, content in images(store).items()) > 1


def _holds_power_events(fru):
    try:
        fru.power_events.read()
    except orvane.NotFound:
        return False
    return True


@pytest.mark.parametrize("read_only,maintain", [(None, None), (None, False), (True, False)])
def test_the_default_is_read_only(store, read_only, maintain):
    with orvane.Chassis(door=str(store), read_only=read_only, maintain=maintain) as chassis:
        assert chassis.read_only and not chassis.maintain
        with pytest.raises(orvane.ReadOnly):
            chassis["8:1:0"].power_events.append(word=1, byte=1)


@pytest.mark.parametrize("kwargs,error", [
    ({"read_only": 0}, TypeError), ({"read_only": "no"}, TypeError), ({"maintain": 1}, TypeError),
    ({"maintain": True}, ValueError), ({"read_only": True, "maintain": True}, ValueError),
])
def test_switches_refused(store, kwargs, error):
    with pytest.raises(error):
        orvane.Chassis(door=str(store), **kwargs)


def test_temperatures_list_what_can_be_read(chassis):
    fewer = 0
    for fru in chassis.present():  # read-only: many FRUs hold fewer than their layout keeps
        read = dict(fru.temperatures.items())
        assert sorted(read) == list(fru.temperatures.instances) == list(fru.temperatures)
        fewer += len(read) < len(fru.temperatures.layout_instances)
    assert fewer > 0, "the sample holds no FRU short of its layout: the case is not tried"


def test_temperatures_of_a_laid_out_fru(maintained):
    board = maintained["8:1:0"]
    assert board.temperatures.instances == board.temperatures.layout_instances == (0, 1, 2, 3, 4)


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
            lambda: fru.power_events.append(word=1, byte=1),
            lambda: fru.power_events.replace_last(word=1),
            lambda: fru.installations.append(**{m.keyword: 0 if m.number else b"" for m in
                                                orvane.InstallationEntry.MEMBERS}),
            lambda: fru.soft_errors.append(word=1, byte1=1, byte2=1, block=b""),
            lambda: fru.power_summary.set(word1=1),
            lambda: fru.temperatures.set(0, word=1),
            lambda: fru.update_lock().__enter__(),
        ]
        for write in writers:
            with pytest.raises(orvane.ReadOnly):
                write()
    assert images(store) == before
