"""The record classes: one frozen dataclass per record of the library.

The members keep the names of the library's structures (``eventWord``,
``manBlock1``), in the structure's order; a number member is an int, a byte
block is bytes of the block's full width. The member lists come from the
extension module, which takes them from the structures themselves.
"""

import dataclasses
import operator
from typing import Any, ClassVar, Dict, Optional, Tuple

from . import _orvane  # type: ignore[attr-defined]

#: Python class name of each record of the library.
_CLASS_NAMES = {
    "ManR": "ManufacturingRecord",
    "InstallationR": "InstallationEntry",
    "Power_EventsR": "PowerEvent",
    "Soft_ErrorsR": "SoftError",
    "Power_SummaryR": "PowerSummary",
    "Temperature_HistoryR": "TemperatureHistory",
    "ECO_CurrentR": "EcoRecord",
}

_SHAPES = _orvane.record_shapes()


@dataclasses.dataclass(frozen=True)
class Member:
    """One member of a record: its name, the short keyword writers take
    too, whether it is a number, and its width in bytes."""

    name: str
    keyword: str
    number: bool
    width: int


class _RecordBase:
    """What every record class has beside its members: ``RECORD`` (the
    library's record name), ``MEMBERS``, ``CAPACITY`` (of a ring, else 0)
    and ``to_dict()``."""

    __slots__ = ()
    RECORD: ClassVar[str]
    MEMBERS: ClassVar[Tuple[Member, ...]]
    CAPACITY: ClassVar[int]

    def to_dict(self) -> Dict[str, Any]:
        """The members by name, in the structure's order."""
        return {m.name: getattr(self, m.name) for m in self.MEMBERS}


def _make_class(record: str):
    members, capacity = _SHAPES[record]
    described = tuple(Member(*m) for m in members)
    fields = [(m.name, int if m.number else bytes) for m in described]
    cls = dataclasses.make_dataclass(
        _CLASS_NAMES[record], fields, bases=(_RecordBase,), frozen=True, slots=True,
        namespace={"RECORD": record, "MEMBERS": described, "CAPACITY": capacity})
    cls.__module__ = "orvane"
    cls.__doc__ = "The library's %s record: %s. Frozen; to_dict() gives the members by name." % (
        record, ", ".join(m.name for m in described))
    return cls


RECORD_CLASSES = {record: _make_class(record) for record in _CLASS_NAMES}

ManufacturingRecord = RECORD_CLASSES["ManR"]
InstallationEntry = RECORD_CLASSES["InstallationR"]
PowerEvent = RECORD_CLASSES["Power_EventsR"]
SoftError = RECORD_CLASSES["Soft_ErrorsR"]
PowerSummary = RECORD_CLASSES["Power_SummaryR"]
TemperatureHistory = RECORD_CLASSES["Temperature_HistoryR"]
EcoRecord = RECORD_CLASSES["ECO_CurrentR"]


Member.__module__ = "orvane"


def index_of(value, what: str, low: Optional[int] = None, high: Optional[int] = None) -> int:
    """An int argument (anything with __index__ but a bool): TypeError for
    another type, OutOfRange (an OverflowError) outside low to high."""
    from ._errors import OutOfRange

    if isinstance(value, bool):
        raise TypeError("%s is an int, not a bool" % what)
    try:
        number = operator.index(value)
    except TypeError:
        raise TypeError("%s is an int, not %s" % (what, type(value).__name__)) from None
    if (low is not None and number < low) or (high is not None and number > high):
        raise OutOfRange("%s takes %s to %s, not %d" % (what, low, high, number), -1)
    return number


def _block(value, cls, member: Member) -> bytes:
    from ._errors import InvalidArgument

    where = "%s.%s" % (cls.__name__, member.name)
    if isinstance(value, str):
        try:
            value = value.encode("ascii")
        except UnicodeEncodeError:
            raise InvalidArgument("%s takes bytes or ASCII text, not %r" % (where, value), -1) from None
    elif isinstance(value, (bytearray, memoryview)):
        value = bytes(value)
    elif not isinstance(value, bytes):
        raise TypeError("%s takes bytes or ASCII text, not %s" % (where, type(value).__name__))
    if len(value) > member.width:
        raise InvalidArgument("%s holds %d bytes, not %d" % (where, member.width, len(value)), -1)
    return value.ljust(member.width, b"\0")  # a shorter block is padded with NUL bytes


def members_of(cls, given: Dict[str, Any], start=None, complete: bool = False) -> Tuple[Any, ...]:
    """The member tuple a writer sends: the given members by name or by
    keyword, the others from `start` (a record) or, unless `complete` asks
    for every one, zero.

    Raises TypeError for a name the record does not have, a member given
    twice (by name and keyword) or missing, or a value of the wrong type;
    OutOfRange (an OverflowError) for a number the member cannot hold and
    InvalidArgument (a ValueError) for a block it cannot.
    """
    by_name = {m.name: m for m in cls.MEMBERS}
    by_name.update({m.keyword: m for m in cls.MEMBERS})
    values = {m.name: (getattr(start, m.name) if start is not None else (0 if m.number else b"\0" * m.width))
              for m in cls.MEMBERS}
    named: Dict[str, str] = {}
    for key, value in given.items():
        member = by_name.get(key)
        if member is None:
            raise TypeError("%s has no member %r (members: %s)" % (
                cls.__name__, key, ", ".join("%s/%s" % (m.name, m.keyword) for m in cls.MEMBERS)))
        if member.name in named:
            raise TypeError("%s.%s given twice (as %s and %s)" % (cls.__name__, member.name, named[member.name], key))
        named[member.name] = key
        if member.number:
            values[member.name] = index_of(value, "%s.%s" % (cls.__name__, member.name), 0,
                                           (1 << 8 * member.width) - 1)
        else:
            values[member.name] = _block(value, cls, member)
    missing = [m for m in cls.MEMBERS if m.name not in named]
    if complete and missing:
        raise TypeError("%s needs every member: %s missing" % (
            cls.__name__, ", ".join("%s (%s=)" % (m.name, m.keyword) for m in missing)))
    return tuple(values[m.name] for m in cls.MEMBERS)


def text(block: bytes):
    """A block's text without its NUL padding, or None when it holds
    anything but printable ASCII before the padding."""
    used = block.rstrip(b"\0")
    return used.decode("ascii") if all(0x20 <= b <= 0x7E for b in used) else None
