"""The tag codec and the FRU location paths as plain functions, checked
against the tool's own decoding and formatting where it has one."""

import pytest

import orvane
from conftest import run_tool

TAGS = [  # type, dense, payload length, stored bytes
    (248, 1, 1099, "F800144B"),
    (192, 2, 16, "C050"),
    (240, 1, 32, "F000A0"),
    (0, 15, 7, "7F"),
    (248, 16383, 4095, "FBFFFFFF"),
    (252, 511, 4096, "FDFF00001000"),
]


@pytest.mark.parametrize("type_,dense,length,stored", TAGS)
def test_tags_round_trip_as_the_tool_decodes_them(type_, dense, length, stored):
    tag = orvane.make_tag(type_, dense, length)
    assert tag.hex().upper() == stored
    decoded = orvane.decode_tag(tag)
    assert decoded[:5] == (type_, orvane.tag_letter(type_), dense, length, orvane.tag_size(type_))
    shown = run_tool("tag", "decode", stored, "--json")
    assert (shown["type"], shown["letter"], shown["dense"], shown["payloadLength"], shown["tagSize"],
            shown["record"]) == tuple(decoded)


@pytest.mark.parametrize("type_,dense,length", [(0, 16, 0), (0, 0, 8), (248, 16384, 0), (248, 0, 4096),
                                                (254, 0, 0), (1, 0, 0), (248, -1, 0)])
def test_tags_the_codec_refuses(type_, dense, length):
    with pytest.raises(orvane.InvalidArgument):
        orvane.make_tag(type_, dense, length)


def test_tag_helpers():
    assert orvane.decode_tag(orvane.make_tag(248, 1, 183)).record == "ManR"
    assert orvane.decode_tag(b"\x00").record is None
    # No tag, a truncated one (its type is 4 or 3 bytes), too many bytes.
    for no_tag in (b"\xfe", b"\xff\x00", b"", b"123456789", b"\xf8", b"\xf8\x00\x14", b"\xf0\x00"):
        with pytest.raises(orvane.InvalidArgument):
            orvane.decode_tag(no_tag)
    assert (orvane.tag_letter(254), orvane.tag_letter(1)) == ("X", "?")
    with pytest.raises(orvane.InvalidArgument):
        orvane.tag_size(254)
    assert orvane.tags_equal(b"\xf8\x00\x14\x4b", b"\xf8\x00\x14\x4b\x01\x02")  # bits past the fields
    assert not orvane.tags_equal(b"\xc0\x50", b"\xc0\x30")


@pytest.mark.parametrize("address,path,of_chassis", [
    ((0, 7, 7), "/chassis/cp", False),
    ((8, 3, 0), "/chassis/cp/ex3/sb3", True),
    ((13, 2, 5), "/chassis/cp/ex2/sb2/p2/e0", True),
    ((14, 3, 13), "/chassis/cp/ex3/sb3/p1/b1/d2", True),
    ((19, 255, 255), "/chassis/cp/ex255/io255/wpcidimm255", False),
])
def test_paths(address, path, of_chassis):
    assert orvane.fru_path(*address) == path
    if of_chassis:  # the tool formats only the chassis' own addresses
        assert run_tool("path", *map(str, address), "--json")["path"] == path
        assert orvane.Address(*address) in orvane.addresses_of_path(path)


def test_paths_back_to_addresses():
    assert [a.kind for a in orvane.addresses_of_path("/chassis/cp/ex7/io7")] == [9, 10, 11, 12]
    # Every address of the chassis with the path: the centre plane has two.
    assert orvane.addresses_of_path("/chassis/cp") == [orvane.Address(0, 0, 0), orvane.Address(0, 1, 0)]
    for path in ("/chassis/cp/ex1/sb1\x00", "/chassis/cp\x00/ex1"):
        with pytest.raises(ValueError):
            orvane.addresses_of_path(path)
    assert orvane.addresses_of_path("/chassis/cp/ex3/sb3/p1/b1/d2") == [orvane.Address(14, 3, 13)]
    assert orvane.addresses_of_path("/chassis/cp/ex03/sb3") == []
    for bad in ((24, 0, 0), (8, 256, 0), (-1, 0, 0)):
        with pytest.raises(orvane.InvalidArgument):
            orvane.fru_path(*bad)


def test_chassis_addresses_and_lookup(chassis):
    assert len(chassis) == 902 and list(chassis.addresses) == sorted(chassis.addresses)
    board = chassis["/chassis/cp/ex3/sb3"]
    assert board == chassis["8:3:0"] == chassis[8, 3, 0] == chassis[orvane.Address(8, 3)]
    assert board.path == "/chassis/cp/ex3/sb3" and board.name == "8:3:0"
    assert chassis["/chassis/cp"].name == "0:0:0"  # the first of the two centre plane containers
    assert [f.name for f in chassis.present()][:3] == ["0:0:0", "0:1:0", "1:0:0"]
