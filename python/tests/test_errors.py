"""Faults and Python's error handlers: where each fault lies, what the library calls it, and what
each handler makes of it, as Python's own codecs would call the handler."""

import codecs
import random

import pytest

from conftest import CODEC, reference_encode

# Faults in code page 949: the bytes, how many of them the fault covers, the library's reason.
DECODE_FAULTS = [
    (b"\x81\x20", 1, "invalid input"),  # a trail byte out of range: the lead alone, the space read again
    (b"\xc7\x41", 1, "invalid input"),  # leads from C7 on take trail bytes A1..FE only
    (b"\xa2\xe6", 2, "no mapping in CP949"),  # well formed, left out of the table
    (b"\x80\x41", 2, "no mapping in CP949"),  # well formed, empty in the code page
]
INCOMPLETE = (b"\xb0", 1, "incomplete character at the end of the input")

# Characters that code page 949 lacks, or that are not characters, in each kind of str.
ENCODE_FAULTS = [
    ("\u00e9", "no counterpart in CP949"),  # in a str of one-byte code points
    ("\u20ac", "no counterpart in CP949"),
    ("\u4eec", "no counterpart in CP949"),
    ("\U0001f600", "no counterpart in CP949"),  # beyond U+FFFF: a str of four-byte code points
    ("\udc80", "invalid input"),  # a lone surrogate
    ("\uffff", "no counterpart in CP949"),
]

PREFIXES = ["", "a", "\u00a7z", "가", "똠\uf700"]
SUFFIXES = ["", "z", "가", "\uf7bb"]

DECODE_HANDLERS = ["replace", "ignore", "backslashreplace", "surrogateescape"]
ENCODE_HANDLERS = ["replace", "ignore", "xmlcharrefreplace", "backslashreplace", "namereplace", "surrogateescape"]


def handled(handler, exception):
    """What Python's own handler gives for a fault, or the exception it raises."""
    try:
        return codecs.lookup_error(handler)(exception)
    except UnicodeError as e:
        return e


def decode_cases():
    for bad, covered, reason in DECODE_FAULTS + [INCOMPLETE]:
        for prefix in PREFIXES:
            for suffix in SUFFIXES if bad != INCOMPLETE[0] else [""]:
                yield reference_encode(prefix), bad + reference_encode(suffix), covered, reason


@pytest.mark.parametrize("prefix, rest, covered, reason", decode_cases())
def test_decode_faults(prefix, rest, covered, reason):
    data = prefix + rest
    start, end = len(prefix), len(prefix) + covered
    with pytest.raises(UnicodeDecodeError) as raised:
        data.decode(CODEC)
    e = raised.value
    assert (e.encoding, e.object, e.start, e.end, e.reason) == (CODEC, data, start, end, reason)
    for handler in DECODE_HANDLERS:
        result = handled(handler, UnicodeDecodeError(CODEC, data, start, end, reason))
        if isinstance(result, UnicodeError):
            with pytest.raises(UnicodeDecodeError):
                data.decode(CODEC, handler)
            continue
        replacement, position = result
        assert data.decode(CODEC, handler) == prefix.decode(CODEC) + replacement + data[position:].decode(CODEC), handler


def encode_cases():
    for bad, reason in ENCODE_FAULTS:
        for prefix in PREFIXES:
            for suffix in SUFFIXES:
                yield prefix, bad + suffix, reason


@pytest.mark.parametrize("prefix, rest, reason", encode_cases())
def test_encode_faults(prefix, rest, reason):
    text = prefix + rest
    start = len(prefix)
    with pytest.raises(UnicodeEncodeError) as raised:
        text.encode(CODEC)
    e = raised.value
    assert (e.encoding, e.object, e.start, e.end, e.reason) == (CODEC, text, start, start + 1, reason)
    for handler in ENCODE_HANDLERS:
        result = handled(handler, UnicodeEncodeError(CODEC, text, start, start + 1, reason))
        if isinstance(result, UnicodeError):
            with pytest.raises(UnicodeEncodeError):
                text.encode(CODEC, handler)
            continue
        replacement, position = result
        if isinstance(replacement, str):
            replacement = replacement.encode(CODEC)
        assert text.encode(CODEC, handler) == reference_encode(prefix) + replacement + text[position:].encode(CODEC), handler


def random_faulty_text(rng):
    """Bytes that Python's cp949 reads as the codec does: valid characters that both convert,
    and invalid bytes, a lone lead byte at the end among them."""
    pieces = [b"a", b" ", b"\xb0\xa1", b"\x8c\x63", b"\xf9\xdb", b"\xa1\xda", b"\x81\x20", b"\xc7\x41", b"\xfe\x7a"]
    data = b"".join(rng.choice(pieces) for _ in range(rng.randrange(1, 30)))
    return data + rng.choice([b"", b"\xb0", b"\x81"])


def outcome(convert):
    try:
        return convert()
    except UnicodeError as e:
        return type(e), e.start, e.end


def test_decode_handlers_against_pythons_cp949():
    rng = random.Random(949)
    for _ in range(300):
        data = random_faulty_text(rng)
        for handler in ["strict"] + DECODE_HANDLERS:
            assert outcome(lambda: data.decode(CODEC, handler)) == outcome(lambda: data.decode("cp949", handler)), \
                (data, handler)


def test_encode_handlers_against_pythons_cp949():
    """Characters that both lack, in each kind of str, with each handler."""
    rng = random.Random(949)
    lacking = ["\u00e9", "\u4eec", "\U0001f600", "\udc80", "\udcff", "\ud800"]
    for _ in range(300):
        text = "".join(rng.choice(["a", "가", "\u00a7", "韓"] + lacking) for _ in range(rng.randrange(1, 20)))
        for handler in ["strict"] + ENCODE_HANDLERS:
            assert outcome(lambda: text.encode(CODEC, handler)) == outcome(lambda: text.encode("cp949", handler)), \
                (text, handler)


def test_surrogateescape_round_trip():
    """Damaged bytes read with surrogateescape are written back as they were."""
    rng = random.Random(383)
    for _ in range(300):
        data = random_faulty_text(rng) + b"\xa2\xe6" * rng.randrange(2)
        assert data.decode(CODEC, "surrogateescape").encode(CODEC, "surrogateescape") == data, data


def register(function):
    name = f"hangul-test-{id(function)}"
    codecs.register_error(name, function)
    return name


def raise_it(e):
    raise e


# (handler, input, what the codec gives or the exception it raises)
CUSTOM_DECODE = [
    (lambda e: (f"<{e.start},{e.end}>", e.end), b"a\x81 \xa2\xe6z", "a<1,2> <3,5>z"),
    (lambda e: ("\U0001f600", e.end), b"a\x81 b\x81 c\xb0\xa1", "a\U0001f600 b\U0001f600 c가"),
    (lambda e: ("\U0001f600" * 3 + "가", e.end), b"\x81 " * 3, ("\U0001f600" * 3 + "가 ") * 3),
    (lambda e: ("", -1), b"\x81 12", "2"),  # a negative position counts from the end
    (lambda e: ("#", e.end + 1), b"\x81 yz", "#yz"),
    (lambda e: ("", len(e.object) + 1), b"\x81", IndexError),
    (lambda e: ("", -len(e.object) - 1), b"\x81", IndexError),
    (lambda e: "x", b"\x81", TypeError),
    (lambda e: (b"x", e.end), b"\x81", TypeError),
    (lambda e: ("x", "1"), b"\x81", TypeError),
    (raise_it, b"a\x81", UnicodeDecodeError),
    # A conversion inside the handler, on the same thread as the one it serves.
    (lambda e: (b"\xb0\xa1\x81".decode(CODEC, "replace"), e.end), b"\x81 \x81", "가\ufffd 가\ufffd"),
]
CUSTOM_ENCODE = [
    (lambda e: (b"\xff", e.end), "a\u20acb", b"a\xffb"),  # bytes are taken as they are
    (lambda e: ("가" * (e.end - e.start), e.end), "a\u20ac\u4eecb", b"a\xb0\xa1\xb0\xa1b"),  # str is encoded
    (lambda e: ("\u20ac", e.end), "a\u4eec", UnicodeEncodeError),  # which must succeed
    (lambda e: (1, e.end), "\u20ac", TypeError),
    (lambda e: ("", -1), "\u20acab", b"b"),
    (lambda e: ("", 4), "\u20ac", IndexError),
    (lambda e: ("\u4eec".encode(CODEC, "xmlcharrefreplace"), e.end), "\u20ac", b"&#20204;"),
]


@pytest.mark.parametrize("function, data, expected", CUSTOM_DECODE + CUSTOM_ENCODE)
def test_custom_handlers(function, data, expected):
    name = register(function)
    convert = (lambda: data.decode(CODEC, name)) if isinstance(data, bytes) else (lambda: data.encode(CODEC, name))
    if isinstance(expected, type):
        with pytest.raises(expected):
            convert()
    else:
        assert convert() == expected


def test_handler_looked_up_at_the_first_fault():
    with pytest.raises(ValueError):  # a name cut short would be another handler
        codecs.getincrementaldecoder(CODEC)("ignore\0strict").decode(b"a\x81", final=True)
    assert b"abc".decode(CODEC, "no-such-handler") == "abc"
    assert "abc".encode(CODEC, "no-such-handler") == b"abc"
    with pytest.raises(LookupError):
        b"a\x81".decode(CODEC, "no-such-handler")
    with pytest.raises(LookupError):
        "a\u20ac".encode(CODEC, "no-such-handler")


def test_every_character_a_fault():
    """Texts of faults alone, across many of the library's calls, in every kind of str."""
    count = 100000
    assert (b"\x81 " * count).decode(CODEC, "replace") == "\ufffd " * count
    assert (b"\xa2\xe6" * count).decode(CODEC, "replace") == "\ufffd" * count
    assert (b"\xc7A" * count).decode(CODEC, "ignore") == "A" * count
    calls = []
    name = register(lambda e: (calls.append(e.start) or "?", e.end))
    assert (b"\x81 " * count).decode(CODEC, name) == "? " * count
    assert calls == list(range(0, 2 * count, 2))
    for char in ["\u00e9", "\u4eec", "\U0001f600", "\udc80"]:
        assert (char * count).encode(CODEC, "xmlcharrefreplace") == (char * count).encode("cp949", "xmlcharrefreplace")
        assert (char * count).encode(CODEC, "replace") == b"?" * count


# Positions around the powers of two at which a conversion could hand a long text to the
# library in parts.
EDGES = [p + d for p in (1 << 14, 1 << 15, 1 << 16, 1 << 17) for d in (-2, -1, 0, 1)]


@pytest.mark.parametrize("position", EDGES)
def test_faults_and_characters_at_part_edges(position):
    data = b"a" * position + b"\xb0\xa1z"  # a double-byte character at the edge
    assert data.decode(CODEC) == "a" * position + "가z"
    with pytest.raises(UnicodeDecodeError) as raised:
        (b"a" * position + b"\x81 z").decode(CODEC)
    assert (raised.value.start, raised.value.end) == (position, position + 1)
    with pytest.raises(UnicodeDecodeError) as raised:
        (b"a" * position + b"\xb0").decode(CODEC)
    assert raised.value.start == position
    for filler, fault in [("a", "\u00e9"), ("가", "\u20ac"), ("\U0001f600", "\U0001f600")]:
        text = filler * position + fault + "z"
        positions = []
        name = register(lambda e: (positions.append(e.start) or "#", e.end))
        encoded = text.encode(CODEC, name)
        assert positions[-1] == position
        assert encoded.endswith(b"#z")
