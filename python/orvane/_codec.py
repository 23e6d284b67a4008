"""The packet tag codec: tags built, taken apart, classified and compared.

A tag is given and returned as its stored bytes (1 to 6 of them, as many as
its type's size). The library's codec reports a refused value with -1 and
EINVAL; here that is :class:`orvane.InvalidArgument`.
"""

from typing import NamedTuple, Optional

from . import _orvane  # type: ignore[attr-defined]
from ._errors import InvalidArgument
from ._records import index_of


class Tag(NamedTuple):
    """A decoded tag: type (0, 128, ... 252), its letter ("A" to "G"),
    dense number, payload length, size in bytes, and the library's record
    it names (None for any other)."""

    type: int
    letter: str
    dense: int
    payload_length: int
    size: int
    record: Optional[str]


def make_tag(type: int, dense: int, payload_length: int) -> bytes:
    """The stored bytes of a tag (``make_tag(248, 1, 1099)`` is
    ``b"\\xf8\\x00\\x14\\x4b"``). InvalidArgument for an unknown type or a
    field above the type's limit."""
    tag = _orvane.make_tag(index_of(type, "a tag type", 0, 255), index_of(dense, "a dense number", 0, 0xFFFFFFFF),
                           index_of(payload_length, "a payload length", 0, 0xFFFFFFFF))
    if tag is None:
        raise InvalidArgument("no tag of type %d with dense %d and payload length %d" % (type, dense, payload_length), -1)
    return tag


def decode_tag(tag: bytes) -> Tag:
    """Takes a tag's stored bytes apart (bytes past the tag's size are
    ignored). InvalidArgument when they are no tag (a first byte of 0xFE or
    0xFF) or fewer than its type's size."""
    tag = _stored(tag)
    try:
        type_, dense, length, record = _orvane.decode_tag(tag)
    except ValueError as e:
        raise InvalidArgument(str(e), -1) from None
    if type_ < 0:
        raise InvalidArgument("%s is no tag" % bytes(tag).hex(), -1)
    size = _orvane.tag_size(type_)
    if len(tag) < size:  # the codec would read the missing bytes as zeros
        raise InvalidArgument("%s is a truncated tag: type %d tags are %d bytes" % (bytes(tag).hex(), type_, size), -1)
    return Tag(type_, _orvane.tag_letter(type_), dense, length, size, record)


def tag_size(type: int) -> int:
    """The size in bytes of a tag type; InvalidArgument for an unknown type."""
    number = index_of(type, "a tag type")
    size = _orvane.tag_size(number) if 0 <= number <= 255 else -1
    if size < 0:
        raise InvalidArgument("no tag type %d" % type, -1)
    return size


def tag_letter(type: int) -> str:
    """The letter of a tag type ("A" to "G", "X"); "?" for an unknown one."""
    number = index_of(type, "a tag type")
    return _orvane.tag_letter(number) if 0 <= number <= 255 else "?"


def tags_equal(a: bytes, b: bytes) -> bool:
    """Whether two tags decode to the same type, dense number and payload
    length."""
    return _orvane.tags_equal(_stored(a), _stored(b))


def _stored(tag) -> bytes:
    """A tag's stored bytes from bytes, bytearray or memoryview."""
    if not isinstance(tag, (bytes, bytearray, memoryview)):
        raise TypeError("a tag is given as its stored bytes, not %s" % type(tag).__name__)
    return bytes(tag)


Tag.__module__ = "orvane"
