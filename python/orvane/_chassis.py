"""Chassis, FRUs and their records.

A :class:`Chassis` is the set of FRUs behind one container daemon door;
each :class:`Fru` has its address, location path, presence and health, and
an accessor per record. Accessors read through the library each time they
are asked (the library serves a FRU from its cached packet list), so a
value is always the FRU's current one; the frozen record objects they
return are snapshots.

Thread safety: any number of Python threads may read at once (the GIL is
released around every library call). Writers hold the FRU's update lock,
shared with every other writer of the host, across each write;
:meth:`Fru.update_lock` holds it across a read-modify-write of the caller's
own.
"""

import collections.abc
import contextlib
import errno
import functools
import math
import os
import stat
import threading
from typing import Any, Dict, Generic, Iterator, List, NamedTuple, Optional, Tuple, TypeVar

from . import _orvane  # type: ignore[attr-defined]
from ._errors import (ChassisClosed, Error, InvalidArgument, JournalPending, NoSuchEntry, NoSuchFru, NoSuchInstance, OutOfRange,
                      ReadDenied, ReadFailed, ReadOnly, SettingConflict, WriteFailed, WriteDenied, check, check_write, error_for)
from ._records import (EcoRecord, InstallationEntry, ManufacturingRecord, PowerEvent, PowerSummary,
                       SoftError, TemperatureHistory, index_of, members_of)

_R = TypeVar("_R")


class Address(NamedTuple):
    """A FRU's address: its kind (0 to 23) and two indices."""

    kind: int
    index1: int = 0
    index2: int = 0

    @property
    def word(self) -> int:
        """The address as the daemon takes it, kind in the top byte."""
        return self.kind << 24 | self.index1 << 16 | self.index2 << 8

    @property
    def name(self) -> str:
        """``"KIND:INDEX1:INDEX2"``, the name the orvane tool takes too."""
        return "%d:%d:%d" % self

    @classmethod
    def of_word(cls, word: int) -> "Address":
        return cls(word >> 24 & 0xFF, word >> 16 & 0xFF, word >> 8 & 0xFF)


#: The words of the orvane tool (`orvane ls`, `orvane serve`) for a FRU's
#: presence and health.
HEALTHY, UNREADABLE, ABSENT = "healthy", "unreadable", "absent"


class Presence(NamedTuple):
    """One probe of a FRU: whether the chassis holds its container
    (``present``), whether the library can read it (``health``:
    "healthy" or "unreadable", "absent" for a FRU that is not there) and,
    when unreadable, the error the library or daemon gave."""

    present: bool
    health: str
    problem: Optional[Error]


class Journal(NamedTuple):
    """One migration journal file of a FRU: its path in the state folder
    and its state: "pending" (to be finished by the next listing with
    maintenance), "unreadable" (pending, but cannot be read), or why it was
    set aside: "damaged", "foreign", "unplaceable", "untrusted",
    "superseded"."""

    path: str
    state: str


class Appended(NamedTuple):
    """What ``ring.append()`` did: the entry written, and the oldest entry
    the ring dropped for it when it was full (else None)."""

    written: object
    dropped: Optional[object]


#: OrvaneJournalState by number.
_JOURNAL_STATES = ("pending", "unreadable", "damaged", "foreign", "unplaceable", "untrusted", "superseded")


def _damage(fru: "Fru") -> int:
    """The library says only that a record cannot be found; when the
    daemon's own answer for a container that is there is a failure, that
    (mapped) says how. 0 when the FRU lists, or is not there."""
    return _orvane.diagnose(fru.address.word)


def _failure(code: int, fru: "Fru", what: str) -> Error:
    """The exception of a failed read or write of `fru`: a record not found
    on a FRU that cannot be listed is that FRU's damage; a failed read or
    write that the system refused (the errno of the call, else a door this
    user may not read or write) is a PermissionError too."""
    if code == -3:
        code = _damage(fru) or code
    context = "%s of %s" % (what, fru.label)
    error = error_for(code, context, _orvane.last_errno())
    if type(error) in (ReadFailed, WriteFailed):
        needed = os.R_OK if code == -7 else os.W_OK
        if not os.access(fru.chassis.door, needed):
            denied: Any = ReadDenied if code == -7 else WriteDenied
            error = denied(context, code, errno.EACCES)
    return error


def _check(code: int, fru: "Fru", what: str) -> None:
    if code != 0:
        raise _failure(code, fru, what)


def _check_written(code: int, fru: "Fru", what: str) -> None:
    """_check() of a write: FRU_BAD_PERMISSION is a write-protected section,
    or LockUnavailable when the write's update lock could not be taken;
    FRU_JOURNAL_PENDING is JournalPending, naming the FRU's journal."""
    if code == -12:
        check_write(code, _orvane.lock_refusal(), "%s of %s" % (what, fru.label))
    if code == -18:
        pending = [journal.path for journal in fru.journals if journal.state in ("pending", "unreadable")]
        raise JournalPending("%s of %s" % (what, fru.label), filename=pending[0] if pending else None)
    _check(code, fru, what)


class _Accessor:
    _cls: Any  # the record class

    def __init__(self, fru: "Fru"):
        self._fru = fru

    def _word(self) -> int:
        """The FRU's address word, once the chassis is known open."""
        self._fru.chassis._ensure_open()
        return self._fru.address.word

    def _writable(self) -> int:
        self._fru.chassis._refuse_if_read_only("writing %s of %s" % (self._cls.RECORD, self._fru.label))
        return self._fru.address.word


class Record(_Accessor, Generic[_R]):
    """A record read whole (manufacturing, power summary, ECO): ``read()``
    gives the record now; its members are also readable here directly
    (``fru.man.manWord``), each access reading the record."""

    def __init__(self, fru: "Fru", cls):
        super().__init__(fru)
        self._cls = cls

    def read(self) -> _R:
        """The record as the FRU holds it now (a frozen object)."""
        result, members = _orvane.read_record(self._word(), self._cls.RECORD)
        _check(result, self._fru, "reading " + self._cls.RECORD)
        return self._cls(*members)

    def to_dict(self):
        return self.read().to_dict()

    def __getattr__(self, name):
        if name.startswith("_") or name not in self._cls.__dataclass_fields__:
            raise AttributeError(name)
        return getattr(self.read(), name)

    def __repr__(self):
        return "<%s of %s>" % (self._cls.__name__, self._fru.label)


class WritableRecord(Record[_R]):
    """A record read and written whole: the power summary."""

    def set(self, *, timeout: Optional[float] = None, **members) -> _R:
        """Writes the record: the members named (by member name or
        keyword: ``word1=``, each once), the others keep their stored
        values. Read and write hold the FRU's update lock, waited for at
        most `timeout` seconds (None: the library's default, 10 s; then
        LockTimeout, nothing written). Returns the record written."""
        wait = _timeout_ms(timeout)
        word = self._writable()
        with self._fru.update_lock(timeout=timeout):
            values = members_of(self._cls, members, self.read())
            _check_written(_orvane.write_record(word, self._cls.RECORD, values, wait), self._fru,
                           "writing " + self._cls.RECORD)
        return self._cls(*values)


class Ring(_Accessor, collections.abc.Sequence, Generic[_R]):
    """A ring record (installation, power events, soft errors) as a
    sequence of entries, oldest first: ``len()`` is the entries it holds
    (``used``), ``capacity`` the most it holds, ``ring[-1]`` the newest.
    Each access reads the FRU; iterate over ``read()`` for one snapshot."""

    def __init__(self, fru: "Fru", cls):
        super().__init__(fru)
        self._cls = cls

    @property
    def capacity(self) -> int:
        """The entries the ring holds at most; the oldest goes first then."""
        return self._cls.CAPACITY

    @property
    def used(self) -> int:
        """The entries the ring holds now."""
        return len(self.read())

    def read(self) -> Tuple[_R, ...]:
        """Every entry, oldest first, as a tuple of frozen entries."""
        result, entries = _orvane.read_ring(self._word(), self._cls.RECORD)
        _check(result, self._fru, "reading " + self._cls.RECORD)
        return tuple(self._cls(*e) for e in entries)

    def __len__(self) -> int:
        return self.used

    def __iter__(self) -> Iterator[_R]:
        return iter(self.read())

    def __getitem__(self, index):
        if isinstance(index, slice):
            return self.read()[index]
        index = index_of(index, "a ring index")
        what = "entry %d of %s" % (index, self._cls.RECORD)
        if index < -1:  # the library knows -1, the newest; other negatives count from it
            index += len(self)
        if not -1 <= index < self.capacity:  # beyond any ring, and beyond the library's int
            raise NoSuchEntry("%s of %s" % (what, self._fru.label), -16)
        result, members = _orvane.read_entry(self._word(), self._cls.RECORD, index)
        _check(result, self._fru, "reading " + what)
        return self._cls(*members)

    def append(self, *, timeout: Optional[float] = None, **members) -> Appended:
        """Appends an entry: every member, by name or keyword, each once
        (TypeError otherwise). A full ring drops its oldest entry for it.
        The FRU's update lock is waited for at most `timeout` seconds
        (None: the library's default, 10 s; then LockTimeout, nothing
        written). Returns Appended(written, dropped): the entry written and
        the entry dropped (None when the ring had room)."""
        values = members_of(self._cls, members, complete=True)
        wait = _timeout_ms(timeout)
        self._writable()
        with self._fru.update_lock(timeout=timeout):  # the oldest read is the one the write drops
            held = self.read()
            self._store(values, False, wait)
        dropped = held[0] if len(held) == self.capacity else None
        return Appended(self._cls(*values), dropped)

    def replace_last(self, *, timeout: Optional[float] = None, **members) -> _R:
        """Rewrites the newest entry: the members named (each once), the
        others keep the newest entry's values; the update lock waited for
        as append() waits. NoSuchEntry when the ring is empty. Returns the
        entry written."""
        wait = _timeout_ms(timeout)
        self._writable()
        with self._fru.update_lock(timeout=timeout):
            values = members_of(self._cls, members, self[-1])
            self._store(values, True, wait)
        return self._cls(*values)

    def _store(self, values, replace_last: bool, wait: int) -> None:
        word = self._writable()
        _check_written(_orvane.write_entry(word, self._cls.RECORD, values, replace_last, wait), self._fru,
                       "writing " + self._cls.RECORD)

    def __repr__(self):
        return "<%s ring of %s>" % (self._cls.__name__, self._fru.label)


class Temperatures(_Accessor, collections.abc.Mapping):
    """The temperature history packets a FRU holds, by instance number.
    ``temps[1]`` reads instance 1 (NoSuchInstance, a KeyError, when the
    FRU does not hold it); iteration and ``len()`` are over the instances
    held, so ``dict(temps.items())`` reads every one."""

    _cls = TemperatureHistory

    @property
    def instances(self) -> Tuple[int, ...]:
        """The instance numbers the FRU holds, ascending. A FRU that cannot
        be listed raises its damage; one not laid out holds none."""
        held = tuple(_orvane.temperature_instances(self._word()))
        if not held and _damage(self._fru):
            _check(-3, self._fru, "listing Temperature_HistoryR")
        return held

    @property
    def layout_instances(self) -> Tuple[int, ...]:
        """The instances the FRU's standard layout keeps, held or not (a
        FRU not laid out yet lacks them), ascending."""
        return tuple(sorted(_orvane.layout_temperature_instances(self._fru.address.word)))

    def __getitem__(self, instance: int) -> TemperatureHistory:
        if isinstance(instance, bool) or not isinstance(instance, int) or not 0 <= instance <= 255:
            raise NoSuchInstance("Temperature_HistoryR instance %r of %s" % (instance, self._fru.label), -3)
        result, members = _orvane.read_record(self._word(), TemperatureHistory.RECORD, instance)
        what = "reading Temperature_HistoryR instance %d" % instance
        if result == -3 and not _damage(self._fru):
            raise NoSuchInstance("%s of %s" % (what, self._fru.label), -3)
        _check(result, self._fru, what)
        return TemperatureHistory(*members)

    def __iter__(self) -> Iterator[int]:
        return iter(self.instances)

    def __len__(self) -> int:
        return len(self.instances)

    def __contains__(self, instance) -> bool:
        try:
            self[instance]
        except KeyError:
            return False
        return True

    def set(self, instance: int, *, timeout: Optional[float] = None, **members) -> TemperatureHistory:
        """Writes one instance's packet whole: the members named (each
        once), the others keep their stored values; the update lock waited
        for as the other writers wait."""
        instance = index_of(instance, "a temperature instance", 0, 255)
        wait = _timeout_ms(timeout)
        word = self._writable()
        with self._fru.update_lock(timeout=timeout):
            values = members_of(TemperatureHistory, dict(members, instance=instance), self[instance])
            _check_written(_orvane.write_record(word, TemperatureHistory.RECORD, values, wait), self._fru,
                           "writing Temperature_HistoryR instance %d" % instance)
        return TemperatureHistory(*values)

    def __repr__(self):
        return "<temperature histories of %s>" % self._fru.label


class Fru:
    """One FRU of a chassis: ``address``, ``name`` ("8:0:0"), ``path``
    ("/chassis/cp/ex0/sb0"), ``present`` and ``health``, and its records:
    ``man``, ``installations``, ``power_events``, ``soft_errors``,
    ``power_summary``, ``temperatures``, ``eco``."""

    def __init__(self, chassis: "Chassis", address: Address):
        self.chassis = chassis
        self.address = address
        self.path = fru_path(*address)
        # The record classes are made from the library's tables at import;
        # the stubs (__init__.pyi) name them for a caller's type checker.
        self.man: Record[Any] = Record(self, ManufacturingRecord)
        self.installations: Ring[Any] = Ring(self, InstallationEntry)
        self.power_events: Ring[Any] = Ring(self, PowerEvent)
        self.soft_errors: Ring[Any] = Ring(self, SoftError)
        self.power_summary: WritableRecord[Any] = WritableRecord(self, PowerSummary)
        self.temperatures = Temperatures(self)
        self.eco: Record[Any] = Record(self, EcoRecord)

    @property
    def name(self) -> str:
        return self.address.name

    @property
    def label(self) -> str:
        return "%s (%s)" % (self.path, self.name)

    def probe(self) -> Presence:
        """Asks the daemon whether the FRU is there and the library
        whether it reads (its manufacturing record); for one that does not
        read, the daemon's own code says why."""
        self.chassis._ensure_open()
        present, result = _orvane.probe(self.address.word)
        if not present:
            return Presence(False, ABSENT, None)
        if result == 0:
            return Presence(True, HEALTHY, None)
        return Presence(True, UNREADABLE, _failure(result, self, "probing"))

    @property
    def present(self) -> bool:
        """Whether the chassis holds the FRU's container, readable or not."""
        return self.probe().present

    @property
    def health(self) -> str:
        """"healthy" or "unreadable" ("absent" for a FRU not there)."""
        return self.probe().health

    def refresh(self) -> None:
        """Drops the library's cached view of the FRU; the next read lists
        the container again (after a change by a program that bypasses the
        library, say)."""
        self.chassis._ensure_open()
        check(_orvane.refresh(self.address.word), self.label)

    @property
    def journals(self) -> Tuple[Journal, ...]:
        """The FRU's pending and set-aside migration journals (none when
        every migration finished); read from the state folder, nothing
        changed."""
        self.chassis._ensure_open()
        result, files = _orvane.journals(self.address.word)
        check(result, "journals of " + self.label)
        return tuple(Journal(path, _JOURNAL_STATES[state] if 0 <= state < len(_JOURNAL_STATES) else str(state))
                     for path, state in files)

    @property
    def maintenance_in_progress(self) -> bool:
        """Whether the FRU's last listing in this process, without
        maintenance, found another process's layout maintenance under way
        and listed the FRU as it stood; the next listing sets or clears it."""
        self.chassis._ensure_open()
        result, in_progress = _orvane.maintenance_in_progress(self.address.word)
        check(result, self.label)
        return in_progress

    @contextlib.contextmanager
    def update_lock(self, timeout: Optional[float] = None):
        """Holds the FRU's update lock, shared with every writer of the
        host, for a read-modify-write of the caller's own. Waits at most
        `timeout` seconds (0: one try; None: the library's default, 10 s)
        for another holder, then raises LockTimeout; the wait can be
        interrupted (Ctrl-C: KeyboardInterrupt, nothing held). Holds nest
        in one thread; the package's writers inside do not wait."""
        wait = _timeout_ms(timeout)
        self.chassis._refuse_if_read_only("the update lock of " + self.label)
        check_write(_orvane.lock_updates(self.address.word, wait), _orvane.lock_refusal(),
                    "taking the update lock of " + self.label)
        try:
            yield self
        finally:
            _orvane.unlock_updates(self.address.word)

    def __eq__(self, other):
        return isinstance(other, Fru) and other.address == self.address and other.chassis is self.chassis

    def __hash__(self):
        return hash(self.address)

    def __repr__(self):
        return "<orvane.Fru %s>" % self.label


def _timeout_ms(timeout: Optional[float]) -> int:
    """A wait in seconds as the library takes it: milliseconds, rounded
    up; -1 (the library's default) for None."""
    if timeout is None:
        return -1
    if isinstance(timeout, bool) or not isinstance(timeout, (int, float)):
        raise TypeError("a timeout is seconds (an int or a float) or None, not %s" % type(timeout).__name__)
    if not 0 <= timeout <= _LONGEST_WAIT_S:  # NaN too
        raise OutOfRange("a timeout takes 0 to %d seconds, not %r" % (_LONGEST_WAIT_S, timeout), -1)
    return math.ceil(timeout * 1000)


#: The longest wait the library's int of milliseconds holds.
_LONGEST_WAIT_S = (2**31 - 1) // 1000


def _switch(name: str, value, default: bool) -> bool:
    """A yes/no argument: True, False, or None for its default."""
    if value is None:
        return default
    if not isinstance(value, bool):
        raise TypeError("%s takes True, False or None, not %r" % (name, value))
    return value


def _door(door) -> str:
    """The door as an absolute path, checked: FileNotFoundError when
    nothing is there, PermissionError when this user may not open it (a
    store folder must be readable and searchable)."""
    if door is None:
        door = _orvane.initial_door()  # $QELD_DOOR as the process started, else the client library's own
    door = os.fsdecode(os.fspath(door))
    if "\0" in door:
        raise InvalidArgument("a door %r holds a NUL character" % door, -1)
    door = os.path.abspath(door)
    found = os.stat(door)  # FileNotFoundError, with errno and file name
    needed = os.R_OK | os.X_OK if stat.S_ISDIR(found.st_mode) else os.R_OK
    if not os.access(door, needed):
        raise PermissionError(errno.EACCES, os.strerror(errno.EACCES), door)
    return door


class Chassis:
    """The FRUs behind a container daemon door.

    ``Chassis(door=None, read_only=None, maintain=False)``: door None is the
    process's default (``$QELD_DOOR``); a door that is not there raises
    FileNotFoundError, one this user may not open PermissionError. The door
    is kept as an absolute path, so a later ``os.chdir`` changes nothing.
    ``read_only`` (None: True) refuses every write with
    :class:`orvane.ReadOnly`. ``maintain`` (needs ``read_only=False``)
    lets the library lay out each FRU the chassis lists, and migrate an
    outdated one, on its first use; without it nothing is written but
    what a writer is asked to write, and a FRU not laid out lacks its
    history records (:class:`orvane.NotFound`).

    The door and maintenance are settings of the whole process: while a
    Chassis is open, another one must use the same (else
    :class:`orvane.SettingConflict`); read-only and writable ones may be
    open at once. Close it with ``close()`` or a ``with`` block
    (:class:`orvane.ChassisClosed` afterwards). The library finds one set
    of locks and journals for a daemon however a process names it, in the
    host's state folder (``/var/lib/orvane``, or ``$ORVANE_STATE_DIR``
    when every process using the daemon sets it alike).

    ``for fru in chassis`` gives every FRU address the daemon resolves,
    present or not, ascending; ``chassis.present()`` those it holds,
    readable or not; ``chassis.unhealthy()`` those that cannot be read;
    ``chassis["/chassis/cp/ex0/sb0"]``, ``chassis["8:0:0"]`` and
    ``chassis[8, 0, 0]`` one FRU (:class:`orvane.NoSuchFru`, a KeyError,
    for none), ``chassis.get(key)`` one or None.
    """

    def __init__(self, door=None, read_only: Optional[bool] = None, maintain: Optional[bool] = False):
        self._open = False
        self.read_only = _switch("read_only", read_only, True)
        self.maintain = _switch("maintain", maintain, False)
        if self.maintain and self.read_only:
            raise InvalidArgument("maintain=True lays FRUs out, which writes: it needs read_only=False", -1)
        self.door = _door(door)
        refusal = _orvane.open_session(self.door, self.maintain)
        if refusal is not None:
            raise SettingConflict(refusal)
        self._open = True
        self._guard = threading.Lock()
        try:
            self._addresses = tuple(Address.of_word(w) for w in _orvane.chassis_addresses())
        except BaseException:
            self.close()  # the process's setting is not held by a Chassis that failed to open
            raise
        self._known = frozenset(self._addresses)

    def close(self) -> None:
        """Gives back the process's door and mode; using it on raises
        ChassisClosed."""
        if not self._open:
            return
        with self._guard:
            if self._open:
                self._open = False
                _orvane.close_session()

    @property
    def closed(self) -> bool:
        return not self._open

    def __enter__(self):
        self._ensure_open()
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_open", False):
            self.close()

    @property
    def addresses(self) -> Tuple[Address, ...]:
        """Every FRU address of the chassis, ascending."""
        self._ensure_open()
        return self._addresses

    def __iter__(self) -> Iterator[Fru]:
        self._ensure_open()
        for address in self._addresses:
            yield Fru(self, address)

    def __len__(self) -> int:
        self._ensure_open()
        return len(self._addresses)

    def present(self) -> List[Fru]:
        """The FRUs the chassis holds, readable or not, ascending by
        address."""
        return [fru for fru in self if fru.present]

    def unhealthy(self) -> List[Fru]:
        """The FRUs the chassis holds that cannot be read (each one's
        ``probe().problem`` says why), ascending by address."""
        return [fru for fru in self if fru.probe().health == UNREADABLE]

    def __contains__(self, key) -> bool:
        try:
            self._addresses_of(key)
        except (NoSuchFru, InvalidArgument, TypeError):
            return False
        return True

    def __getitem__(self, key) -> Fru:
        candidates = self._addresses_of(key)
        if len(candidates) == 1:
            return Fru(self, candidates[0])
        frus = [Fru(self, a) for a in candidates]  # kinds 9 to 12 share a path, and kind 0 ignores its indices
        return next((fru for fru in frus if fru.present), frus[0])

    def get(self, key, default=None):
        """chassis[key], or `default` when the chassis has no such FRU."""
        try:
            return self[key]
        except NoSuchFru:
            return default

    def addresses_of_path(self, path: str) -> List[Address]:
        """The chassis' addresses of a location path, ascending."""
        return [a for a in addresses_of_path(path) if a in self._known]

    def _addresses_of(self, key) -> List[Address]:
        self._ensure_open()
        if isinstance(key, (Address, tuple)):
            if not 1 <= len(key) <= 3:
                raise TypeError("a FRU address is (kind, index1, index2), not %r" % (key,))
            found = [Address(*(index_of(i, "an address member") for i in key))]
        elif isinstance(key, str) and key[:1].isdigit():
            _no_nul(key)
            word = _orvane.parse_address(key)  # the library's one grammar of addresses
            found = [] if word is None else [Address.of_word(word)]
        elif isinstance(key, str):
            found = addresses_of_path(key)
        else:
            raise TypeError("a FRU is named by a location path, 'KIND:INDEX1:INDEX2' or (kind, index1, index2), "
                            "not %s" % type(key).__name__)
        found = [a for a in found if a in self._known]
        if not found:
            raise NoSuchFru("no FRU %r in this chassis" % (key,), -1)
        return found

    def _ensure_open(self) -> None:
        if not self._open:
            raise ChassisClosed("the chassis of " + self.door)

    def _refuse_if_read_only(self, what: str) -> None:
        self._ensure_open()
        if self.read_only:
            raise ReadOnly(what)

    def __repr__(self):
        return "<orvane.Chassis %s%s%s>" % (self.door, " read-only" if self.read_only else "",
                                           " closed" if not self._open else "")


def _no_nul(text: str) -> None:
    if "\0" in text:
        raise InvalidArgument("%r holds a NUL character" % text, -1)


def fru_path(kind: int, index1: int = 0, index2: int = 0) -> str:
    """The location path of a FRU address ("/chassis/cp/ex3/sb3" for 8, 3).
    OutOfRange (an InvalidArgument) for a member outside 0 to 255,
    InvalidArgument for a kind with no path (above 23)."""
    members = [index_of(v, "an address member", 0, 255) for v in (kind, index1, index2)]
    path = _orvane.fru_path(*members)
    if path is None:
        raise InvalidArgument("no location path of address %d:%d:%d" % tuple(members), -1)
    return path


@functools.lru_cache(maxsize=1)
def _chassis_paths() -> Dict[str, Tuple[Address, ...]]:
    """Every address the chassis numbers, by location path (learnt once: the
    numbering is the chassis', not a store's)."""
    paths: Dict[str, List[Address]] = {}
    for word in _orvane.chassis_addresses():
        address = Address.of_word(word)
        paths.setdefault(_orvane.fru_path(*address), []).append(address)
    return {path: tuple(found) for path, found in paths.items()}


def addresses_of_path(path: str) -> List[Address]:
    """Every address a location path names, ascending: those the library
    parses it to and every address of the chassis that has it (kinds 9 to
    12 share their paths, and the centre plane's addresses all have
    "/chassis/cp")."""
    if not isinstance(path, str):
        raise TypeError("a location path is a str, not %s" % type(path).__name__)
    _no_nul(path)
    found = {Address.of_word(w) for w in _orvane.path_addresses(path)}
    found.update(_chassis_paths().get(path, ()))
    return sorted(found)


for _cls in (Address, Presence, Journal, Appended, Record, WritableRecord, Ring, Temperatures, Fru, Chassis):
    _cls.__module__ = "orvane"
