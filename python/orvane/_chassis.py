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
import os
import threading
from typing import Iterator, NamedTuple, Optional, Tuple

from . import _orvane
from ._errors import Error, InvalidArgument, JournalPending, NoSuchEntry, NotFound, ReadOnly, check, check_write, error_for
from ._records import (EcoRecord, InstallationEntry, ManufacturingRecord, PowerEvent, PowerSummary,
                       SoftError, TemperatureHistory, members_of)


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


class Presence(NamedTuple):
    """One probe of a FRU: whether it answers, its health ("ok", "absent"
    or "damaged") and, unless ok, the error the library or daemon gave."""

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


#: OrvaneJournalState by number.
_JOURNAL_STATES = ("pending", "unreadable", "damaged", "foreign", "unplaceable", "untrusted", "superseded")


#: The results that say a FRU's EEPROM is there but its content cannot be
#: used (as orvane serve classes them); any other failure to list a FRU
#: means the daemon holds no container there.
_DAMAGE = frozenset((-2, -6, -7, -11, -15))


def _damage(fru: "Fru") -> int:
    """The library says only that a record cannot be found; when the
    daemon's own answer for the container is damage, that (mapped) says
    how. 0 when the FRU is not damaged."""
    code = _orvane.diagnose(fru.address.word)
    return code if code in _DAMAGE else 0


def _check(code: int, fru: "Fru", what: str) -> None:
    if code == -3:
        code = _damage(fru) or code
    if code != 0:
        raise error_for(code, "%s of %s" % (what, fru.label))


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
    def __init__(self, fru: "Fru"):
        self._fru = fru

    def _word(self) -> int:
        """The FRU's address word, once the chassis is known open."""
        self._fru.chassis._ensure_open()
        return self._fru.address.word

    def _writable(self) -> int:
        self._fru.chassis._refuse_if_read_only()
        return self._fru.address.word


class Record(_Accessor):
    """A record read whole (manufacturing, power summary, ECO): ``read()``
    gives the record now; its members are also readable here directly
    (``fru.man.manWord``), each access reading the record."""

    def __init__(self, fru: "Fru", cls):
        super().__init__(fru)
        self._cls = cls

    def read(self):
        """The record as the FRU holds it now (a frozen object)."""
        result, members = _orvane.read_record(self._word(), self._cls.RECORD)
        _check(result, self._fru, self._cls.RECORD)
        return self._cls(*members)

    def to_dict(self):
        return self.read().to_dict()

    def __getattr__(self, name):
        if name.startswith("_") or name not in self._cls.__dataclass_fields__:
            raise AttributeError(name)
        return getattr(self.read(), name)

    def __repr__(self):
        return "<%s of %s>" % (self._cls.__name__, self._fru.label)


class WritableRecord(Record):
    """A record read and written whole: the power summary."""

    def set(self, **members):
        """Writes the record: the members named (by member name or
        keyword: ``word1=``), the others keep their stored values. Read and
        write hold the FRU's update lock. Returns the record written."""
        word = self._writable()
        with self._fru.update_lock():
            values = members_of(self._cls, members, self.read())
            _check_written(_write(lambda: _orvane.write_record(word, self._cls.RECORD, values)), self._fru,
                           "writing " + self._cls.RECORD)
        return self._cls(*values)


def _write(call) -> int:
    """The library's result of a write; a value the record cannot hold is
    InvalidArgument."""
    try:
        return call()
    except ValueError as e:
        raise InvalidArgument(str(e), -1) from None


class Ring(_Accessor, collections.abc.Sequence):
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

    def read(self):
        """Every entry, oldest first, as a tuple of frozen entries."""
        result, entries = _orvane.read_ring(self._word(), self._cls.RECORD)
        _check(result, self._fru, self._cls.RECORD)
        return tuple(self._cls(*e) for e in entries)

    def __len__(self) -> int:
        return self.used

    def __iter__(self):
        return iter(self.read())

    def __getitem__(self, index):
        if isinstance(index, slice):
            return self.read()[index]
        if not isinstance(index, int):
            raise TypeError("ring indices are int or slice")
        if index < -1:  # the library knows -1, the newest; other negatives count from it
            index += len(self)
            if index < 0:
                raise NoSuchEntry("entry %d of %s" % (index, self._fru.label), -16)
        result, members = _orvane.read_entry(self._word(), self._cls.RECORD, index)
        _check(result, self._fru, "entry %d of %s" % (index, self._cls.RECORD))
        return self._cls(*members)

    def append(self, **members):
        """Appends an entry (members by name or keyword, the others zero);
        a full ring drops its oldest. Returns the entry written."""
        return self._store(members, None, False)

    def replace_last(self, **members):
        """Rewrites the newest entry: the members named, the others keep
        the newest entry's values. NoSuchEntry when the ring is empty."""
        with self._fru.update_lock():
            return self._store(members, self[-1], True)

    def _store(self, members, start, replace_last):
        word = self._writable()
        values = members_of(self._cls, members, start)
        _check_written(_write(lambda: _orvane.write_entry(word, self._cls.RECORD, values, replace_last)), self._fru,
                       "writing " + self._cls.RECORD)
        return self._cls(*values)

    def __repr__(self):
        return "<%s ring of %s>" % (self._cls.__name__, self._fru.label)


class Temperatures(_Accessor, collections.abc.Mapping):
    """The temperature history packets of a FRU by instance number: those
    its layout holds and any other its EEPROM carries. ``temps[1]`` reads
    instance 1 (KeyError, an orvane.NotFound, when the FRU lacks it)."""

    @property
    def instances(self):
        """The instance numbers, ascending."""
        return tuple(_orvane.temperature_instances(self._word()))

    def __getitem__(self, instance: int) -> TemperatureHistory:
        if not isinstance(instance, int) or not 0 <= instance <= 255:
            raise KeyError(instance)
        result, members = _orvane.read_record(self._word(), TemperatureHistory.RECORD, instance)
        what = "Temperature_HistoryR instance %d" % instance
        if result == -3:
            result = _damage(self._fru) or result
        if result == -3:
            raise _MissingInstance("%s of %s" % (what, self._fru.label), -3)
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

    def set(self, instance: int, **members) -> TemperatureHistory:
        """Writes one instance's packet whole: the members named, the
        others keep their stored values."""
        word = self._writable()
        with self._fru.update_lock():
            values = members_of(TemperatureHistory, dict(members, instance=instance), self[instance])
            _check_written(_write(lambda: _orvane.write_record(word, TemperatureHistory.RECORD, values)), self._fru,
                           "writing Temperature_HistoryR instance %d" % instance)
        return TemperatureHistory(*values)

    def __repr__(self):
        return "<temperature histories of %s>" % self._fru.label


class _MissingInstance(NotFound, KeyError):
    """A temperature instance the FRU does not hold."""


class Fru:
    """One FRU of a chassis: ``address``, ``name`` ("8:0:0"), ``path``
    ("/chassis/cp/ex0/sb0"), ``present`` and ``health``, and its records:
    ``man``, ``installations``, ``power_events``, ``soft_errors``,
    ``power_summary``, ``temperatures``, ``eco``."""

    def __init__(self, chassis: "Chassis", address: Address):
        self.chassis = chassis
        self.address = address
        self.path = fru_path(*address)
        self.man = Record(self, ManufacturingRecord)
        self.installations = Ring(self, InstallationEntry)
        self.power_events = Ring(self, PowerEvent)
        self.soft_errors = Ring(self, SoftError)
        self.power_summary = WritableRecord(self, PowerSummary)
        self.temperatures = Temperatures(self)
        self.eco = Record(self, EcoRecord)

    @property
    def name(self) -> str:
        return self.address.name

    @property
    def label(self) -> str:
        return "%s (%s)" % (self.path, self.name)

    def probe(self) -> Presence:
        """Asks the library whether the FRU answers (its manufacturing
        record reads); for one that does not, the daemon's own code tells
        an absent FRU from a damaged one."""
        self.chassis._ensure_open()
        result = _orvane.probe(self.address.word)
        if result == 0:
            return Presence(True, "ok", None)
        return Presence(False, "damaged" if result in _DAMAGE else "absent", error_for(result, self.label))

    @property
    def present(self) -> bool:
        return self.probe().present

    @property
    def health(self) -> str:
        """"ok", "absent" or "damaged"."""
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
        """Whether the FRU's last listing in this process, read-only, found
        another process's layout maintenance under way and listed the FRU
        as it stood; the next listing sets or clears it."""
        self.chassis._ensure_open()
        result, in_progress = _orvane.maintenance_in_progress(self.address.word)
        check(result, self.label)
        return in_progress

    @contextlib.contextmanager
    def update_lock(self):
        """Holds the FRU's update lock, shared with every writer of the
        host, for a read-modify-write of the caller's own. Holds nest in
        one thread; the package's writers inside do not wait."""
        self.chassis._refuse_if_read_only()
        check_write(_orvane.lock_updates(self.address.word), _orvane.lock_refusal(), "update lock of " + self.label)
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


class Chassis:
    """The FRUs behind a container daemon door.

    ``Chassis(door=None, read_only=True)``: door None is the process's
    default (``$QELD_DOOR``). Read-only switches the library's layout
    maintenance off, so nothing is written to any EEPROM, and refuses every
    write with :class:`orvane.ReadOnly`. The door and the mode are settings
    of the whole process: while a Chassis is open, another one must use the
    same (else :class:`orvane.Error`). Close it with ``close()`` or a
    ``with`` block. The door is used as spelled: the library finds one
    set of locks and journals for a daemon however a process names it, in
    the host's state folder (``/var/lib/orvane``, or ``$ORVANE_STATE_DIR``
    when every process using the daemon sets it alike).

    ``for fru in chassis`` gives every FRU address the daemon resolves,
    present or not, ascending; ``chassis.present()`` those that answer;
    ``chassis["/chassis/cp/ex0/sb0"]``, ``chassis["8:0:0"]`` and
    ``chassis[8, 0, 0]`` one FRU.
    """

    def __init__(self, door: Optional[str] = None, read_only: bool = True):
        door = _orvane.initial_door() if door is None else os.fspath(door)
        refusal = _orvane.open_session(door, bool(read_only))
        if refusal is not None:
            raise Error(refusal)
        self._open = True
        self._guard = threading.Lock()
        self.read_only = bool(read_only)
        self.door = _orvane.current_door()
        try:
            self._addresses = tuple(Address.of_word(w) for w in _orvane.chassis_addresses())
        except BaseException:
            self.close()  # the process's setting is not held by a Chassis that failed to open
            raise
        self._known = frozenset(self._addresses)

    def close(self) -> None:
        """Gives back the process's door and mode; reading on is an error."""
        with self._guard:
            if self._open:
                self._open = False
                _orvane.close_session()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def __del__(self):
        if getattr(self, "_open", False):
            self.close()

    @property
    def addresses(self):
        """Every FRU address of the chassis, ascending."""
        return self._addresses

    def __iter__(self) -> Iterator[Fru]:
        for address in self._addresses:
            yield Fru(self, address)

    def __len__(self) -> int:
        return len(self._addresses)

    def present(self):
        """The FRUs that answer, ascending by address."""
        return [fru for fru in self if fru.present]

    def __contains__(self, key) -> bool:
        try:
            self._addresses_of(key)
        except (InvalidArgument, TypeError):
            return False
        return True

    def __getitem__(self, key) -> Fru:
        candidates = self._addresses_of(key)
        if len(candidates) == 1:
            return Fru(self, candidates[0])
        frus = [Fru(self, a) for a in candidates]  # kinds 9 to 12 share a path, and kind 0 ignores its indices
        return next((fru for fru in frus if fru.present), frus[0])

    def _addresses_of(self, key):
        if isinstance(key, Address):
            found = [key]
        elif isinstance(key, tuple):
            found = [Address(*key)]
        elif isinstance(key, str) and key[:1].isdigit():
            word = _orvane.parse_address(key)  # the library's one grammar of addresses
            if word is None:
                raise InvalidArgument("%r is not KIND:INDEX1:INDEX2" % key, -1)
            found = [Address.of_word(word)]
        elif isinstance(key, str):
            found = [Address.of_word(w) for w in _orvane.path_addresses(key)]
        else:
            raise TypeError("a FRU is named by a location path, 'KIND:INDEX1:INDEX2' or (kind, index1, index2)")
        found = [a for a in found if a in self._known]
        if not found:
            raise InvalidArgument("no FRU %r in this chassis" % (key,), -1)
        return found

    def _ensure_open(self) -> None:
        if not self._open:
            raise Error("the chassis is closed")

    def _refuse_if_read_only(self) -> None:
        if self.read_only:
            raise ReadOnly("nothing written")
        self._ensure_open()

    def __repr__(self):
        return "<orvane.Chassis %s%s>" % (self.door, " read-only" if self.read_only else "")


def fru_path(kind: int, index1: int = 0, index2: int = 0) -> str:
    """The location path of a FRU address ("/chassis/cp/ex3/sb3" for 8, 3).
    InvalidArgument for a kind with no path (above 23) or an index outside
    0 to 255."""
    path = _orvane.fru_path(kind, index1, index2)
    if path is None:
        raise InvalidArgument("address %d:%d:%d" % (kind, index1, index2), -1)
    return path


def addresses_of_path(path: str):
    """The addresses a location path names, ascending (kinds 9 to 12 share
    theirs; an index the path does not show is 0)."""
    return [Address.of_word(w) for w in _orvane.path_addresses(path)]
