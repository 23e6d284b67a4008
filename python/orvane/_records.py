"""The record classes: one frozen dataclass per record of the library.

The members keep the names of the library's structures (``eventWord``,
``manBlock1``), in the structure's order; a number member is an int, a byte
block is bytes of the block's full width. The member lists come from the
extension module, which takes them from the structures themselves.
"""

import dataclasses
from typing import Any, Dict, Tuple

from . import _orvane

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


def _to_dict(self) -> Dict[str, Any]:
    """The members by name, in the structure's order."""
    return {m.name: getattr(self, m.name) for m in self.MEMBERS}


def _make_class(record: str):
    members, capacity = _SHAPES[record]
    described = tuple(Member(*m) for m in members)
    fields = [(m.name, int if m.number else bytes) for m in described]
    cls = dataclasses.make_dataclass(
        _CLASS_NAMES[record], fields, frozen=True, slots=True,
        namespace={"to_dict": _to_dict, "RECORD": record, "MEMBERS": described, "CAPACITY": capacity})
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


def members_of(cls, given: Dict[str, Any], start=None) -> Tuple[Any, ...]:
    """The member tuple a writer sends: the given members by name or by
    keyword, the others from `start` (a record) or zero.

    Raises TypeError for a name the record does not have, and
    InvalidArgument (a ValueError) for a value of the wrong type.
    """
    from ._errors import InvalidArgument

    by_name = {m.name: m for m in cls.MEMBERS}
    by_name.update({m.keyword: m for m in cls.MEMBERS})
    values = {m.name: (getattr(start, m.name) if start is not None else (0 if m.number else b""))
              for m in cls.MEMBERS}
    for key, value in given.items():
        member = by_name.get(key)
        if member is None:
            raise TypeError("%s has no member %r (members: %s)" % (
                cls.__name__, key, ", ".join("%s/%s" % (m.name, m.keyword) for m in cls.MEMBERS)))
        if not member.number:
            if isinstance(value, str):
                try:
                    value = value.encode("ascii")
                except UnicodeEncodeError:
                    raise InvalidArgument("%s takes bytes or ASCII text" % member.name, -1) from None
            elif isinstance(value, (bytearray, memoryview)):
                value = bytes(value)
            if isinstance(value, bytes) and len(value) < member.width:
                value = value.ljust(member.width, b"\0")  # a shorter block is padded with NUL bytes
        values[member.name] = value
    return tuple(values[m.name] for m in cls.MEMBERS)


def text(block: bytes):
    """A block's text without its NUL padding, or None when it holds
    anything but printable ASCII before the padding."""
    used = block.rstrip(b"\0")
    return used.decode("ascii") if all(0x20 <= b <= 0x7E for b in used) else None
