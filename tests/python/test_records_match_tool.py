"""Every record of every FRU of the sample chassis, read through the
package, equals what `orvane show --json` prints for it, read-only and with
the library's maintenance on; the FRUs the package finds present are those
`orvane ls` lists."""

from datetime import datetime, timezone

import pytest

import orvane
from conftest import images, run_tool


def block_json(value: bytes):
    return {"text": orvane.text(value), "hex": value.hex().upper()}


# A ring entry's word is its time: the tool's JSON gives its UTC date and
# time beside it (docs/json-output.md).
TIMES = ("installWord1", "eventWord", "softErrWord")


def utc(seconds: int) -> str:
    return datetime.fromtimestamp(seconds, timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")


def record_json(record):
    shown = {}
    for name, v in record.to_dict().items():
        shown[name] = block_json(v) if isinstance(v, bytes) else v
        if name in TIMES:
            shown[name + "Utc"] = utc(v)
    return shown


def status_json(error):
    if error is None:
        return {"status": "ok"}
    if isinstance(error, orvane.NotFound):
        return {"status": "missing"}
    return {"status": "error", "error": error.name, "meaning": error.meaning}


def read(call):
    """(value, None) or (None, the orvane.Error raised)."""
    try:
        return call(), None
    except orvane.Error as e:
        return None, e


def plain_json(call):
    value, error = read(call)
    shown = status_json(error)
    if error is None:
        shown["record"] = record_json(value)
    return shown


def ring_json(ring):
    entries, error = read(ring.read)
    shown = status_json(error)
    shown["capacity"] = ring.capacity
    if error is None:
        shown["entries"] = [record_json(e) for e in entries]
    return shown


def temperatures_json(temperatures):
    """The tool shows the instances the layout keeps beside those held."""
    instances, status = [], None
    try:
        held = temperatures.instances
    except orvane.Error as e:
        held = ()
    for instance in sorted(set(held) | set(temperatures.layout_instances)):
        shown = plain_json(lambda: temperatures[instance])
        shown["instance"] = instance
        instances.append(shown)
        if shown["status"] == "error" and status is None:
            status = shown
    if status is None:
        status = {"status": "ok" if any(i["status"] == "ok" for i in instances) else "missing"}
    return dict({k: v for k, v in status.items() if k != "instance" and k != "record"}, instances=instances)


def show_json(fru):
    """What `orvane show --json` prints for a FRU, from the package."""
    return {
        "fru": {"path": fru.path, "kind": fru.address.kind, "index1": fru.address.index1,
                "index2": fru.address.index2, "name": fru.name},
        "present": fru.present,
        "records": {
            "ManR": plain_json(fru.man.read),
            "InstallationR": ring_json(fru.installations),
            "Power_EventsR": ring_json(fru.power_events),
            "Soft_ErrorsR": ring_json(fru.soft_errors),
            "Power_SummaryR": plain_json(fru.power_summary.read),
            "Temperature_HistoryR": temperatures_json(fru.temperatures),
            "ECO_CurrentR": plain_json(fru.eco.read),
        },
    }


def tool_show(store, name, read_only):
    shown = run_tool("show", name, "--store", str(store), "--json", *(["--read-only"] if read_only else []),
                     check=False)  # the damaged FRU's show exits with a failure
    if "error" in shown:  # no record of it can be read: the package says so of every one
        return shown["error"]["code"]
    return {key: shown[key] for key in ("fru", "present", "records")}


def failure_of_every_record(shown):
    """The one error every record of a FRU gives, else None."""
    records = shown["records"]
    errors = {r.get("error") for r in records.values()} | {i.get("error") for i in
                                                           records["Temperature_HistoryR"]["instances"]}
    return errors.pop() if len(errors) == 1 else None


@pytest.mark.parametrize("read_only", [True, False], ids=["read-only", "maintained"])
def test_every_record_equals_the_tools_json(damaged_store, read_only):
    store = damaged_store
    before = images(store)
    listed = [f["name"] for f in run_tool("ls", "--store", str(store), "--json", "--read-only", check=False)["frus"]]
    with orvane.Chassis(door=str(store), read_only=read_only, maintain=not read_only) as chassis:
        present = chassis.present()  # with maintenance on, this lays the FRUs out first
        assert "8:0:0" in listed and chassis["8:0:0"] in present  # the damaged FRU is swept too
        assert [fru.name for fru in present] == listed
        mine = {fru.name: show_json(fru) for fru in present}
    for name in listed:
        theirs = tool_show(store, name, read_only)
        if isinstance(theirs, str):
            assert failure_of_every_record(mine[name]) == theirs == "FRU_BAD_DATA", name
        else:
            assert mine[name] == theirs, name
    if read_only:
        assert images(store) == before, "a read-only chassis changed an EEPROM"
    else:
        assert images(store) != before, "maintenance laid nothing out"
    # The sample holds history: the comparison is not one of empty records.
    assert sum(len(v["records"]["Power_EventsR"].get("entries", [])) for v in mine.values()) > 0
