"""Failures as exceptions: every result code of the library maps to a
class carrying its code and name; the package's own refusals; a FRU whose
EEPROM image is damaged."""

import pytest

import orvane
from conftest import run_tool

CODES = [
    (-1, "FRU_INVALID_ARG", orvane.InvalidArgument, ValueError),
    (-2, "FRU_QELD_ERROR", orvane.DaemonError, orvane.Error),
    (-3, "FRU_PACKET_NOT_FOUND", orvane.NotFound, LookupError),
    (-5, "FRU_CACHE_INVALID", orvane.StaleCache, orvane.DaemonError),
    (-6, "FRU_BAD_DATA", orvane.BadData, orvane.Error),
    (-7, "FRU_READ_FAILED", orvane.ReadFailed, orvane.DaemonError),
    (-8, "FRU_WRITE_FAILED", orvane.WriteFailed, orvane.DaemonError),
    (-9, "FRU_SEGMENT_EXISTS", orvane.SegmentExists, orvane.DaemonError),
    (-10, "FRU_NO_SPACE", orvane.NoSpace, orvane.DaemonError),
    (-11, "FRU_BAD_ACCESS", orvane.AccessRefused, orvane.DaemonError),
    (-12, "FRU_BAD_PERMISSION", orvane.WriteProtected, orvane.DaemonError),
    (-13, "FRU_NOT_SUPPORTED", orvane.NotSupported, orvane.DaemonError),
    (-14, "FRU_BUFFER_TOO_SMALL", orvane.BufferTooSmall, orvane.Error),
    (-15, "FRU_BAD_ITER_CTRL_INFO", orvane.BadRingControl, orvane.BadData),
    (-16, "FRU_NO_SUCH_ENTRY", orvane.NoSuchEntry, IndexError),
]


@pytest.mark.parametrize("code,name,cls,base", CODES, ids=[c[1] for c in CODES])
def test_every_result_code_has_its_class(code, name, cls, base):
    error = orvane.error_for(code, "context")
    assert type(error) is cls and isinstance(error, base) and isinstance(error, orvane.Error)
    assert (error.code, error.name) == (code, name)
    assert str(error).startswith(name + ": ") and str(error).endswith("(context)")


def test_an_unknown_code_is_a_plain_error():
    error = orvane.error_for(-42)
    assert type(error) is orvane.Error and error.code == -42 and error.name == "FRU_RESULT_-42"


def test_refusals_of_the_package(chassis):
    fru = chassis["8:1:0"]
    with pytest.raises(orvane.ReadOnly) as refused:
        fru.power_events.append(word=1)
    assert refused.value.code is None and isinstance(refused.value, PermissionError)
    with pytest.raises(orvane.InvalidArgument) as no_fru:
        chassis[8, 13, 0]  # no thirteenth expander's board
    assert no_fru.value.code == -1
    # Addresses in the library's one grammar only: no hex, sign, space or
    # digits of other scripts (which str.isdigit and int() would take).
    for bad in ("8:1", "/chassis/nowhere", (24, 0, 0), "0x8:1:0", "8:+1:0", "8:1:0 ", "\u0668:1:0", "\u00b2:1:0"):
        with pytest.raises(orvane.InvalidArgument):
            chassis[bad]
        assert bad not in chassis
    with pytest.raises(orvane.NoSuchEntry):
        fru.power_events[len(fru.power_events)]
    with pytest.raises(IndexError):
        fru.installations[-6]
    with pytest.raises(KeyError):
        fru.temperatures[7]  # a board keeps instances 0 to 4
    with pytest.raises(orvane.NotFound):
        fru.eco.read()


def test_a_second_chassis_must_share_the_process_setting(store, tmp_path):
    with orvane.Chassis(door=str(store)):
        with orvane.Chassis(door=str(store)):  # the same setting is shared
            pass
        for door, read_only in ((str(tmp_path), True), (str(store), False)):
            with pytest.raises(orvane.Error, match="settings of the whole process"):
                orvane.Chassis(door=door, read_only=read_only)
    with orvane.Chassis(door=str(store), read_only=False):
        pass
    closed = orvane.Chassis(door=str(store))
    closed.close()
    with pytest.raises(orvane.Error, match="closed"):
        closed["8:1:0"].man.read()


def test_a_damaged_fru(store):
    image = next(store.glob("k08-00-00_*.eeprom"))
    with open(image, "r+b") as damaged:  # printf '\377' | dd of=IMAGE bs=1 seek=200 conv=notrunc
        damaged.seek(200)
        damaged.write(b"\xff")
    listed = {f["name"]: f for f in run_tool("ls", "--store", str(store), "--json", "--read-only", check=False)["frus"]}
    with orvane.Chassis(door=str(store)) as chassis:
        damaged = chassis["/chassis/cp/ex0/sb0"]
        presence = damaged.probe()
        assert (presence.present, presence.health) == (False, "damaged")
        assert isinstance(presence.problem, orvane.BadData)
        assert presence.problem.name == listed["8:0:0"]["error"] == "FRU_BAD_DATA"
        for read in (damaged.man.read, damaged.power_events.read, lambda: damaged.temperatures[0]):
            with pytest.raises(orvane.BadData):
                read()
        # Its neighbours are as sound as before, and an absent FRU is told apart.
        assert chassis["8:1:0"].health == "ok" and len(chassis["8:1:0"].power_events) > 0
        absent = chassis[4, 12, 0].probe()
        assert (absent.present, absent.health) == (False, "absent") and "4:12:0" not in listed
