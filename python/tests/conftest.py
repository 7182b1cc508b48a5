"""What the tests of the Python package share: the codec's name, the pair file, and a reference
encoder built from Python's own cp949 (an implementation that shares nothing with the library)
and the arithmetic of the user-defined rows, written here by hand."""

import os

import hangul_iconv  # noqa: F401  (registers the codec)
import pytest

CODEC = "hangul-cp949"

# The user-defined characters: rows 0xC9 and 0xFE, trail bytes 0xA1..0xFE, to U+F700..U+F7BB
# in code order. Python's cp949 refuses them.
USER_DEFINED_FIRST = 0xF700
USER_DEFINED_COUNT = 188
TRAILS_PER_ROW = 0xFE - 0xA1 + 1

# The two pairs of the published mapping that the library leaves out, so that they have no
# mapping and the characters no counterpart; Python's cp949 converts them.
DROPPED_PAIRS = {b"\xa2\xe6": "\u20ac", b"\xa2\xe7": "\u00ae"}


def user_defined_code(char):
    index = ord(char) - USER_DEFINED_FIRST
    row, trail = divmod(index, TRAILS_PER_ROW)
    return bytes([0xC9 if row == 0 else 0xFE, 0xA1 + trail])


def is_user_defined(char):
    return 0 <= ord(char) - USER_DEFINED_FIRST < USER_DEFINED_COUNT


def reference_encode(text, errors="strict"):
    """The code page 949 bytes of a text without U+20AC and U+00AE, which the codec lacks."""
    return b"".join(user_defined_code(c) if is_user_defined(c) else c.encode("cp949", errors) for c in text)


# A text with a character of every kind: ASCII with controls, KS X 1001 Hangul, the extended
# syllables of rows 0x81..0xC6 (with trail bytes in the ASCII letter range), hanja, symbols,
# both user-defined rows.
MIXED = "A\x00\t\x7f 가각힝 똠방각하 햏 뷁 韓國大學 ★※→㉠㈜ \uf700\uf75d\uf75e\uf7bb z\n"
MIXED_BYTES = reference_encode(MIXED)


@pytest.fixture(scope="session")
def pairs():
    """Every pair of the pair file, as (code bytes, character)."""
    found = []
    with open(os.environ["HANGUL_PAIR_FILE"], encoding="ascii") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            code, point = (int(field, 16) for field in line.split())
            found.append((code.to_bytes(2, "big"), chr(point)))
    assert len(found) == 17048
    return found
