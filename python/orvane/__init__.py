"""orvane: the FRU EEPROM records of a chassis, through libOrvane.

    import orvane
    with orvane.Chassis() as chassis:            # $QELD_DOOR, read-only
        for fru in chassis.present():
            print(fru.path, fru.health, len(fru.power_events))

A :class:`Chassis` holds the FRUs behind a container daemon door; each
:class:`Fru` has its address, location path, presence, health and records.
Records are frozen objects with the library's member names and
``to_dict()``; the three ring records are sequences, oldest first. Writes
(``fru.power_events.append(word=..., byte=...)``,
``fru.power_summary.set(word1=...)``) need ``read_only=False`` and hold the
FRU's update lock. Failures raise subclasses of :class:`Error` carrying the
library's result code and its name. See docs/python.md for a tour.
"""

from . import _orvane
from ._chassis import (ABSENT, HEALTHY, UNREADABLE, Address, Appended, Chassis, Fru, Journal, Presence, Record, Ring,
                       Temperatures, WritableRecord, addresses_of_path, fru_path)
from ._codec import Tag, decode_tag, make_tag, tag_letter, tag_size, tags_equal
from ._errors import (AccessRefused, BadData, BadRingControl, BufferTooSmall, ChassisClosed, DaemonError, Error,
                      InvalidArgument, JournalPending, LockTimeout, LockUnavailable, NoSpace, NoSuchEntry, NoSuchFru,
                      NoSuchInstance, NotFound, NotSupported, OutOfRange, ReadDenied, ReadFailed, ReadOnly,
                      SegmentExists, SettingConflict, StaleCache, WriteDenied, WriteFailed, WriteProtected, error_for)
from ._records import (EcoRecord, InstallationEntry, ManufacturingRecord, Member, PowerEvent, PowerSummary,
                       RECORD_CLASSES, SoftError, TemperatureHistory, text)
from ._version import __version__


def statistics() -> dict:
    """The library's counters since the process started: enumerations,
    migrations, rollbacks, journal recoveries, daemon failures by code."""
    return _orvane.statistics()


__all__ = [
    "ABSENT", "AccessRefused", "Address", "Appended", "BadData", "BadRingControl", "BufferTooSmall", "Chassis",
    "ChassisClosed", "DaemonError", "EcoRecord", "Error", "Fru", "HEALTHY", "InstallationEntry", "InvalidArgument",
    "Journal", "JournalPending", "LockTimeout", "LockUnavailable", "ManufacturingRecord", "Member", "NoSpace",
    "NoSuchEntry", "NoSuchFru", "NoSuchInstance", "NotFound", "NotSupported", "OutOfRange", "PowerEvent",
    "PowerSummary", "Presence", "RECORD_CLASSES", "ReadDenied", "ReadFailed", "ReadOnly", "Record", "Ring",
    "SegmentExists", "SettingConflict", "SoftError", "StaleCache", "Tag", "TemperatureHistory", "Temperatures",
    "UNREADABLE", "WritableRecord", "WriteDenied", "WriteFailed", "WriteProtected", "__version__",
    "addresses_of_path", "decode_tag", "error_for", "fru_path", "make_tag", "statistics", "tag_letter", "tag_size",
    "tags_equal", "text",
]
