"""The exceptions of the orvane package.

Every failure the library reports reaches Python as an instance of a
subclass of :class:`Error` that carries the library's result code
(``code``, a negative int), its name (``name``, such as ``"FRU_BAD_DATA"``)
and what it means (``meaning``). The classes group the codes the way a
caller reacts to them: :class:`NotFound` (the FRU holds no such record),
:class:`BadData` (the EEPROM content is damaged), :class:`DaemonError`
(the container daemon failed the request), and so on.
"""

import os
from typing import Optional

from . import _orvane


class Error(Exception):
    """A failure of the library or of this package.

    ``code`` is the library's result code (None for a refusal of this
    package, such as :class:`ReadOnly`), ``name`` its name and ``meaning``
    a sentence saying what it means.
    """

    code: Optional[int] = None
    name: str = "ORVANE_ERROR"
    meaning: str = "the operation failed"

    def __init__(self, context: str = "", code: Optional[int] = None):
        if code is not None:
            self.code = code
            known = _orvane.result_text(code)  # the library names and explains its codes
            self.name, self.meaning = known if known else ("FRU_RESULT_%d" % code, "a result code the library does not define")
        message = "%s: %s" % (self.name, self.meaning)
        super().__init__(message + (" (%s)" % context if context else ""))
        self.context = context


class InvalidArgument(Error, ValueError):
    """FRU_INVALID_ARG: an argument the library refuses (an address that
    names no FRU of the chassis, a value out of a member's range)."""


class NotFound(Error, LookupError):
    """FRU_PACKET_NOT_FOUND: the FRU holds no such record, or its packet
    list cannot be built."""


class DaemonError(Error):
    """The container daemon failed the request (FRU_QELD_ERROR and the
    daemon's named codes below)."""


class StaleCache(DaemonError):
    """FRU_CACHE_INVALID: the container changed under the cached view. The
    package has refreshed and retried once already."""


class BadData(Error):
    """FRU_BAD_DATA: the EEPROM content is corrupt (bad section header or
    CRC, or a stored payload of the wrong length)."""


class BadRingControl(BadData):
    """FRU_BAD_ITER_CTRL_INFO: a ring record's stored control block is
    inconsistent."""


class ReadFailed(DaemonError):
    """FRU_READ_FAILED: the EEPROM could not be read."""


class WriteFailed(DaemonError):
    """FRU_WRITE_FAILED: the EEPROM could not be written."""


class SegmentExists(DaemonError):
    """FRU_SEGMENT_EXISTS: the segment exists already."""


class NoSpace(DaemonError):
    """FRU_NO_SPACE: no space left in the EEPROM section or segment."""


class AccessRefused(DaemonError):
    """FRU_BAD_ACCESS: the container daemon refused the access."""


class WriteProtected(DaemonError):
    """FRU_BAD_PERMISSION: the section is write-protected."""


class NotSupported(DaemonError):
    """FRU_NOT_SUPPORTED: the daemon does not support the operation."""


class BufferTooSmall(Error):
    """FRU_BUFFER_TOO_SMALL: the record holds more entries than the buffer."""


class NoSuchEntry(Error, IndexError):
    """FRU_NO_SUCH_ENTRY: the ring holds no such entry (it is empty, or the
    index is out of range)."""


class JournalPending(Error):
    """FRU_JOURNAL_PENDING: the FRU has a journal the library cannot finish
    now (it cannot be read or trusted, or the migration or rewrite it
    records cannot be completed): nothing was written, since the write
    would be lost to the journal or hide its records. ``filename`` is the
    journal's path (None when it could not be listed)."""

    def __init__(self, context: str = "", code: Optional[int] = -18, filename: Optional[str] = None):
        super().__init__(context, code)
        self.filename = filename
        if filename:
            self.args = ("%s (the journal %s)" % (self.args[0], filename),)


class ReadOnly(Error, PermissionError):
    """A write on a Chassis opened read-only; nothing was written."""

    name = "READ_ONLY"
    meaning = "the chassis was opened read-only (orvane.Chassis(read_only=False) writes)"


class LockUnavailable(Error, PermissionError):
    """FRU_BAD_PERMISSION from a writer that could not take the FRU's
    update lock, shared by every writer of the host: nothing was written.
    ``lock`` is the lock ("update"), ``filename`` the lock file or folder
    that failed and ``errno``/``strerror`` the system's error; the message
    names both."""

    def __init__(self, context: str, lock: str, path: str, error: int):
        super().__init__(context, -12)
        self.meaning = "the %s lock could not be taken" % lock
        self.lock, self.filename, self.errno, self.strerror = lock, path, error, os.strerror(error)
        self.args = ("%s: %s: %s: %s; nothing was written%s"
                     % (self.name, self.meaning, path, self.strerror, " (%s)" % context if context else ""),)

    def __str__(self):
        # OSError's own text would show only errno and file, not the library's code.
        return self.args[0]


#: code -> class; the library gives each code's name and meaning.
_BY_CODE = {
    -1: InvalidArgument,
    -2: DaemonError,
    -3: NotFound,
    -5: StaleCache,
    -6: BadData,
    -7: ReadFailed,
    -8: WriteFailed,
    -9: SegmentExists,
    -10: NoSpace,
    -11: AccessRefused,
    -12: WriteProtected,
    -13: NotSupported,
    -14: BufferTooSmall,
    -15: BadRingControl,
    -16: NoSuchEntry,
    -18: JournalPending,
}


def error_for(code: int, context: str = "") -> Error:
    """The exception for a library result code (an Error for an unknown one)."""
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
    check(code, context)
