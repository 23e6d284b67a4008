"""Failures as exceptions: every result code of the library maps to a
class carrying its code and name, and also to the built-in exception a
Python caller expects; every class is made again from its args (so it
pickles) and is named orvane.X; the message says what failed first; the
package's own refusals (types, ranges, names, a closed chassis, a second
setting) are Python's exceptions, never the binding's."""

import pickle

import pytest

import orvane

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
    (-17, "FRU_LOCK_TIMEOUT", orvane.LockTimeout, TimeoutError),
    (-18, "FRU_JOURNAL_PENDING", orvane.JournalPending, orvane.Error),
]

#: One instance of every exception class the package raises, as it raises
#: them (what failed, then the code).
EXAMPLES = [orvane.error_for(code, "reading Power_EventsR of /chassis/cp/ex1/sb1 (8:1:0)") for code, *_ in CODES] + [
    orvane.error_for(-42, "reading ManR of /chassis/cp (0:0:0)"),
    orvane.OutOfRange("PowerEvent.eventWord takes 0 to 4294967295, not 4294967296", -1),
    orvane.NoSuchFru("no FRU '/CHASSIS/CP' in this chassis", -1),
    orvane.NoSuchInstance("reading Temperature_HistoryR instance 7 of /chassis/cp/ex1/sb1 (8:1:0)", -3),
    orvane.error_for(-7, "reading ManR of /chassis/cp/ex1/sb1 (8:1:0)", 13),
    orvane.error_for(-8, "writing Power_EventsR of /chassis/cp/ex1/sb1 (8:1:0)", 1),
    orvane.ReadOnly("writing Power_EventsR of /chassis/cp/ex1/sb1 (8:1:0)"),
    orvane.ChassisClosed("the chassis of /tmp/chassis"),
    orvane.SettingConflict("another Chassis of this process is open on door /tmp/a with maintenance off"),
    orvane.LockUnavailable("writing Power_EventsR of /chassis/cp/ex1/sb1 (8:1:0)", "update", "/var/lib/orvane", 13),
]


@pytest.mark.parametrize("code,name,cls,base", CODES, ids=[c[1] for c in CODES])
def test_every_result_code_has_its_class(code, name, cls, base):
    error = orvane.error_for(code, "reading ManR of /chassis/cp (0:0:0)")
    assert type(error) is cls and isinstance(error, base) and isinstance(error, orvane.Error)
    assert (error.code, error.name) == (code, name)
    # What failed first, then the code: the reason a reader needs leads.
    assert str(error).startswith("reading ManR of /chassis/cp (0:0:0)") and name in str(error)


def test_an_unknown_code_is_a_plain_error():
    error = orvane.error_for(-42)
    assert type(error) is orvane.Error and error.code == -42 and error.name == "FRU_RESULT_-42"


def test_a_refused_read_or_write_is_a_permission_error():
    denied = orvane.error_for(-7, "reading ManR", 13)
    assert isinstance(denied, orvane.ReadFailed) and isinstance(denied, PermissionError) and denied.errno == 13
    assert str(denied) == "reading ManR: Permission denied: FRU_READ_FAILED: the EEPROM could not be read"
    assert isinstance(orvane.error_for(-8, "writing", 1), orvane.WriteDenied)
    assert type(orvane.error_for(-7, "reading", 5)) is orvane.ReadFailed  # EIO: the EEPROM, not this user


@pytest.mark.parametrize("error", EXAMPLES, ids=[type(e).__name__ for e in EXAMPLES])
def test_every_exception_is_rebuilt_from_its_args(error):
    for copy in (type(error)(*error.args), pickle.loads(pickle.dumps(error))):
        assert type(copy) is type(error) and str(copy) == str(error) and copy.args == error.args
        assert (copy.code, copy.name, copy.meaning) == (error.code, error.name, error.meaning)
    assert type(error).__module__ == "orvane" and getattr(orvane, type(error).__name__) is type(error)
    assert repr(error).startswith("%s(" % type(error).__name__) and "pybind11" not in str(error)


def test_package_classes_are_named_from_the_package():
    for name in orvane.__all__:
        value = getattr(orvane, name)
        if isinstance(value, type):
            assert value.__module__ == "orvane", name


# What a caller gets for a wrong call: (call on FRU 8:1:0 of a writable
# chassis, the exception, whether it is also an orvane.Error).
REFUSALS = [
    ("power_events.append()", TypeError, False),
    ("power_events.append(word=1)", TypeError, False),
    ("power_events.append(word=1, eventWord=2, byte=1)", TypeError, False),
    ("power_events.append(word=1, byte=1, volts=3)", TypeError, False),
    ("power_events.append(word='5', byte=1)", TypeError, False),
    ("power_events.append(word=1.5, byte=1)", TypeError, False),
    ("power_events.append(word=None, byte=1)", TypeError, False),
    ("power_events.append(word=True, byte=1)", TypeError, False),
    ("power_events.append(word=2**64, byte=1)", OverflowError, True),
    ("power_events.append(word=2**32, byte=1)", OverflowError, True),
    ("power_events.append(word=1, byte=256)", OverflowError, True),
    ("power_events.append(word=1, byte=-1)", OverflowError, True),
    ("power_events.replace_last(word=1, eventWord=1)", TypeError, False),
    ("power_summary.set(word1=1, summaryWord1=2)", TypeError, False),
    ("power_summary.set(word1=2**40)", OverflowError, True),
    ("soft_errors.append(word=1, byte1=1, byte2=1, block=5)", TypeError, False),
    ("soft_errors.append(word=1, byte1=1, byte2=1, block=b'x' * 11)", orvane.InvalidArgument, True),
    ("soft_errors.append(word=1, byte1=1, byte2=1, block='caf\\u00e9')", orvane.InvalidArgument, True),
    ("temperatures.set(2**70, word=1)", OverflowError, True),
    ("temperatures.set('1', word=1)", TypeError, False),
    ("power_events[10**20]", IndexError, True),
    ("power_events[-10**20]", IndexError, True),
    ("power_events['0']", TypeError, False),
    ("temperatures[7]", KeyError, True),
    ("temperatures[10**20]", KeyError, True),
    ("eco.read()", orvane.NotFound, True),
]


@pytest.mark.parametrize("call,error,of_package", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_wrong_calls_raise_pythons_exceptions_and_write_nothing(writable, store, call, error, of_package):
    from conftest import images
    before = images(store)
    fru = writable["8:1:0"]
    with pytest.raises(error) as raised:
        eval("fru." + call, {"fru": fru})
    assert isinstance(raised.value, orvane.Error) == of_package
    assert "Unable to cast" not in str(raised.value) and "incompatible function arguments" not in str(raised.value)
    assert images(store) == before


# Names of no FRU: (key, the exception). A malformed or unknown name is a
# KeyError (NoSuchFru, an orvane.InvalidArgument too), a NUL a ValueError,
# a key of another type a TypeError.
LOOKUPS = [
    ("/CHASSIS/CP", orvane.NoSuchFru), ("/chassis/nowhere", orvane.NoSuchFru), ("8:1", orvane.NoSuchFru),
    ("0x8:1:0", orvane.NoSuchFru), ("8:+1:0", orvane.NoSuchFru), ("8:1:0 ", orvane.NoSuchFru),
    ("\u0668:1:0", orvane.NoSuchFru), ("\u00b2:1:0", orvane.NoSuchFru), ((24, 0, 0), orvane.NoSuchFru),
    ((8, 13, 0), orvane.NoSuchFru), ((8, 2**70, 0), orvane.NoSuchFru), ("/chassis/cp/ex1/sb1\x00", ValueError),
    ("8:1:0\x00", ValueError), (5, TypeError), ((8, "1", 0), TypeError), ((8, 1, 0, 0), TypeError), (None, TypeError),
]


@pytest.mark.parametrize("key,error", LOOKUPS, ids=[repr(k) for k, _ in LOOKUPS])
def test_names_of_no_fru(chassis, key, error):
    with pytest.raises(error):
        chassis[key]
    assert key not in chassis
    if error is orvane.NoSuchFru:
        assert isinstance(orvane.NoSuchFru("x", -1), KeyError) and chassis.get(key) is None
        assert chassis.get(key, "none") == "none"


def test_get_and_paths(chassis):
    assert chassis.get("/chassis/cp/ex1/sb1") == chassis["8:1:0"]
    assert chassis.addresses_of_path("/chassis/cp") == [orvane.Address(0, 0, 0), orvane.Address(0, 1, 0)]
    with pytest.raises(OverflowError):
        orvane.fru_path(2**70)
    with pytest.raises(TypeError):
        orvane.fru_path("8")


def test_a_second_chassis_must_share_the_process_setting(store, tmp_path):
    with orvane.Chassis(door=str(store)):
        with orvane.Chassis(door=str(store)), orvane.Chassis(door=str(store), read_only=False):
            pass  # writing is each Chassis' own: read-only and writable ones share the setting
        for kwargs in ({"door": str(tmp_path)}, {"door": str(store), "read_only": False, "maintain": True}):
            with pytest.raises(orvane.SettingConflict, match="settings of the whole process"):
                orvane.Chassis(**kwargs)
    with orvane.Chassis(door=str(store), read_only=False, maintain=True):
        pass


def test_a_closed_chassis(store):
    closed = orvane.Chassis(door=str(store))
    fru = closed["8:1:0"]
    closed.close()
    assert closed.closed and "closed" in repr(closed)
    closed.close()  # twice is harmless
    for use in (lambda: len(closed), lambda: list(closed), lambda: closed["8:1:0"], closed.present,
                lambda: closed.__enter__(), fru.man.read, lambda: fru.power_events[0], fru.probe):
        with pytest.raises(orvane.ChassisClosed):
            use()
    assert isinstance(orvane.ChassisClosed(""), ValueError)  # as a closed file's I/O is
