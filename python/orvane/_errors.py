"""The exceptions of the orvane package.

Every failure the library reports reaches Python as an instance of a
subclass of :class:`Error` that carries the library's result code
(``code``, a negative int), its name (``name``, such as ``"FRU_BAD_DATA"``)
and what it means (``meaning``). The classes group the codes the way a
caller reacts to them: :class:`NotFound` (the FRU holds no such record),
:class:`BadData` (the EEPROM content is damaged), :class:`DaemonError`
(the container daemon failed the request), and so on; each is also the
built-in exception a Python caller expects (a ValueError, a LookupError, a
PermissionError ...).

Every exception is made again from its ``args`` (``type(e)(*e.args)``
equals it), so it pickles and crosses a process pool; its message gives
what failed first, then the library's code.
"""

import errno as _errno
import os
from typing import Any, Dict, Optional, Tuple, Type, cast

from . import _orvane  # type: ignore[attr-defined]


class Error(Exception):
    """A failure of the library or of this package.

    ``code`` is the library's result code (None for a refusal of this
    package, such as :class:`ReadOnly`), ``name`` its name and ``meaning``
    a sentence saying what it means; ``context`` says what failed.
    """

    code: Optional[int] = None
    name: str = "ORVANE_ERROR"
    meaning: str = "the operation failed"

    def __init__(self, context: str = "", code: Optional[int] = None):
        # One argument only reaches the built-in bases: OSError would read
        # two as errno and strerror.
        super().__init__(context)
        self.args = (context,) if code is None else (context, code)
        self.context = context
        if code is not None:
            self.code = code
        if self.code is not None:
            known = _orvane.result_text(self.code)  # the library names and explains its codes
            self.name, self.meaning = known if known else (
                "FRU_RESULT_%d" % self.code, "a result code the library does not define")

    def __str__(self) -> str:
        return "%s: %s: %s" % (self.context, self.name, self.meaning) if self.context else \
            "%s: %s" % (self.name, self.meaning)

    def __reduce__(self):
        return type(self), self.args


class InvalidArgument(Error, ValueError):
    """FRU_INVALID_ARG: an argument the library refuses (a value out of a
    member's range, a location path holding a NUL character)."""

    code = -1

    def __str__(self) -> str:
        # The cause is the package's own; the library's meaning (a null
        # pointer, an unknown kind ...) would only mislead.
        return "%s (%s)" % (self.context, self.name) if self.context else super().__str__()


class OutOfRange(InvalidArgument, OverflowError):
    """An integer outside what a record member or an argument can hold."""


class NoSuchFru(InvalidArgument, KeyError):
    """A FRU name, address or location path that names no FRU of the
    chassis (``chassis[...]``)."""

    __str__ = InvalidArgument.__str__  # KeyError's own would quote the message


class NotFound(Error, LookupError):
    """FRU_PACKET_NOT_FOUND: the FRU holds no such record, or its packet
    list cannot be built."""

    code = -3


class NoSuchInstance(NotFound, KeyError):
    """A temperature history instance the FRU does not hold."""

    __str__ = NotFound.__str__


class DaemonError(Error):
    """The container daemon failed the request (FRU_QELD_ERROR and the
    daemon's named codes below)."""

    code = -2


class StaleCache(DaemonError):
    """FRU_CACHE_INVALID: the container changed under the cached view. The
    package has refreshed and retried once already."""

    code = -5


class BadData(Error):
    """FRU_BAD_DATA: the EEPROM content is corrupt (bad section header or
    CRC, or a stored payload of the wrong length)."""

    code = -6


class BadRingControl(BadData):
    """FRU_BAD_ITER_CTRL_INFO: a ring record's stored control block is
    inconsistent."""

    code = -15


class ReadFailed(DaemonError):
    """FRU_READ_FAILED: the EEPROM could not be read."""

    code = -7


class WriteFailed(DaemonError):
    """FRU_WRITE_FAILED: the EEPROM could not be written."""

    code = -8


class _Denied(PermissionError):
    """A read or write the system refused (EACCES, EPERM): ``errno`` and
    ``strerror`` say so; args are (context, code, errno)."""

    context: str
    name: str
    meaning: str

    def __init__(self, context: str = "", code: Optional[int] = None, error: int = _errno.EACCES):
        Error.__init__(self, context, code)  # type: ignore[arg-type]
        self.args = (context, cast(Error, self).code, error)
        self.errno, self.strerror = error, os.strerror(error)

    def __str__(self) -> str:
        return "%s: %s: %s: %s" % (self.context, self.strerror, self.name, self.meaning)


class ReadDenied(_Denied, ReadFailed):
    """FRU_READ_FAILED because the system refused this user the read."""


class WriteDenied(_Denied, WriteFailed):
    """FRU_WRITE_FAILED because the system refused this user the write."""


class SegmentExists(DaemonError):
    """FRU_SEGMENT_EXISTS: the segment exists already."""

    code = -9


class NoSpace(DaemonError):
    """FRU_NO_SPACE: no space left in the EEPROM section or segment."""

    code = -10


class AccessRefused(DaemonError):
    """FRU_BAD_ACCESS: the container daemon refused the access."""

    code = -11


class WriteProtected(DaemonError):
    """FRU_BAD_PERMISSION: the section is write-protected."""

    code = -12


class NotSupported(DaemonError):
    """FRU_NOT_SUPPORTED: the daemon does not support the operation."""

    code = -13


class BufferTooSmall(Error):
    """FRU_BUFFER_TOO_SMALL: the record holds more entries than the buffer."""

    code = -14


class NoSuchEntry(Error, IndexError):
    """FRU_NO_SUCH_ENTRY: the ring holds no such entry (it is empty, or the
    index is out of range)."""

    code = -16


class LockTimeout(Error, TimeoutError):
    """FRU_LOCK_TIMEOUT: the FRU's update lock was not had within the wait
    (another writer held it); nothing was written."""

    code = -17

    def __str__(self) -> str:
        return "%s: %s: %s; nothing was written" % (self.context, self.name, self.meaning)


class JournalPending(Error):
    """FRU_JOURNAL_PENDING: the FRU has a journal the library cannot finish
    now (it cannot be read or trusted, or the migration or rewrite it
    records cannot be completed): nothing was written, since the write
    would be lost to the journal or hide its records. ``filename`` is the
    journal's path (None when it could not be listed)."""

    code = -18

    def __init__(self, context: str = "", code: Optional[int] = -18, filename: Optional[str] = None):
        super().__init__(context, code)
        self.filename = filename
        if filename is not None:
            self.args = (context, code, filename)

    def __str__(self) -> str:
        text = super().__str__()
        return "%s (the journal %s)" % (text, self.filename) if self.filename else text


class ReadOnly(Error, PermissionError):
    """A write on a Chassis opened read-only; nothing was written."""

    name = "READ_ONLY"
    meaning = "the chassis was opened read-only (orvane.Chassis(read_only=False) writes)"

    def __str__(self) -> str:
        return "%s: %s: %s; nothing was written" % (self.context, self.name, self.meaning)


class ChassisClosed(Error, ValueError):
    """A use of a Chassis, or of one of its FRUs, after its close()."""

    name = "CHASSIS_CLOSED"
    meaning = "the chassis is closed"


class SettingConflict(Error):
    """A Chassis that asks for another door or maintenance setting than a
    Chassis of this process that is open: both are settings of the whole
    process."""

    name = "SETTING_CONFLICT"
    meaning = "the door and maintenance are settings of the whole process: close the other Chassis first"


class LockUnavailable(Error, PermissionError):
    """FRU_BAD_PERMISSION from a writer that could not take the FRU's
    update lock, shared by every writer of the host: nothing was written.
    ``lock`` is the lock ("update"), ``filename`` the lock file or folder
    that failed and ``errno``/``strerror`` the system's error; the message
    names both."""

    def __init__(self, context: str, lock: str, path: str, error: int):
        super().__init__(context, -12)
        self.args = (context, lock, path, error)
        self.meaning = "the %s lock could not be taken" % lock
        self.lock, self.filename, self.errno, self.strerror = lock, path, error, os.strerror(error)

    def __str__(self) -> str:
        # OSError's own text would show only errno and file, not the library's code.
        return "%s: %s: %s: %s: %s; nothing was written" % (
            self.context, self.filename, self.strerror, self.name, self.meaning)


#: code -> class; the library gives each code's name and meaning.
_CODED: Tuple[Type[Error], ...] = (
    InvalidArgument, DaemonError, NotFound, StaleCache, BadData, ReadFailed, WriteFailed, SegmentExists, NoSpace,
    AccessRefused, WriteProtected, NotSupported, BufferTooSmall, BadRingControl, NoSuchEntry, LockTimeout,
    JournalPending)
_BY_CODE: Dict[Optional[int], Type[Error]] = {cls.code: cls for cls in _CODED}
_DENIED: Dict[Optional[int], Any] = {ReadFailed.code: ReadDenied, WriteFailed.code: WriteDenied}


def error_for(code: int, context: str = "", error: int = 0) -> Error:
    """The exception for a library result code (an Error for an unknown
    one); `error`, the system's errno of the failed call when known, makes
    a refused read or write a PermissionError."""
    if error in (_errno.EACCES, _errno.EPERM) and code in _DENIED:
        return _DENIED[code](context, code, error)
    return _BY_CODE.get(code, Error)(context, code)


def check(code: int, context: str = "") -> None:
    """Raises the exception of a non-zero result code."""
    if code != 0:
        raise error_for(code, context)


def check_write(code: int, refusal, context: str = "") -> None:
    """check() for a write or an update lock: FRU_BAD_PERMISSION with the
    lock's refusal of the same attempt ((lock, path, errno), else None) is
    LockUnavailable."""
    if code == -12 and refusal is not None:
        raise LockUnavailable(context, *refusal)
    check(code, context)  # FRU_LOCK_TIMEOUT is LockTimeout


PUBLIC = (Error, InvalidArgument, OutOfRange, NoSuchFru, NotFound, NoSuchInstance, DaemonError, StaleCache, BadData,
          BadRingControl, ReadFailed, WriteFailed, ReadDenied, WriteDenied, SegmentExists, NoSpace, AccessRefused,
          WriteProtected, NotSupported, BufferTooSmall, NoSuchEntry, LockTimeout, JournalPending, ReadOnly,
          ChassisClosed, SettingConflict, LockUnavailable)
for _cls in PUBLIC:
    _cls.__module__ = "orvane"  # tracebacks and reprs name orvane.NotFound, where callers find it
