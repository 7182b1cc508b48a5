"""The codec's names and its conversions: every pair, every code point, every form of text."""

import codecs
import os
import subprocess
import sys

import pytest

from conftest import (CODEC, DROPPED_PAIRS, MIXED, MIXED_BYTES, USER_DEFINED_COUNT,
                      USER_DEFINED_FIRST, is_user_defined, reference_encode)


@pytest.mark.parametrize("name", [
    "hangul-cp949", "HANGUL-CP949", "hangul_cp949", "Hangul CP949", "hangul-uhc",
    "hangul-windows-949", "hangul-ms949", "windows-949", "WINDOWS_949"])
def test_names_find_the_codec(name):
    assert codecs.lookup(name).name == CODEC
    assert MIXED_BYTES.decode(name) == MIXED


@pytest.mark.parametrize("name", ["cp949", "uhc", "ms949"])
def test_pythons_own_names_keep_pythons_codec(name):
    assert codecs.lookup(name).name == "cp949"


def test_every_pair_of_the_pair_file(pairs):
    kept = [(code, char) for code, char in pairs if code not in DROPPED_PAIRS]
    codes = b"".join(code for code, _ in kept)
    text = "".join(char for _, char in kept)
    assert codes.decode(CODEC) == text
    assert text.encode(CODEC) == codes
    for code, char in DROPPED_PAIRS.items():
        assert code.decode(CODEC, "replace") == "\ufffd"
        assert char.encode(CODEC, "replace") == b"?"


def test_user_defined_rows():
    codes = bytes(b for lead in (0xC9, 0xFE) for trail in range(0xA1, 0xFF) for b in (lead, trail))
    text = "".join(chr(USER_DEFINED_FIRST + i) for i in range(USER_DEFINED_COUNT))
    assert codes.decode(CODEC) == text
    assert text.encode(CODEC) == codes
    # The corners, by hand.
    assert [b"\xc9\xa1".decode(CODEC), b"\xc9\xfe".decode(CODEC), b"\xfe\xa1".decode(CODEC),
            b"\xfe\xfe".decode(CODEC)] == ["\uf700", "\uf75d", "\uf75e", "\uf7bb"]


def test_single_bytes():
    ascii_bytes = bytes(range(0x80))
    assert ascii_bytes.decode(CODEC) == ascii_bytes.decode("ascii")
    assert ascii_bytes.decode("ascii").encode(CODEC) == ascii_bytes


def outcome(convert):
    try:
        return "converts", convert()
    except UnicodeError as e:
        return "fails", e.start, e.end


def test_every_byte_pair_against_pythons_cp949():
    """Python's cp949 agrees on every pair but three kinds, each written down here."""
    for lead in range(0x80, 0x100):
        for trail in range(0x100):
            pair = bytes([lead, trail])
            ours = outcome(lambda: pair.decode(CODEC))
            theirs = outcome(lambda: pair.decode("cp949"))
            if pair in DROPPED_PAIRS:
                assert (ours, theirs) == (("fails", 0, 2), ("converts", DROPPED_PAIRS[pair]))
            elif lead in (0xC9, 0xFE) and 0xA1 <= trail <= 0xFE:
                assert ours[0] == "converts" and is_user_defined(ours[1]) and theirs == ("fails", 0, 1)
            elif ours != theirs:
                # A well-formed pair without a mapping fails whole; Python's fails on its lead.
                assert (ours, theirs) == (("fails", 0, 2), ("fails", 0, 1)), pair


def test_every_code_point_against_pythons_cp949():
    for point in [*range(0x10000), 0x10000, 0x1F600, 0x10FFFF]:
        char = chr(point)
        ours = outcome(lambda: char.encode(CODEC))
        theirs = outcome(lambda: char.encode("cp949"))
        if char in DROPPED_PAIRS.values():
            assert (ours, theirs) == (("fails", 0, 1), ("converts", char.encode("cp949")))
        elif is_user_defined(char):
            assert ours[0] == "converts" and theirs == ("fails", 0, 1)
        else:
            assert ours == theirs, hex(point)


@pytest.mark.parametrize("piece", ["a\u00a7 \u00d7\u00bf\tz\n", MIXED, MIXED + "\U0001f600"],
                         ids=["one-byte", "two-byte", "four-byte"])
def test_long_texts_of_each_kind(piece):
    """Texts of many of the library's calls, in each of Python's three kinds of str."""
    text = piece * (200000 // len(piece))
    encoded = text.encode(CODEC, "xmlcharrefreplace")
    assert encoded == reference_encode(text, "xmlcharrefreplace")
    assert encoded.decode(CODEC) == text.replace("\U0001f600", "&#128512;")


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview])
def test_bytes_like_input(wrap):
    assert codecs.decode(wrap(MIXED_BYTES), CODEC) == MIXED


def test_wrong_types():
    with pytest.raises(TypeError):
        codecs.encode(MIXED_BYTES, CODEC)
    with pytest.raises(TypeError):
        codecs.decode(MIXED, CODEC)


def test_empty():
    assert b"".decode(CODEC) == ""
    assert "".encode(CODEC) == b""


def test_missing_modules_are_reported():
    """The library's message, naming the module folder, as an OSError at the first conversion."""
    script = "import hangul_iconv\ntry:\n    b'a'.decode('hangul-cp949')\nexcept OSError as e:\n    print(type(e).__name__, e)"
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, check=True,
                            env={**os.environ, "HANGUL_ICONV_MODULE_DIR": "/nonexistent/modules"})
    assert result.stdout.startswith("FileNotFoundError [Errno 2] ")
    assert "/nonexistent/modules" in result.stdout
