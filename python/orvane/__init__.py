"""orvane: the FRU EEPROM records of a chassis, through libOrvane.

    import orvane
    with orvane.Chassis() as chassis:            # $QELD_DOOR, read-only
        for fru in chassis.present():
            print(fru.path, fru.man.read().manWord, len(fru.power_events))

A :class:`Chassis` holds the FRUs behind a container daemon door; each
:class:`Fru` has its address, location path, presence, health and records.
Records are frozen objects with the library's member names and
``to_dict()``; the three ring records are sequences, oldest first. Writes
(``fru.power_events.append(word=..., byte=...)``,
``fru.power_summary.set(word1=...)``) need ``read_only=False`` and hold the
FRU's update lock. Failures raise subclasses of :class:`Error` carrying the
library's result code and its name. See docs/python.md for a tour.
"""

try:
    from . import _orvane
except ImportError as e:
    if "static TLS" not in str(e):
        raise
    # libOrvane.so.1 keeps a per-thread block in static TLS, more than
    # glibc sets aside for libraries loaded after a program has started.
    raise ImportError(
        "%s; libOrvane.so.1 needs more static TLS than glibc keeps for libraries loaded after start-up: "
        "start Python with GLIBC_TUNABLES=glibc.rtld.optional_static_tls=65536 in its environment "
        "(or with LD_PRELOAD=libOrvane.so.1)" % e) from None
from ._chassis import (Address, Chassis, Fru, Journal, Presence, Record, Ring, Temperatures,
                       WritableRecord, addresses_of_path, fru_path)
from ._codec import Tag, decode_tag, make_tag, tag_letter, tag_size, tags_equal
from ._errors import (AccessRefused, BadData, BadRingControl, BufferTooSmall, DaemonError, Error,
                      InvalidArgument, LockUnavailable, NoSpace, NoSuchEntry, NotFound, NotSupported,
                      ReadFailed, ReadOnly, SegmentExists, StaleCache, WriteFailed, WriteProtected, error_for)
from ._records import (EcoRecord, InstallationEntry, ManufacturingRecord, Member, PowerEvent, PowerSummary,
                       RECORD_CLASSES, SoftError, TemperatureHistory, text)


def statistics() -> dict:
    """The library's counters since the process started: enumerations,
    migrations, rollbacks, journal recoveries, daemon failures by code."""
    return _orvane.statistics()


__all__ = [
    "AccessRefused", "Address", "BadData", "BadRingControl", "BufferTooSmall", "Chassis", "DaemonError",
    "EcoRecord", "Error", "Fru", "InstallationEntry", "InvalidArgument", "Journal", "LockUnavailable",
    "ManufacturingRecord", "Member",
    "NoSpace", "NoSuchEntry", "NotFound", "NotSupported", "PowerEvent", "PowerSummary", "Presence",
    "RECORD_CLASSES", "ReadFailed", "ReadOnly", "Record", "Ring", "SegmentExists", "SoftError", "StaleCache",
    "Tag", "TemperatureHistory", "Temperatures", "WritableRecord", "WriteFailed", "WriteProtected",
    "addresses_of_path", "decode_tag", "error_for", "fru_path", "make_tag", "statistics", "tag_letter",
    "tag_size", "tags_equal", "text",
]
